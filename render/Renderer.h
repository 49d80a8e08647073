#pragma once
// The one drawing interface of the game program. Everything that reaches the screen (rooms,
// objects, HUD, text, pointer, screenshots) goes through these operations, which run on the
// render thread only. The operations stand in one fixed order, which the back ends follow;
// those with a body here are the defaults a back end may leave alone.
//
// Arrays are passed as spans: the count the caller used to pass is the span's size, and where
// two spans go together only as many entries as both hold are drawn.
#include "core/BBox.h"
#include "core/Color4.h"
#include "core/Matrix34.h"
#include "core/Plane.h"
#include "core/Vertex3.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class AppContext;
class Image;
struct RawImage;

// Three corners in drawing order.
struct TriangleRef {
    const Vertex3* v[3];
};

// (u, v) per corner, one record per triangle.
struct TexCoordRef {
    const Vertex2* uv[3];
};

// An r, g, b colour per corner, one record per triangle; components are clamped to 0..1.
struct ColorRef {
    const Vertex3* c[3];
};

// Corners already carried into clip space (x, y, z, w).
struct Triangle4Ref {
    const Vertex4* v[3];
};

// (u, v, w) per corner of a clip-space triangle.
struct TexCoord3Ref {
    const Vertex3* uvw[3];
};

class Renderer {
public:
    // Kinds of AddLight.
    enum LightKind : std::int32_t { PointLight = 1, SpotLight = 2, DirectionalLight = 3 };
    // Modes of SetBlendMode: 1 doors and objects, 2 the lightmap pass (3 as 2).
    enum BlendMode : std::int32_t { BlendOpaque = 0, BlendAlpha = 1, BlendLightmap = 2, BlendMultiply = 3 };

    static constexpr int MaxLights = 8;
    static constexpr int MaxClipPlanes = 6;
    static constexpr int MatrixStackDepth = 8;

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Releases the back end's rendering context.
    virtual ~Renderer();

    // Box in fractions 0..1 of the window: viewport and scissor, kept as the pixel box, with the
    // view box derived from it.
    virtual void SetViewport(const BBox2& box) = 0;
    // A height of 0 is taken as 1; the viewport becomes the whole window and the view resets.
    virtual void Resize(std::int32_t width, std::int32_t height) = 0;
    virtual Vertex2 GetWindowSize() const = 0;
    virtual void SetActive(bool) { }
    // The palette messages of a palette-based display; no Linux display has one, so both give 0.
    virtual std::int32_t RealizePalette() = 0;
    virtual std::int32_t PaletteChanged() = 0;
    virtual void SetColor(const Vertex3& rgb) = 0;
    virtual void DrawColoredTexturedTriangleArrays(std::span<const TriangleRef>, std::span<const ColorRef>,
                                                   std::span<const TexCoordRef>)
    {
    }
    // One flat triangle; count is what a back end adds to the draw counter (OpenGL adds 1).
    virtual void DrawTriangleWithNormal(const TriangleRef& triangle, const Vertex3& normal, std::int32_t count) = 0;
    // Depth only, no colour written.
    virtual void DrawTriangleDepthOnly(const TriangleRef& triangle) = 0;
    virtual void DrawTriangles(std::span<const TriangleRef> triangles) = 0;
    virtual void DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors) = 0;
    // One normal for all; the span holds triangles, not their vertices.
    virtual void DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles,
                                                 std::span<const TexCoordRef> texCoords, const Vertex3& normal) = 0;
    virtual void DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles,
                                              std::span<const TexCoordRef> texCoords,
                                              std::span<const ColorRef> colors) = 0;
    virtual void DrawTexturedTriangles(std::span<const TriangleRef> triangles,
                                       std::span<const TexCoordRef> texCoords) = 0;
    // Texture and lightmap in one pass; only asked of back ends with two stages.
    virtual void DrawDualTexturedTriangles(std::span<const TriangleRef>, std::span<const TexCoordRef>,
                                           std::span<const TexCoordRef>)
    {
    }
    // The last argument is unused by every back end.
    virtual void DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t unused) = 0;
    virtual void DrawColoredTexturedTriangle4(const Triangle4Ref& triangle, const TexCoord3Ref& texCoords,
                                              const ColorRef& colors, std::int32_t unused) = 0;
    // Convex polygons of clip-space corners: fewer than 3 draw nothing, 3 a triangle, more a fan.
    virtual void DrawPolygon4DepthOnly(std::span<const Vertex4> polygon) = 0;
    virtual void DrawColoredPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> colors) = 0;
    virtual void DrawColoredTexturedPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> texCoords,
                                             std::span<const Vertex3> colors) = 0;
    // A 1-bit bitmap, rows bottom-up, each row padded to 32 bits, at raster position (x, y).
    // Bits shorter than the size asks for draw nothing.
    virtual void DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                            std::span<const std::uint8_t> bits) = 0;
    // DrawBitmap for bits whose contents go with a revision: bits at the same address under the same
    // nonzero revision are the same bits, so a renderer that keeps bitmaps need not compare them
    // again. Revisions are never handed out twice (TextBitmap's); 0 promises nothing.
    virtual void DrawRevisedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                                   std::span<const std::uint8_t> bits, std::uint64_t revision)
    {
        static_cast<void>(revision);
        DrawBitmap(x, y, width, height, color, bits);
    }
    // 2-D overlay: points in fractions of the pixel box, offset by origin.
    virtual void Draw2DLines(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) = 0;
    virtual void Draw2DLineStrip(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) = 0;
    virtual void Draw2DPolygon(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) = 0;
    // The origin is unused by every back end.
    virtual void Draw2DPoints(std::span<const Vertex2> points, const Color4& color, const Vertex2& unused) = 0;
    virtual void Draw2DTexturedPolygon(std::span<const Vertex2> points, std::span<const Vertex2> texCoords,
                                       const Color4& color, const Vertex2& origin) = 0;
    // A 32-bit image of that rectangle of the drawn frame, top row first; width = height = 0
    // means the whole pixel box. Null when it cannot be read.
    virtual std::unique_ptr<Image> ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width,
                                              std::int32_t height) = 0;
    // Camera to world; the view becomes its inverse and the projection is recomputed.
    virtual void SetCameraMatrix(const Matrix34& camera) = 0;
    // Whole window, orthographic over the pixel box, no depth test, no culling.
    virtual void Begin2D() = 0;
    // Larger is narrower.
    virtual void SetFocal(float focal) = 0;
    virtual void SetNearFar(float nearDistance, float farDistance) = 0;
    // Projection x the current entry of the back end's own matrix stack.
    virtual Matrix44 GetMatrix() const = 0;
    virtual BBox2 GetPixelBox() const = 0;
    virtual BBox2 GetViewBox() const = 0;
    // Narrows drawing to box (-1..1 of the current viewport) with a matching off-centre projection.
    virtual void SetViewWindow(const BBox2& box) = 0;
    // Slots 0..5; returns the plane it replaces. Slots outside that range change nothing and
    // return the default plane (0, 0, 0, 1).
    virtual Plane SetClipPlane(std::int32_t index, const Plane& plane) = 0;
    virtual void ClearClipPlane(std::int32_t index) = 0;
    // Returns the former mode.
    virtual std::int32_t SetBlendMode(std::int32_t mode) = 0;
    // Claims the next of MaxLights lights; -1 when all are in use.
    virtual std::int32_t AddLight(std::int32_t kind) = 0;
    virtual void SetAmbient(const Vertex3& color) = 0;
    // Light operations ignore indices outside 0..7.
    virtual void SetLightPosition(std::int32_t index, const Vertex3& position) = 0;
    // Directional lights: the direction towards the light; spots: the direction they shine.
    virtual void SetLightDirection(std::int32_t index, const Vertex3& direction) = 0;
    virtual void SetLightColor(std::int32_t index, const Vertex3& color) = 0;
    // (near, range): only the range is used.
    virtual void SetLightRange(std::int32_t index, const Vertex2& nearRange) = 0;
    // Cut-off = half the outer angle, in degrees; the inner angle is unused.
    virtual void SetSpotCutoff(std::int32_t index, float innerAngle, float outerAngle) = 0;
    // Texture handles: 0 is none, below 1 unbinds. Images stay the caller's.
    virtual std::int32_t CreateTexture(const Image& image, bool mipMap) = 0;
    virtual void LoadTexture(const Image& image, std::int32_t handle, bool mipMap) = 0;
    virtual std::int32_t CreateTgaTexture(const RawImage& raw, bool mipMap) = 0;
    virtual void LoadTgaTexture(const RawImage& raw, std::int32_t handle, bool mipMap) = 0;
    // 8-bit image as a single alpha channel.
    virtual std::int32_t CreateAlphaTexture(const Image& image) = 0;
    virtual void LoadAlphaTexture(const Image& image, std::int32_t handle) = 0;
    // 24-bit image.
    virtual std::int32_t CreateRgbTexture(const Image& image) = 0;
    virtual void LoadRgbTexture(const Image& image, std::int32_t handle) = 0;
    virtual void BindTexture(std::int32_t handle) = 0;
    virtual void BindSecondTexture(std::int32_t) { }
    // 2 or more allows single-pass lightmaps.
    virtual std::int32_t GetTextureStageCount() const { return 1; }
    virtual void DeleteTexture(std::int32_t handle) = 0;
    // Inside the current viewport only.
    virtual void Clear(bool color, bool depth) = 0;
    // The whole depth buffer.
    virtual void ClearDepth() = 0;
    virtual void BeginFrame() { }
    virtual void Present() = 0;
    virtual void Flush() = 0;
    // 0 when no list could be made.
    virtual std::int32_t BeginDisplayList() = 0;
    virtual void EndDisplayList() = 0;
    // Id 0 is ignored.
    virtual void CallDisplayList(std::int32_t id) = 0;
    virtual void DeleteDisplayList(std::int32_t id) = 0;
    // Own stack of MatrixStackDepth entries: a push on the last entry keeps it, a pop on the
    // first stays there.
    virtual void PushMatrix() = 0;
    virtual void PopMatrix() = 0;
    // The current view matrix becomes itself x the inverse of the rigid transform given, which
    // carries drawing into an object's or a neighbour room's frame.
    virtual void MultMatrix(const Matrix34& transform) = 0;
    virtual void SetFog(bool on) = 0;
    virtual bool GetFog() const = 0;

    // The "SoftwareXForm" preference: the back end then keeps only its own matrices and
    // projection, and meshes transform and clip their triangles themselves.
    bool UsesSoftwareTransform() const;

    AppContext& App() const { return app_; }

    // Gets the image of a presented frame (ReadPixels of the whole pixel box; null when it cannot
    // be read).
    using FrameCapture = std::function<void(std::unique_ptr<Image>)>;
    // The next frame presented is read just before it is shown and handed to the capture, once.
    // A frame cannot be read between frames: OpenGL leaves the back buffer undefined after it is
    // shown. Render thread; captures still waiting when the renderer goes are dropped.
    void CaptureNextFrame(FrameCapture capture) { captures_.push_back(std::move(capture)); }
    // Frames presented so far.
    std::int64_t PresentedFrames() const { return presentedFrames_; }

    // Game-clock milliseconds of the current pass: animated textures and skeletal animation pick
    // their frames by it, and it stands still while the game is paused. Written by the game thread,
    // read by the level loader as well.
    std::atomic<std::int32_t> frameTime{0};
    // 3-D drawing calls since the last sample of the HUD's frame counter.
    std::int32_t drawCount = 0;
    // The draw counter at the last sample.
    std::int32_t lastCount = 0;
    float callsPerFrame = 0.0f;
    // System milliseconds of the last sample.
    std::int32_t sampleTime = 0;

protected:
    explicit Renderer(AppContext& app) : app_(app) { }

    // Back ends call this in Present just before the frame is shown: every capture waiting gets
    // it, then the frame counts as presented. A capture's error passes on after all of them ran.
    void FramePresenting();

private:
    AppContext& app_;
    std::vector<FrameCapture> captures_;
    std::int64_t presentedFrames_ = 0;
};
