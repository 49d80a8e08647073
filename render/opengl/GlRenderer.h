#pragma once
// The renderer over OpenGL 1.1 (Mesa's llvmpipe where there is no GPU), with a projection and
// view-matrix stack of its own beside the library's. Corners go to the library through vertex
// arrays, the triangles of consecutive calls of one layout in one draw (GlVertexArrays), and text
// bitmaps are shown from an atlas texture they are kept in while they are drawn (GlBitmapCache), a
// run of texts as one draw. The 2-D drawing after Begin2D is kept until the next operation that
// reaches the library and then drawn in its order, or, where the same run came the frame before,
// shown from a picture of it (GlOverlayLayers). It makes its GL context on the thread that constructs it, and
// only that thread may call the operations that reach the library: any other gets a KivError.
// The 2-D side lives in GlRendererOverlay.cpp, the textures in GlRendererTextures.cpp.
#include "platform/SdlWindow.h"
#include "render/RendererCore.h"
#include "render/opengl/FrameOrder.h"
#include "render/opengl/GlBitmapCache.h"
#include "render/opengl/GlOverlayLayers.h"
#include "render/opengl/GlVertexArrays.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class GlContext;
struct GraphicsPreferences;

class GlRenderer final : public RendererCore {
public:
    // The pixel format the "24bpp" and "32bz" preferences ask for; the window must be made with it.
    static PixelFormatRequest PixelFormatFor(const GraphicsPreferences& graphics);

    // Makes the context on window and sets up the library state. KivError "Unable to find valid
    // pixel format." or "Unable to set pixel format." when that fails.
    GlRenderer(SdlWindow& window, AppContext& app);
    ~GlRenderer() override;

    void SetViewport(const BBox2& box) override;
    void Resize(std::int32_t width, std::int32_t height) override;
    std::int32_t RealizePalette() override { return 0; }
    std::int32_t PaletteChanged() override { return 0; }
    void SetColor(const Vertex3& rgb) override;
    void DrawTriangleWithNormal(const TriangleRef& triangle, const Vertex3& normal, std::int32_t count) override;
    void DrawTriangleDepthOnly(const TriangleRef& triangle) override;
    void DrawTriangles(std::span<const TriangleRef> triangles) override;
    void DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors) override;
    void DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords,
                                         const Vertex3& normal) override;
    void DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords,
                                      std::span<const ColorRef> colors) override;
    void DrawTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords) override;
    void DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t unused) override;
    void DrawColoredTexturedTriangle4(const Triangle4Ref& triangle, const TexCoord3Ref& texCoords,
                                      const ColorRef& colors, std::int32_t unused) override;
    void DrawPolygon4DepthOnly(std::span<const Vertex4> polygon) override;
    void DrawColoredPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> colors) override;
    void DrawColoredTexturedPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> texCoords,
                                     std::span<const Vertex3> colors) override;
    void DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                    std::span<const std::uint8_t> bits) override;
    void DrawRevisedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                           std::span<const std::uint8_t> bits, std::uint64_t revision) override;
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
    void SetAmbient(const Vertex3& color) override;
    void SetLightPosition(std::int32_t index, const Vertex3& position) override;
    void SetLightDirection(std::int32_t index, const Vertex3& direction) override;
    void SetLightColor(std::int32_t index, const Vertex3& color) override;
    void SetLightRange(std::int32_t index, const Vertex2& nearRange) override;
    void SetSpotCutoff(std::int32_t index, float innerAngle, float outerAngle) override;
    std::int32_t CreateTexture(const Image& image, bool mipMap) override;
    void LoadTexture(const Image& image, std::int32_t handle, bool mipMap) override;
    std::int32_t CreateTgaTexture(const RawImage& raw, bool mipMap) override;
    void LoadTgaTexture(const RawImage& raw, std::int32_t handle, bool mipMap) override;
    std::int32_t CreateAlphaTexture(const Image& image) override;
    void LoadAlphaTexture(const Image& image, std::int32_t handle) override;
    std::int32_t CreateRgbTexture(const Image& image) override;
    void LoadRgbTexture(const Image& image, std::int32_t handle) override;
    void BindTexture(std::int32_t handle) override;
    void DeleteTexture(std::int32_t handle) override;
    void Clear(bool color, bool depth) override;
    void ClearDepth() override;
    void Present() override;
    void Flush() override;
    std::int32_t BeginDisplayList() override;
    void EndDisplayList() override;
    void CallDisplayList(std::int32_t id) override;
    void DeleteDisplayList(std::int32_t id) override;
    void PushMatrix() override;
    void PopMatrix() override;
    void MultMatrix(const Matrix34& transform) override;
    void SetFog(bool on) override;
    bool GetFog() const override { return fogOn_; }

    // State the caches and limits keep, for diagnostics and tests.
    std::int32_t BoundTexture() const { return boundTexture_; }
    // Library texture bindings made so far; BindTexture of the bound handle adds none.
    std::int64_t TextureBindCalls() const { return textureBindCalls_; }
    std::int32_t LightCount() const { return lightCount_; }
    std::int32_t TextureCounter() const { return textureCounter_; }
    // Colour bits of the pixel format in use.
    int ColorDepth() const { return colorDepth_; }
    // Text bitmaps held in the atlas now.
    std::size_t CachedBitmaps() const { return bitmaps_.Size(); }
    // Raster positions the library was asked for so far (a text at a place seen before in the
    // same 2-D state asks nothing).
    std::int64_t RasterQueries() const { return rasterQueries_; }
    // Runs of 2-D drawing drawn into a kept picture, and shown from one, so far.
    std::int64_t OverlayLayerBuilds() const { return layers_.Builds(); }
    std::int64_t OverlayLayerShows() const { return layers_.Shows(); }

private:
    // Refuses other threads, then draws the triangles gathered so far: every operation that
    // reaches the library calls it first, so nothing overtakes a gathered draw. The next batch is
    // then drawn even if it repeats the last.
    void CheckThread() override;
    // CheckThread for a change the arrays see themselves (the matrices) or no change at all: a
    // batch that repeats the last may still be left out.
    void FlushBatch();
    // Tells the arrays whether a batch drawn again at once would show: not while blending is off
    // and no display list is being compiled.
    void ShowRepeatsHidden();
    // The triangle calls: refuses other threads and counts the call, leaving the batch open.
    void EnterBatch();
    // DrawBitmap's way through a texture, the text kept to be drawn with the texts that follow
    // it; false where that could differ from the library's own bitmap (the caller then draws it
    // so).
    bool DrawCachedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                          std::span<const std::uint8_t> bits, std::uint64_t revision);
    // Where the library puts a raster position: whether it is valid, its window x and y, and its
    // distance from the eye (asked only under fog).
    struct RasterPoint {
        bool valid = false;
        float x = 0.0f;
        float y = 0.0f;
        float distance = 0.0f;
    };
    // Whether raster positions are kept: in 2-D with no list open, no clip plane and no fog, where
    // a point's raster position follows from the point, the viewport and the pixel box alone.
    // Forgets those kept under another viewport or pixel box.
    bool KeepRasters();
    // The raster position of (x, y) as the library gave it before under the same 2-D state; none
    // where it was not asked, or is not kept. The library's own raster position is left as it was.
    std::optional<RasterPoint> KnownRaster(float x, float y);
    // Sets the library's raster position to (x, y) and asks where it went; kept where KeepRasters.
    RasterPoint AskRaster(float x, float y);
    // Forgets every raster position kept.
    void ForgetRasters();
    // The kept 2-D draws, in the order they came, or their picture (see GlOverlayLayers): every
    // operation that reaches the library calls it first. A run of texts is one draw of the atlas.
    void DrawPending();
    void DrawPendingAsTheyCame();
    // Whether the picture of the kept run gives its pixels exactly: drawn in 2-D over a frame of 8
    // bits a channel, with no fog or clip plane, alpha blending or none, every colour opaque and
    // every texture without clear texels, and at least two draws to save.
    bool PendingLayerable() const;
    // What decides the kept run's pixels, as bytes.
    void PendingSignature();
    // The boxes the kept run's picture lies in: each draw's box, a pixel wider all round for lines
    // and points, within the viewport, joined where that saves quads (the layer is clear elsewhere).
    std::vector<GlOverlayLayers::Box> PendingBoxes() const;
    // The kept run shown from its layer, leaving the library's current colour and texture
    // coordinate as drawing the run would.
    void ShowLayer();
    // Whether the library's matrices map window pixels under the viewport already (Begin2D's
    // over a pixel box of the viewport's size), as DrawWindowQuads would set them.
    bool WindowMatrices();
    // Rectangles of a texture in window pixels, four corners each with a colour, over whatever
    // the projection is, alpha-tested unless told the blending keeps clear texels out; back to the
    // projection after. Texturing is left on with the texture bound, for the caller to apply its own.
    void DrawWindowQuads(unsigned texture, std::span<const Vertex2> corners, std::span<const Vertex2> texCoords,
                         std::span<const Color4> colours, bool alphaTest = true);
    // The library's texturing as a bound handle would leave it.
    void ApplyTexture(std::int32_t handle);
    // Records a texture's contents changed; opaque when no texel is clear.
    void NoteTexture(std::int32_t handle, bool opaque);
    // The own projection into the library's (identity under software transform, where vertices
    // arrive already in clip space), back to model-view, depth test and culling on.
    void UpdateProjection() override;
    void ApplyClipPlane(std::int32_t index, bool on) override;
    void ApplyViewport(const PixelRect& rect);
    void LoadLibraryProjection();
    bool ValidLight(std::int32_t index) const { return index >= 0 && index < MaxLights; }
    // Filters and wrap for an RGBA upload under the MipMap and Linear preferences.
    bool SetRgbaParameters(bool mipMap);
    // The upload of a width x height RGBA picture, mip-mapped or not; the library's error.
    unsigned UploadRgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int internalFormat,
                        bool mipMaps);
    void CheckSize(std::int32_t width, std::int32_t height) const;
    void EndUpload(std::int32_t handle);
    std::int32_t NewTextureName();
    void Overlay(unsigned mode, std::span<const Vertex2> points, const Color4& color, const Vertex2& origin,
                 std::span<const Vertex2> texCoords);
    // The gamma texture uploads apply: the Gamma preference as it stands, whatever the display, so
    // the picture and its screenshots carry it alike and the desktop's own ramp is left alone.
    // Nothing per frame; at 1 the texels go up as they are.
    float UploadGamma() const;

    std::unique_ptr<GlContext> context_;
    // Both free library objects: they go before the context.
    GlVertexArrays arrays_;
    GlBitmapCache bitmaps_;
    // A 2-D draw kept, not yet drawn: a text from the atlas (bits set) or a shape.
    struct PendingDraw {
        // A text's bits, which tell the cache's bitmap; null for a shape.
        const std::uint8_t* bits = nullptr;
        // A text's corners in window pixels and its texture coordinates in the atlas, corner by
        // corner, and the atlas upload its bits came with.
        std::array<Vertex2, 4> corners{};
        std::array<Vertex2, 4> texCoords{};
        std::uint64_t upload = 0;
        // The box of its set bits in window pixels: all it draws (empty when none is set).
        GlOverlayLayers::Box set;
        Color4 colour{0.0f, 0.0f, 0.0f, 0.0f};
        // A shape: the library mode, its placed points (and texture coordinates when textured)
        // from first in the kept arrays, and the texture bound for it.
        unsigned mode = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool textured = false;
        std::int32_t texture = 0;
    };
    std::vector<PendingDraw> pending_;
    std::vector<Vertex2> pendingPoints_;
    std::vector<Vertex2> pendingTexCoords_;
    // The texts' (or a layer's) corners, texture coordinates and colours as one draw reads them.
    std::vector<Vertex2> textCorners_;
    std::vector<Vertex2> textTexCoords_;
    std::vector<Color4> textColours_;
    std::vector<std::uint8_t> signature_;
    // A shape drawn at once, placed in pixels.
    std::vector<Vertex2> placed_;
    GlOverlayLayers layers_;
    // Per texture handle: whether it has no clear texel, and the upload that last filled it.
    struct TextureState {
        bool opaque = false;
        std::uint64_t upload = 0;
    };
    std::unordered_map<std::int32_t, TextureState> textures_;
    std::uint64_t textureUploads_ = 0;
    // 2-D raster positions by point (RasterKey), under the viewport and pixel box they were asked
    // under; at most MaxRasters.
    static constexpr std::size_t MaxRasters = 1024;
    std::unordered_map<std::uint64_t, RasterPoint> rasters_;
    // The points kept, in frame order, with their raster positions (forgotten with rasters_).
    FrameOrder<std::uint64_t, RasterPoint> rasterOrder_;
    PixelRect rastersViewport_;
    BBox2 rastersBox_;
    std::int64_t rasterQueries_ = 0;
    // Set by Begin2D, until the projection, viewport or matrices change.
    bool in2D_ = false;
    // Whether the window's colour has 8 bits a channel.
    bool eightBitColour_ = false;
    // The library viewport as last set.
    PixelRect viewport_;
    // The projection that maps window pixels under windowOrthoViewport_, as the library made it.
    std::array<float, 16> windowOrtho_{};
    PixelRect windowOrthoViewport_;
    std::int32_t lightCount_ = 0;
    std::array<std::int32_t, MaxLights> lightKinds_{};
    std::int32_t boundTexture_ = -1;
    std::int64_t textureBindCalls_ = 0;
    std::int32_t openList_ = 0;
    std::int32_t blendMode_ = 0;
    std::int32_t textureCounter_ = 1;
    int colorDepth_ = 0;
    int maxTextureSize_ = 0;
    bool fogOn_ = false;
};
