#pragma once
// The renderer over the DirectDraw/Direct3D-shaped device layer: our own rasteriser draws into
// memory surfaces of 16 or 32 bits, shown in the game window. It draws the 3-D triangle paths
// of rooms and objects, the 2-D overlay of the HUD, text bitmaps straight into the back buffer,
// screenshots from it, textures with a second (lightmap) stage, and the frame cycle. Fog, lights,
// clip planes, display lists, TGA and alpha textures are not there (those operations do nothing).
//
// The thread that makes it is its render thread; any other is refused with a KivError, except in
// SetActive and the read-only queries: the ready flag is atomic, as the window's pause and resume
// set it from the main thread. Every drawing operation does nothing while it is clear.
#include "render/RendererCore.h"
#include "render/direct3d/D3dCatalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class D3dFramework;
class D3dTextureTable;
class SdlWindow;
struct Preferences;

class D3dRenderer final : public RendererCore {
public:
    // Error texts of construction and rebuilding.
    static constexpr const char* EnumerationFailed = "D3D enumeration failed.";
    static constexpr const char* NoDriver = "Can't find an appropriate D3D driver.";
    static constexpr const char* InitFailed = "Error initializing3D environment.";
    static constexpr const char* CreateFailed = "Error creating 3D environment: ";
    static constexpr const char* NoDirect3D = "Error initializing 3D environment.";

    // Picks a device and opens it for the window; throws KivError with the texts above. prefs:
    // the preferences the renderer switches off when the device lacks what they need (MipMap,
    // Linear, Dither for a software device, Lightmaps without the multiply blend); null keeps the
    // application's as they are and only this renderer follows them.
    D3dRenderer(SdlWindow& window, AppContext& app, Preferences* prefs = nullptr);
    ~D3dRenderer() override;

    void SetViewport(const BBox2& box) override;
    void Resize(std::int32_t width, std::int32_t height) override;
    void SetActive(bool active) override { ready_.store(active, std::memory_order_release); }
    std::int32_t RealizePalette() override { return 0; }
    std::int32_t PaletteChanged() override { return 0; }
    void SetColor(const Vertex3&) override { CheckThread(); }
    void DrawColoredTexturedTriangleArrays(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors,
                                           std::span<const TexCoordRef> texCoords) override;
    void DrawTriangleWithNormal(const TriangleRef& triangle, const Vertex3& normal, std::int32_t count) override;
    void DrawTriangleDepthOnly(const TriangleRef& triangle) override;
    void DrawTriangles(std::span<const TriangleRef> triangles) override;
    void DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors) override;
    void DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords,
                                         const Vertex3& normal) override;
    void DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords,
                                      std::span<const ColorRef> colors) override;
    void DrawTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords) override;
    void DrawDualTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords,
                                   std::span<const TexCoordRef> secondTexCoords) override;
    void DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t count) override;
    void DrawColoredTexturedTriangle4(const Triangle4Ref& triangle, const TexCoord3Ref& texCoords,
                                      const ColorRef& colors, std::int32_t count) override;
    void DrawPolygon4DepthOnly(std::span<const Vertex4>) override { CheckThread(); }
    void DrawColoredPolygon4(std::span<const Vertex4>, std::span<const Vertex3>) override { CheckThread(); }
    void DrawColoredTexturedPolygon4(std::span<const Vertex4>, std::span<const Vertex3>,
                                     std::span<const Vertex3>) override
    {
        CheckThread();
    }
    void DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                    std::span<const std::uint8_t> bits) override;
    void Draw2DLines(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) override;
    void Draw2DLineStrip(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) override;
    void Draw2DPolygon(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin) override;
    void Draw2DPoints(std::span<const Vertex2> points, const Color4& color, const Vertex2& unused) override;
    void Draw2DTexturedPolygon(std::span<const Vertex2> points, std::span<const Vertex2> texCoords, const Color4& color,
                               const Vertex2& origin) override;
    std::unique_ptr<Image> ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    void SetCameraMatrix(const Matrix34& camera) override;
    void Begin2D() override;
    void SetViewWindow(const BBox2& box) override;
    std::int32_t SetBlendMode(std::int32_t mode) override;
    std::int32_t AddLight(std::int32_t kind) override;
    void SetAmbient(const Vertex3&) override { CheckThread(); }
    void SetLightPosition(std::int32_t, const Vertex3&) override { CheckThread(); }
    void SetLightDirection(std::int32_t, const Vertex3&) override { CheckThread(); }
    void SetLightColor(std::int32_t, const Vertex3&) override { CheckThread(); }
    void SetLightRange(std::int32_t, const Vertex2&) override { CheckThread(); }
    void SetSpotCutoff(std::int32_t, float, float) override { CheckThread(); }
    std::int32_t CreateTexture(const Image& image, bool mipMap) override;
    void LoadTexture(const Image& image, std::int32_t handle, bool mipMap) override;
    std::int32_t CreateTgaTexture(const RawImage&, bool) override
    {
        CheckThread();
        return 0;
    }
    void LoadTgaTexture(const RawImage&, std::int32_t, bool) override { CheckThread(); }
    std::int32_t CreateAlphaTexture(const Image&) override
    {
        CheckThread();
        return 0;
    }
    void LoadAlphaTexture(const Image&, std::int32_t) override { CheckThread(); }
    std::int32_t CreateRgbTexture(const Image& image) override;
    void LoadRgbTexture(const Image&, std::int32_t) override { CheckThread(); }
    void BindTexture(std::int32_t handle) override;
    void BindSecondTexture(std::int32_t handle) override;
    std::int32_t GetTextureStageCount() const override;
    void DeleteTexture(std::int32_t handle) override;
    void Clear(bool color, bool depth) override;
    void ClearDepth() override;
    void BeginFrame() override;
    void Present() override;
    void Flush() override { CheckThread(); }
    std::int32_t BeginDisplayList() override
    {
        CheckThread();
        return 0;
    }
    void EndDisplayList() override { CheckThread(); }
    void CallDisplayList(std::int32_t) override { CheckThread(); }
    void DeleteDisplayList(std::int32_t) override { CheckThread(); }
    void PushMatrix() override;
    void PopMatrix() override;
    void MultMatrix(const Matrix34& transform) override;
    void SetFog(bool) override { CheckThread(); }
    bool GetFog() const override { return fog_; }

    // What tests and diagnostics read.
    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    bool Windowed() const { return windowed_; }
    std::int32_t BoundTexture() const { return boundTexture_; }
    std::int32_t BoundSecondTexture() const { return boundSecond_; }
    const D3dCatalogue& Catalogue() const { return *catalogue_; }
    D3dFramework& Framework() { return *framework_; }
    // The device's projection: the interface's with depth carried from -1..1 to 0..1.
    static Matrix44 DeviceProjection(const Matrix44& projection);

private:
    // Whether drawing may go on: ready, and the device is there.
    bool CanDraw() const;
    void CreateEnvironment();
    void AppInitialize();
    void ApplyViewport(const PixelRect& rect);
    void UpdateProjection() override;
    // The current view matrix to the device.
    void LoadView();
    // One triangle list of that vertex layout; white: every corner white, no colours read.
    void DrawList(std::uint32_t fvf, std::span<const TriangleRef> triangles, std::span<const ColorRef> colors,
                  std::span<const TexCoordRef> texCoords, std::span<const TexCoordRef> secondTexCoords, bool white);
    void Overlay(D3dPrimitiveType primitive, std::span<const Vertex2> points, const Color4& color,
                 const Vertex2& origin);
    // Stage 0 as BindTexture sets it for handle.
    void SetStageZero(std::int32_t handle);
    // The texture table at the Gamma preference as it stands, for a texture about to be made.
    D3dTextureTable& TexturesAtGamma();

    SdlWindow& window_;
    Preferences* writablePrefs_;
    // The preferences this renderer follows, switched off where the device lacks their means.
    bool mipMap_ = false;
    bool linear_ = false;
    bool dither_ = false;
    bool windowed_ = true;
    std::atomic<bool> ready_{true};
    std::unique_ptr<D3dCatalogue> catalogue_;
    std::unique_ptr<D3dFramework> framework_;
    // The device viewport in surface pixels.
    PixelRect viewport_;
    std::int32_t lightCount_ = 0;
    std::array<std::int32_t, MaxLights> lightKinds_{};
    std::int32_t boundTexture_ = -1;
    std::int32_t boundSecond_ = -1;
    std::int32_t blendMode_ = 0;
    bool fog_ = false;
    // The vertex scratch the draws share, one per layout.
    std::vector<D3dColorVertex> colourScratch_;
    std::vector<D3dColorTexVertex> texScratch_;
    std::vector<D3dDualTexVertex> dualScratch_;
};
