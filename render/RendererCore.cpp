/*
 * Holds the state the back ends share and tells them when it changes. Each setter checks the
 * thread, stores the value in view_ or a clip-plane slot, and only then calls UpdateProjection or
 * ApplyClipPlane, so that the hook finds the new state in place. ReadRect picks a rectangle
 * without judging it; Readable does that.
 */
#include "render/RendererCore.h"

#include "core/Image.h"
#include "core/KivError.h"

RendererCore::RendererCore(AppContext& app, const char* offThreadText)
    : Renderer(app), renderThread_(std::this_thread::get_id()), offThreadText_(offThreadText)
{
}

void RendererCore::RefuseOtherThreads() const
{
    if (!OnRenderThread()) {
        throw KivError(offThreadText_);
    }
}

Vertex2 RendererCore::GetWindowSize() const
{
    return {static_cast<float>(view_.Width()), static_cast<float>(view_.Height())};
}

void RendererCore::SetFocal(float focal)
{
    CheckThread();
    view_.SetFocal(focal);
    UpdateProjection();
}

void RendererCore::SetNearFar(float nearDistance, float farDistance)
{
    CheckThread();
    view_.SetNearFar(nearDistance, farDistance);
    UpdateProjection();
}

Plane RendererCore::SetClipPlane(std::int32_t index, const Plane& plane)
{
    CheckThread();
    if (index < 0 || index >= MaxClipPlanes) {
        // An index out of range gets the same plane that the slots start with.
        return Plane(Vertex4(0.0f, 0.0f, 0.0f, 1.0f));
    }
    Plane& slot = clipPlanes_[static_cast<std::size_t>(index)];
    // Copied before the assignment, since slot refers to the array entry itself.
    const Plane former = slot;
    slot = plane;
    clipPlanesOn_ |= 1u << index;
    ApplyClipPlane(index, true);
    return former;
}

void RendererCore::ClearClipPlane(std::int32_t index)
{
    CheckThread();
    if (index < 0 || index >= MaxClipPlanes) {
        return;
    }
    // All zeros, unlike the initial (0, 0, 0, 1), so the next SetClipPlane on this slot returns a
    // zero plane.
    clipPlanes_[static_cast<std::size_t>(index)] = Plane(Vertex4(0.0f, 0.0f, 0.0f, 0.0f));
    clipPlanesOn_ &= ~(1u << index);
    ApplyClipPlane(index, false);
}

PixelRect RendererCore::ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const
{
    // One zero side alone is passed on as asked, and Readable then rejects it.
    if (width != 0 || height != 0) {
        return {x, y, width, height};
    }
    const BBox2& box = view_.PixelBox();
    // The casts drop fractions: a box from x = 10.5 to 100.25 gives x = 10 and width 89.
    return {static_cast<std::int32_t>(box.min.x), static_cast<std::int32_t>(box.min.y),
            static_cast<std::int32_t>(box.max.x - box.min.x), static_cast<std::int32_t>(box.max.y - box.min.y)};
}

bool RendererCore::Readable(const PixelRect& rect)
{
    return rect.width > 0 && rect.height > 0 && rect.width <= MaxImageSide && rect.height <= MaxImageSide;
}
