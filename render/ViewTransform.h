#pragma once
// The renderer's own view state: window size, pixel and view boxes, focal length and clip
// distances, the projection and the eight-entry view-matrix stack. Back ends mirror it into their
// graphics library; with software transform it is the only transform there is, so the arithmetic
// lives here once and every back end (and the test double) gives GetMatrix the same answer.
#include "core/BBox.h"
#include "core/Matrix34.h"

#include <array>
#include <cstdint>

// A viewport or scissor rectangle in window pixels.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

// Left, right, bottom, top of a perspective frustum at the near distance.
struct FrustumBounds {
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
};

class ViewTransform {
public:
    static constexpr int StackDepth = 8;
    static constexpr float DefaultFocal = 27.0f;
    static constexpr float DefaultNear = 1.5f;
    static constexpr float DefaultFar = 40000.0f;

    // Stores the size (a height of 0 as 1), resets the current stack entry and sets the viewport
    // to the whole window; returns the whole-window rectangle.
    PixelRect Resize(std::int32_t width, std::int32_t height, double aspect);
    // Box in fractions 0..1 of the window; returns the viewport rectangle, which becomes the
    // pixel box, and derives the view box from it.
    PixelRect SetViewport(const BBox2& box, double aspect);
    // Rebuilds the projection over the whole view box from focal, near and far.
    void UpdateProjection();
    // The viewport of a part (-1..1) of the pixel box and the off-centre projection that goes with
    // it; the pixel and view boxes stay.
    PixelRect SetViewWindow(const BBox2& box);

    // The current entry becomes the inverse of the camera's rigid transform.
    void SetCamera(const Matrix34& camera);
    // The current entry becomes itself x the inverse of the rigid transform.
    void MultInverse(const Matrix34& transform);
    void Push();
    void Pop();

    void SetFocal(float focal) { focal_ = focal; }
    void SetNearFar(float nearDistance, float farDistance)
    {
        near_ = nearDistance;
        far_ = farDistance;
    }

    // Projection x current entry.
    Matrix44 Combined() const { return projection_.Multiply(stack_[top_]); }
    const Matrix44& Projection() const { return projection_; }
    const Matrix44& Current() const { return stack_[top_]; }
    int StackTop() const { return top_; }
    const BBox2& PixelBox() const { return pixelBox_; }
    const BBox2& ViewBox() const { return viewBox_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    float Focal() const { return focal_; }
    float Near() const { return near_; }
    float Far() const { return far_; }

private:
    // The factor from the view box to the frustum at the near plane.
    float FrustumScale() const { return near_ / focal_ * 17.0f; }
    void SetFrustum(const FrustumBounds& bounds);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    BBox2 pixelBox_;
    BBox2 viewBox_;
    float focal_ = DefaultFocal;
    float near_ = DefaultNear;
    float far_ = DefaultFar;
    Matrix44 projection_;
    std::array<Matrix44, StackDepth> stack_{};
    int top_ = 0;
};
