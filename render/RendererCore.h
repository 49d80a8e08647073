#pragma once
// What the back ends keep alike beside their graphics library: the view transform and the
// operations that only forward to it, the clip-plane slots, the rectangle ReadPixels reads when
// asked for none, and the render thread. The thread that makes a back end is its render thread:
// each operation a back end carries out checks it first and refuses any other thread with a
// KivError before anything changes. The read-only queries and SetActive (which the window's pause
// and resume call from the main thread) are open to every thread.
#include "render/Renderer.h"
#include "render/ViewTransform.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

class RendererCore : public Renderer {
public:
    Vertex2 GetWindowSize() const final;
    void SetFocal(float focal) final;
    void SetNearFar(float nearDistance, float farDistance) final;
    Matrix44 GetMatrix() const final { return view_.Combined(); }
    BBox2 GetPixelBox() const final { return view_.PixelBox(); }
    BBox2 GetViewBox() const final { return view_.ViewBox(); }
    Plane SetClipPlane(std::int32_t index, const Plane& plane) final;
    void ClearClipPlane(std::int32_t index) final;

    // The current entry of the view-matrix stack, for diagnostics and tests.
    int StackTop() const { return view_.StackTop(); }
    // Whether the calling thread may use the renderer.
    bool OnRenderThread() const { return std::this_thread::get_id() == renderThread_; }

protected:
    // offThreadText: what the KivError of a call from another thread says.
    RendererCore(AppContext& app, const char* offThreadText);

    // Refuses every thread but the render thread. A back end that holds draws back extends it to
    // draw them, so that no change overtakes them.
    virtual void CheckThread() { RefuseOtherThreads(); }
    void RefuseOtherThreads() const;

    // Focal length or clip distances changed: the back end rebuilds the view's projection and
    // gives it to its library.
    virtual void UpdateProjection() = 0;
    // A slot was set (on) or cleared; its plane is ClipPlane(index).
    virtual void ApplyClipPlane(std::int32_t, bool) { }
    const Plane& ClipPlane(std::int32_t index) const { return clipPlanes_[static_cast<std::size_t>(index)]; }
    // Slots set and not cleared since, one bit each.
    unsigned ClipPlanesOn() const { return clipPlanesOn_; }

    // The rectangle ReadPixels reads: width = height = 0 asks for the whole pixel box.
    PixelRect ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;
    // Whether an image can be made of it: some pixels, and no side beyond MaxImageSide.
    static bool Readable(const PixelRect& rect);

    // How many records two arrays that go together can draw.
    template <class A, class B> static std::size_t Common(std::span<A> a, std::span<B> b)
    {
        return std::min(a.size(), b.size());
    }

    ViewTransform view_;

private:
    std::thread::id renderThread_;
    const char* offThreadText_;
    std::array<Plane, MaxClipPlanes> clipPlanes_{Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1)),
                                                 Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1)),
                                                 Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1))};
    unsigned clipPlanesOn_ = 0;
};
