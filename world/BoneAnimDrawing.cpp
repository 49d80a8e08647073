// Drawing and lighting of skinned meshes: the frame a time selects, or one frame at a placement.
#include "world/BoneAnim.h"

#include "render/Renderer.h"

#include <cmath>

namespace {

// The frame of x within a period of p over n frames, limited to the frames. A time that is no
// number (a query at an infinite time) shows frame 0.
std::int32_t SpreadFrame(double x, std::int32_t p, std::int32_t n)
{
    if (!(x == x))
        return 0;
    const float frame = static_cast<float>(x) / static_cast<float>(p) * static_cast<float>(n);
    if (!(frame > 0.0f))
        return 0;
    return frame >= static_cast<float>(n - 1) ? n - 1 : static_cast<std::int32_t>(frame);
}

} // namespace

std::int32_t BoneAnim::FrameAt(double t) const
{
    const std::int32_t n = FrameCount();
    if (n == 0)
        return 0;
    // Taken as 0 when negative: a time before the first key shows frame 0.
    const double x = std::fmod(t - keyTimes_.front(), static_cast<double>(period_));
    return SpreadFrame(x < 0.0 ? 0.0 : x, period_, n);
}

std::int32_t BoneAnim::QueryFrameAt(double t) const
{
    const std::int32_t n = FrameCount();
    if (n == 0)
        return 0;
    return SpreadFrame(std::fmod(t, static_cast<double>(period_)) - keyTimes_.front(), period_, n);
}

void BoneAnim::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    const std::lock_guard lock(poseMutex_);
    Pose(FrameAt(renderer.frameTime.load()));
    TriMesh::Draw(renderer, colours);
}

void BoneAnim::DrawFrame(Renderer& renderer, const Matrix34& placement, std::int32_t frame)
{
    const std::lock_guard lock(poseMutex_);
    Pose(frame);
    renderer.PushMatrix();
    // MultMatrix multiplies by the inverse of what it is given: the view times the placement.
    renderer.MultMatrix(placement.InverseRigid());
    TriMesh::Draw(renderer, nullptr);
    renderer.PopMatrix();
}

BBox BoneAnim::BoxAt(double t)
{
    const std::lock_guard lock(poseMutex_);
    Pose(FrameAt(t));
    BBox posed;
    for (const Triangle& triangle : triangles) {
        for (std::int32_t index : triangle.vertices)
            posed.Extend(vertices[static_cast<std::size_t>(index)]);
    }
    return posed;
}

void BoneAnim::Light(std::int32_t context, const ::Light& light, ColorBufferBase* colours, const Matrix34& placement)
{
    const std::lock_guard lock(poseMutex_);
    TriMesh::Light(context, light, colours, placement);
}

bool BoneAnim::LightBy(std::int32_t context, const ::Light& light)
{
    const std::lock_guard lock(poseMutex_);
    return TriMesh::LightBy(context, light);
}
