#pragma once
// The base of everything a room shows or collides with. One table of operations with harmless
// defaults, so a container forwards every operation to its members without knowing their kinds.
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <array>
#include <cstdint>
#include <vector>

struct BBox;
struct ContactList;
struct ContactProbe;
struct Matrix34;
struct Ray;
struct SweepResult;
struct Triangle;
class AppContext;
class ColorBufferBase;
class Light;
class LightList;
class ObjectList;
class Renderer;
class RoomTemplate;
class ShadowMapSet;
class TextureNameList;
class TriMesh;
struct ShadowMapSource;

// What a segment query found. Passing one also selects the wider segment test, which accepts a
// hit exactly at the start; without one the test keeps clear of both end points.
struct SegmentHit {
    Vertex3 point;
    TriMesh* mesh = nullptr;
    std::int32_t triangle = -1;
};

// One exported face: the triangle and its vertex indices offset by the exporting mesh's base.
struct ExportedFace {
    const Triangle* triangle = nullptr;
    std::array<std::int32_t, 3> vertices{};
};

// Squared distances at or beyond this mean "no hit" for the nearest-hit queries.
inline constexpr float NoHitDistance = 1e8f;

class Drawable : public GameObject {
public:
    Drawable() = default;
    Drawable(const Drawable&) = default;
    Drawable& operator=(const Drawable&) = default;

    // The room file reader tells drawables from light lists by this.
    std::int32_t Category() const override { return 1; }

    // Lighting and drawing. The context value is the renderer's frame clock, passed through.
    virtual void SetBaseColor(const Vertex3& colour);
    // Lights this drawable as placed by placement: into colours when given, else into its own
    // colours. light is a single light or a whole list.
    virtual void Light(std::int32_t context, const ::Light& light, ColorBufferBase* colours, const Matrix34& placement);
    // Whether the light reached this drawable.
    virtual bool LightBy(std::int32_t context, const ::Light& light);
    virtual void Draw(Renderer& renderer, ColorBufferBase* colours);
    // Draw in the frame given by placement.
    virtual void DrawTransformed(Renderer& renderer, const Matrix34& placement, ColorBufferBase* colours);
    virtual void Prepare(Renderer& renderer);
    // Builds run-time shadow maps from the source's textures and lights; maps receives them.
    virtual void BuildLightmaps(std::int32_t context, const ShadowMapSource& source, ShadowMapSet& maps);

    // Hit tests. time is the game time of the query (fractional for animated models); lists and
    // transforms pass it on unchanged. Non-const: an animated mesh poses itself for the time.
    virtual bool RayHitsAny(float time, const Ray& ray);
    virtual bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit);
    // Meshes and lists measure every candidate from its hit point, so they take the wider test
    // whether or not the caller wants the hit.
    virtual bool SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit);
    // The segment in this drawable's frame given by placement; the hit point comes back into the
    // caller's frame.
    virtual bool SegmentHitTransformed(float time, const Vertex3& start, const Vertex3& end, const Matrix34& placement,
                                       SegmentHit* hit);

    // Whether box, moved by displacement, runs into this drawable; result gets the nearest
    // contact (distance NoContactDistance when none). Faces whose normal z exceeds floorCos (the
    // preferences' floor cosine) are floors; the rest are walls, which a box steps over below
    // 2.0 above its bottom. The navigation net asks with time 0 and a zero displacement.
    virtual bool Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos, SweepResult& result);
    // Collide in the frame given by placement. Replaces result, with its points and normal
    // brought back into the caller's frame, only by a strictly nearer contact.
    virtual bool CollideTransformed(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                                    const Matrix34& placement, SweepResult& result);
    // Adds the planes the probe touches; true when the list is not empty afterwards.
    virtual bool CollectContacts(float time, const ContactProbe& probe, ContactList& contacts);
    // CollectContacts in the frame given by placement; at most two of its contacts are added.
    virtual bool CollectContactsTransformed(float time, const ContactProbe& probe, ContactList& contacts,
                                            const Matrix34& placement);

    // Whether this drawable's triangles keep the shape they were loaded with, so that a search
    // structure built over them stays true: plain and door meshes, not a skinned mesh, which is
    // posed anew for every frame.
    virtual bool IsStaticGeometry() const;
    // This drawable as a triangle mesh (of any kind), or null: a cheaper question than a cast for
    // loops that ask it often.
    virtual const TriMesh* AsMesh() const { return nullptr; }

    virtual void ApplyTextures(const TextureNameList& textures);
    // Leaves, counted through nested lists.
    virtual std::int32_t DrawableCount() const;
    // The n-th leaf; a drawable that is not a list is its own only leaf.
    virtual Drawable* GetDrawable(std::int32_t n);
    virtual void ApplyLightmaps(const ObjectList& lightmaps);
    virtual void DrawLightmapPass(Renderer& renderer);
    virtual std::int32_t TriangleCount() const;
    virtual std::int32_t VertexCount() const;
    // Appends one record per triangle with indices offset by indexBase, counts one face group in
    // faceGroups and advances indexBase past this drawable's vertices. Returns the faces added.
    virtual std::int32_t ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                                     std::int32_t& faceGroups) const;
    // Appends the vertices; returns how many.
    virtual std::int32_t CopyVertices(std::vector<Vertex3>& out) const;
    virtual void ReleaseLightmaps();
};
