// Drawing and placed lighting of the drawable base, lists and key-framed pools.
#include "world/Drawable.h"

#include "core/BlockTypes.h"
#include "core/Matrix34.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/PlacedBox.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

namespace {

} // namespace

void Drawable::DrawTransformed(Renderer& renderer, const Matrix34& placement, ColorBufferBase* colours)
{
    renderer.PushMatrix();
    // MultMatrix multiplies by the inverse of what it is given: the view times the placement.
    renderer.MultMatrix(placement.InverseRigid());
    Draw(renderer, colours);
    renderer.PopMatrix();
}

void DrawableList::DrawMembers(Renderer& renderer, ColorBufferSet* colours)
{
    // Member i takes buffer i, the slot LightObjects fills for it, so the colours fit only while
    // the member order stays the same. Without a set each member gets null.
    for (std::size_t i = 0; i < members_.size(); ++i)
        members_[i]->Draw(renderer, colours ? colours->Buffer(static_cast<std::int32_t>(i)) : nullptr);
}

void DrawableList::LightObjects(std::int32_t context, const ::Light& light, ColorBufferSet* colours,
                                const Matrix34& placement)
{
    // Brings the light's box to the list's own origin: for a placement at x = 100, a light box
    // from 90 to 110 is compared as -10 to 10.
    if (!box.Overlaps(MovedBox(light.GetBBox(), PlacementOrigin(placement).Negated())))
        return;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        Drawable& member = *members_[i];
        const auto slot = static_cast<std::int32_t>(i);
        VertexColorBuffer* buffer = nullptr;
        if (colours) {
            buffer = colours->Buffer(slot);
            // A missing buffer is made on first need, sized by triangle count, and only for these
            // two kinds; other members may be lit with null.
            if (!buffer && (member.TypeId() == BlockType::TriMesh || member.TypeId() == BlockType::BoneAnim))
                buffer = colours->Make(slot, member.TriangleCount());
        }
        // The shifted box served the overlap test alone; members get the light and placement
        // unchanged.
        member.Light(context, light, buffer, placement);
    }
}

void VertexPool::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    // With no frames there is no valid index to take below.
    if (frames_.empty())
        return;
    frames_[static_cast<std::size_t>(FrameIndexAt(renderer.frameTime.load()))]->Draw(renderer, colours);
}
