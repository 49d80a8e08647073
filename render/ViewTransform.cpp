/*
 * Turns window fractions into pixel rectangles and the matching perspective projection, and keeps
 * a stack of view matrices. Resize and SetViewport set the pixel box and the view box, from which
 * UpdateProjection and SetViewWindow compute the frustum. The projection is not rebuilt by a new
 * size, viewport, focal length or clip distance alone; one of those two calls must follow.
 */
#include "render/ViewTransform.h"
#include "core/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Conversions to whole pixels truncate toward zero. A degenerate box (a zero-sized window, a
// portal seen edge-on) can bring infinities or NaN here; they become the nearest int32, or 0.
std::int32_t Trunc(float v)
{
    return SaturatingInteger<std::int32_t>(v);
}

// b - a, held to int32 for boxes far outside any window.
std::int32_t Span(std::int32_t a, std::int32_t b)
{
    const std::int64_t d = static_cast<std::int64_t>(b) - a;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

PixelRect ViewTransform::Resize(std::int32_t width, std::int32_t height, double aspect)
{
    if (height == 0) {
        height = 1;
    }
    width_ = width;
    height_ = height;
    SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}), aspect);
    stack_[top_].SetIdentity();
    return {0, 0, width_, height_};
}

PixelRect ViewTransform::SetViewport(const BBox2& box, double aspect)
{
    const float w = static_cast<float>(width_);
    const float h = static_cast<float>(height_);
    // Edges are truncated first and sizes taken from them, so adjoining boxes meet exactly: in a
    // window 641 wide, 0..0.5 gives pixels 0 to 320 and 0.5..1 gives 320 to 641.
    const std::int32_t x0 = Trunc(box.min.x * w);
    const std::int32_t x1 = Trunc(box.max.x * w);
    const std::int32_t y0 = Trunc(box.min.y * h);
    const std::int32_t y1 = Trunc(box.max.y * h);
    pixelBox_ =
        BBox2({static_cast<float>(x0), static_cast<float>(y0)}, {static_cast<float>(x1), static_cast<float>(y1)});

    const double pw = static_cast<double>(x1) - x0;
    const double ph = static_cast<double>(y1) - y0;
    // The longer side spans -1..1 and the other is scaled to it: 640 x 480 with aspect 1 gives e =
    // 0.75, so the view box is -1..1 by -0.75..0.75.
    if (ph < pw) {
        const float e = static_cast<float>(aspect * ph / pw);
        viewBox_ = BBox2({-1.0f, -e}, {1.0f, e});
    } else {
        const float e = static_cast<float>(pw / (aspect * ph));
        viewBox_ = BBox2({-e, -1.0f}, {e, 1.0f});
    }
    return {x0, y0, Span(x0, x1), Span(y0, y1)};
}

void ViewTransform::SetFrustum(const FrustumBounds& b)
{
    projection_.SetFrustum(b.left, b.right, b.bottom, b.top, near_, far_);
}

void ViewTransform::UpdateProjection()
{
    const float s = FrustumScale();
    SetFrustum({s * viewBox_.min.x, s * viewBox_.max.x, s * viewBox_.min.y, s * viewBox_.max.y});
}

PixelRect ViewTransform::SetViewWindow(const BBox2& box)
{
    const float px0 = pixelBox_.min.x;
    const float py0 = pixelBox_.min.y;
    const float pw = pixelBox_.max.x - px0;
    const float ph = pixelBox_.max.y - py0;
    PixelRect r;
    r.x = Trunc(px0 + pw * (box.min.x + 1.0f) / 2.0f);
    r.y = Trunc(py0 + ph * (box.min.y + 1.0f) / 2.0f);
    // Two pixels are added to each size before truncation. With a pixel box from 0 to 640, a part
    // from -0.5 to 0.5 gives x = 160 and width = 322.
    r.width = Trunc(pw * (box.max.x - box.min.x) / 2.0f + 2.0f);
    r.height = Trunc(ph * (box.max.y - box.min.y) / 2.0f + 2.0f);

    const float s = FrustumScale();
    const float vx0 = viewBox_.min.x;
    const float vw = viewBox_.max.x - vx0;
    const float vy0 = viewBox_.min.y;
    const float vh = viewBox_.max.y - vy0;
    FrustumBounds f;
    // The frustum is computed back from the whole-pixel rectangle, not from the box asked for, so
    // the projection fits the pixels drawn. In the example above, with a view box of -1..1, left
    // is -0.5 and right is 0.50625, each times s.
    f.left = s * (vx0 + vw * (static_cast<float>(r.x) - px0) / pw);
    f.right = s * (vx0 + vw * ((static_cast<float>(r.x) + static_cast<float>(r.width)) - px0) / pw);
    f.bottom = s * (vy0 + vh * (static_cast<float>(r.y) - py0) / ph);
    f.top = s * (vy0 + vh * ((static_cast<float>(r.y) + static_cast<float>(r.height)) - py0) / ph);
    SetFrustum(f);
    return r;
}

void ViewTransform::SetCamera(const Matrix34& camera)
{
    stack_[top_] = Matrix44(camera.InverseRigid());
}

void ViewTransform::MultInverse(const Matrix34& transform)
{
    // The inverse is multiplied on the right, so it acts on a point before the entry already
    // there.
    stack_[top_] = stack_[top_].Multiply(Matrix44(transform.InverseRigid()));
}

void ViewTransform::Push()
{
    // The new entry starts as a copy, so later changes leave the one below intact. With all eight
    // entries in use nothing happens.
    if (top_ < StackDepth - 1) {
        stack_[top_ + 1] = stack_[top_];
        ++top_;
    }
}

void ViewTransform::Pop()
{
    if (top_ > 0) {
        --top_;
    }
}
