// Drawing of skinned meshes: the frame the clock selects, or one frame at a placement.
#include "world/BoneAnim.h"

#include "render/Renderer.h"

std::int32_t BoneAnim::FrameAt(std::int32_t t) const
{
    const std::int32_t n = FrameCount();
    if (n == 0)
        return 0;
    // Widened: t - t0 may leave the int32 range.
    const std::int64_t elapsed = static_cast<std::int64_t>(t) - keyTimes_.front();
    std::int64_t x = elapsed % period_;
    if (x < 0)
        x = 0;
    const auto frame =
        static_cast<std::int32_t>(static_cast<float>(x) / static_cast<float>(period_) * static_cast<float>(n));
    return frame < 0 ? 0 : (frame > n - 1 ? n - 1 : frame);
}

void BoneAnim::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    ApplyFrame(FrameAt(renderer.frameTime.load()));
    TriMesh::Draw(renderer, colours);
}

void BoneAnim::DrawFrame(Renderer& renderer, const Matrix34& placement, std::int32_t frame)
{
    ApplyFrame(frame);
    renderer.PushMatrix();
    // MultMatrix multiplies by the inverse of what it is given: the view times the placement.
    renderer.MultMatrix(placement.InverseRigid());
    TriMesh::Draw(renderer, nullptr);
    renderer.PopMatrix();
}
