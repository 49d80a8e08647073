#pragma once
// Room lights: the four kinds and the list a room file carries. Each light computes the colour it
// adds at a point with a normal (the software vertex lighting) and exports itself as a flat record.
// Lights read from a file keep their stored values; lights made from values get unit directions.
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class BinaryReader;
class BlockReader;
class ColorBufferSet;
class Drawable;
class Renderer;
struct Matrix34;

// The flat export of a light: kind 0 ambient, 1 directional, 2 point (spot lights included), the
// colour, then the position (point) or the direction (directional); an ambient record leaves it 0.
struct LightRecord {
    float kind = 0.0f;
    Vertex3 colour;
    Vertex3 where;
};

class Light : public GameObject {
public:
    static constexpr std::int32_t LightCategory = 2;

    std::int32_t Category() const override { return LightCategory; }

    // Hands the light to the renderer's hardware lights.
    virtual void Apply(Renderer& renderer) const = 0;
    // Lights a drawable placed by placement, into the set's buffers when one is given.
    virtual void LightPlaced(std::int32_t time, Drawable& drawable, ColorBufferSet* colours,
                             const Matrix34& placement) const;
    // Lights a drawable where it stands, into its own colours.
    virtual void LightDrawable(std::int32_t time, Drawable& drawable) const;
    // The colour added at point with the unit normal. With shadows, a light whose way to the point
    // is blocked by the shadow scene adds nothing.
    virtual Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const = 0;
    // Appends this light's records to records (only counts when it is null); returns how many.
    virtual int Describe(std::vector<LightRecord>* records) const = 0;

    // The drawables the shadow test of the contributions asks; the room lighting sets it before
    // it lights a room. Null turns shadows off.
    static void SetShadowScene(Drawable* scene);
    static Drawable* ShadowScene();

protected:
    Light() = default;
    Light(const Light&) = default;
    Light& operator=(const Light&) = default;

    // Whether the shadow scene blocks the way from the light at from to the point to.
    static bool Shadowed(float time, const Vertex3& from, const Vertex3& to);
};

class AmbientLight : public Light {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::AmbientLight;

    explicit AmbientLight(const Vertex3& colour);
    explicit AmbientLight(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(Renderer& renderer) const override;
    Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const override;
    int Describe(std::vector<LightRecord>* records) const override;

    Vertex3 colour;

protected:
    // The colour field after the header; derived kinds write theirs after it.
    void WriteFields(std::ostream& out) const;
};

class OmniLight : public AmbientLight {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::OmniLight;

    OmniLight(const Vertex3& colour, float nearRadius, float range, float spare, const Vertex3& position);
    explicit OmniLight(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(Renderer& renderer) const override;
    Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const override;
    int Describe(std::vector<LightRecord>* records) const override;

    // Full strength up to here.
    float nearRadius = 0.0f;
    // Nothing beyond it; 0 or less reaches everywhere.
    float range = 0.0f;
    // Stored and written, never used by the lighting.
    float spare = 0.0f;
    Vertex3 position;

protected:
    void WriteFields(std::ostream& out) const;
    void ComputeBox();
};

class SpotLight : public OmniLight {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::SpotLight;

    // Angles are full cone apertures in degrees; direction points from the lit area to the light.
    SpotLight(const Vertex3& colour, float nearRadius, float range, float spare, const Vertex3& position,
              const Vertex3& direction, float innerAngle, float outerAngle);
    explicit SpotLight(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(Renderer& renderer) const override;
    Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const override;

    Vertex3 direction;
    float innerAngle = 0.0f;
    float outerAngle = 0.0f;
};

class DirLight : public AmbientLight {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::DirLight;

    // direction points towards the light.
    DirLight(const Vertex3& colour, const Vertex3& direction);
    explicit DirLight(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(Renderer& renderer) const override;
    Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const override;
    int Describe(std::vector<LightRecord>* records) const override;

    Vertex3 direction;
};

class LightList : public Light {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::LightList;

    LightList() = default;
    // Light blocks up to the end block; any other object is a KivError naming the stream.
    explicit LightList(BlockReader& reader);

    void Dump(std::ostream& out) const override;
    // Its header, each light's block, the end block.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    // Each light in list order.
    void Apply(Renderer& renderer) const override;
    // Only when the list's box meets the drawable's: each light's LightPlaced with buffers, else
    // each light's LightDrawable.
    void LightPlaced(std::int32_t time, Drawable& drawable, ColorBufferSet* colours,
                     const Matrix34& placement) const override;
    // Only when the list's box meets the drawable's.
    void LightDrawable(std::int32_t time, Drawable& drawable) const override;
    // The sum over the lights when the list's box holds the point, each component at most 1.
    Vertex3 Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const override;
    int Describe(std::vector<LightRecord>* records) const override;

    // Appends and grows the box; null is ignored.
    void Append(std::unique_ptr<Light> light);
    // Recolours the first ambient light, or appends one when there is none.
    void SetAmbient(const Vertex3& colour);
    // Lights a model carrying its own buffers (the weapon in view) cheaply: one colour for the
    // whole model from every light at the placement's origin, then the strongest light per vertex.
    // Without buffers, each light's LightDrawable.
    void LightVertices(std::int32_t time, Drawable& drawable, ColorBufferSet* colours, const Matrix34& placement) const;

    const std::vector<std::unique_ptr<Light>>& Lights() const { return lights_; }

private:
    std::vector<std::unique_ptr<Light>> lights_;
};
