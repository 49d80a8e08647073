#pragma once
// An ordered list of owned drawables: a room file's object, portal and anchor lists, a room's
// marker list, the content of object models. Block type 22: the members' blocks, then the end block.
#include "core/BlockTypes.h"
#include "world/Drawable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class BlockReader;
class ColorBufferSet;

class DrawableList : public Drawable {
public:
    DrawableList() = default;
    // Every member must be a drawable; anything else is refused with a KivError naming the file.
    explicit DrawableList(BlockReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::DrawableList; }

    void SetBaseColor(const Vertex3& colour) override;
    // Only when the light's box meets the list's.
    bool LightBy(std::int32_t context, const ::Light& light) override;
    void Prepare(Renderer& renderer) override;
    void BuildLightmaps(std::int32_t context, const ShadowMapSource& source, ShadowMapSet& maps) override;
    bool RayHitsAny(float time, const Ray& ray) override;
    bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    // Every member is asked for its nearest hit; the one nearest the start wins.
    bool SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    // Every member is asked; the contact of shortest travel wins.
    bool Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                 SweepResult& result) override;
    // Members in order while the list holds fewer than 3 contacts.
    bool CollectContacts(float time, const ContactProbe& probe, ContactList& contacts) override;
    void ApplyTextures(const TextureNameList& textures) override;
    std::int32_t DrawableCount() const override;
    Drawable* GetDrawable(std::int32_t n) override;
    void ApplyLightmaps(const ObjectList& lightmaps) override;
    void DrawLightmapPass(Renderer& renderer) override;
    std::int32_t TriangleCount() const override;
    std::int32_t VertexCount() const override;
    std::int32_t ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                             std::int32_t& faceGroups) const override;
    std::int32_t CopyVertices(std::vector<Vertex3>& out) const override;
    void ReleaseLightmaps() override;

    // Pushes at the end and grows the box.
    void Append(std::unique_ptr<Drawable> member);
    // Each member's Draw with the set's buffer of the same index (none beyond the set or without one).
    void DrawMembers(Renderer& renderer, ColorBufferSet* colours);
    // Lights the members as placed by placement; meshes and skinned meshes get buffers in the set
    // when they have none yet.
    void LightObjects(std::int32_t context, const ::Light& light, ColorBufferSet* colours, const Matrix34& placement);
    std::size_t Size() const { return members_.size(); }
    Drawable& Member(std::size_t i) const { return *members_[i]; }
    const std::vector<std::unique_ptr<Drawable>>& Members() const { return members_; }

private:
    std::vector<std::unique_ptr<Drawable>> members_;
};
