#include "render/opengl/GlRenderer.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "platform/GlContext.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <malloc.h>
#include <optional>
#include <type_traits>

namespace {

const BBox2 WholeWindow({0.0f, 0.0f}, {1.0f, 1.0f});

// Our matrices are stored row by row; the library wants columns.
void LoadMatrix(const Matrix44& m)
{
    glLoadMatrixf(m.Transpose().m);
}

// How many records two or three arrays that go together can draw.
template <class A, class B> std::size_t Common(std::span<A> a, std::span<B> b)
{
    return std::min(a.size(), b.size());
}

void DrainErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
}

// Whether a width x height RGBA picture has no texel of alpha below 255.
bool NoClearTexel(const std::uint8_t* rgba, std::int32_t width, std::int32_t height)
{
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < texels; ++i) {
        if (rgba[4 * i + 3] != 0xFF) {
            return false;
        }
    }
    return true;
}

bool SameBox(const BBox2& a, const BBox2& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

// A point's two coordinates, bit for bit, as one key.
std::uint64_t RasterKey(float x, float y)
{
    return std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(y);
}

[[noreturn]] void ThrowLoadError(unsigned code)
{
    throw KivError(FormatText("Unable to load texture: 0x%X", code));
}

} // namespace

PixelFormatRequest GlRenderer::PixelFormatFor(const GraphicsPreferences& graphics)
{
    PixelFormatRequest format;
    format.colorBits = graphics.bpp24 ? 24 : 16;
    format.depthBits = graphics.bz32 ? 32 : 16;
    return format;
}

GlRenderer::GlRenderer(SdlWindow& window, AppContext& app) : Renderer(app)
{
    // Mesa's software rasteriser takes and frees large buffers for every draw at the top of the
    // heap, which glibc by default hands back to the system at once: each draw then faults its
    // pages in anew, costing more than the drawing (several times over for vertex arrays). Free
    // memory at the top is kept up to this much instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    context_ = std::make_unique<GlContext>(window, app.Prefs().graphics.frameLimit);

    // A palette-based display is not among the formats a GL window gets here; the colour bits
    // are all that is kept of the format.
    GLint red = 0;
    GLint green = 0;
    GLint blue = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    colorDepth_ = red + green + blue;
    eightBitColour_ = red == 8 && green == 8 && blue == 8;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = maxSize;
    bitmaps_.Limit(maxTextureSize_);

    SetAmbient({0.0f, 0.0f, 0.0f});
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDepthFunc(GL_LEQUAL);

    const GraphicsPreferences& graphics = app.Prefs().graphics;
    if (graphics.fog) {
        glEnable(GL_FOG);
        fogOn_ = true;
    }
    const GLfloat fogColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_START, static_cast<GLfloat>(graphics.fogClose));
    glFogf(GL_FOG_END, static_cast<GLfloat>(graphics.fogFar));
    glFogi(GL_FOG_MODE, GL_LINEAR);

    glDisable(GL_DITHER);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    ShowRepeatsHidden();
}

GlRenderer::~GlRenderer()
{
    if (OnRenderThread()) {
        layers_.Drop(*context_);
    }
}

bool GlRenderer::OnRenderThread() const
{
    return context_->OnRenderThread();
}

void GlRenderer::CheckThread()
{
    FlushBatch();
    arrays_.Forget();
}

void GlRenderer::FlushBatch()
{
    context_->CheckThread();
    DrawPending();
    arrays_.Flush();
}

void GlRenderer::ShowRepeatsHidden()
{
    arrays_.SetRepeatsHidden(blendMode_ == BlendOpaque && openList_ == 0);
}

void GlRenderer::EnterBatch()
{
    context_->CheckThread();
    DrawPending();
    ++drawCount;
}

void GlRenderer::ApplyViewport(const PixelRect& rect)
{
    viewport_ = rect;
    in2D_ = false;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    glScissor(rect.x, rect.y, rect.width, rect.height);
}

void GlRenderer::SetViewport(const BBox2& box)
{
    CheckThread();
    ApplyViewport(view_.SetViewport(box, App().Prefs().graphics.aspect));
    // Left on the projection, as the callers that follow (Begin2D, Resize) expect.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
}

void GlRenderer::Resize(std::int32_t width, std::int32_t height)
{
    CheckThread();
    if (!context_->SetFrameSize(width, height)) {
        // No off-screen frame to scale: the game draws at the window's size.
        context_->WindowSize(width, height);
    }
    view_.Resize(width, height, App().Prefs().graphics.aspect);
    // Pictures of the 2-D drawing are of the frame's size.
    layers_.Drop(*context_);
    SetViewport(WholeWindow);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

Vertex2 GlRenderer::GetWindowSize() const
{
    return {static_cast<float>(view_.Width()), static_cast<float>(view_.Height())};
}

void GlRenderer::SetColor(const Vertex3& rgb)
{
    context_->CheckThread();
    DrawPending();
    arrays_.SetColour(rgb);
}

void GlRenderer::DrawTriangleWithNormal(const TriangleRef& triangle, const Vertex3& normal, std::int32_t)
{
    CheckThread();
    ++drawCount;
    glNormal3f(normal.x, normal.y, normal.z);
    arrays_.AddTriangles(std::span(&triangle, 1), {}, {}, 1);
    arrays_.Flush();
    arrays_.Forget();
}

void GlRenderer::DrawTriangleDepthOnly(const TriangleRef& triangle)
{
    CheckThread();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    arrays_.AddTriangles(std::span(&triangle, 1), {}, {}, 1);
    arrays_.Flush();
    arrays_.Forget();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GlRenderer::DrawTriangles(std::span<const TriangleRef> triangles)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, {}, {}, triangles.size());
}

void GlRenderer::DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, colors, {}, Common(triangles, colors));
}

void GlRenderer::DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles,
                                                 std::span<const TexCoordRef> texCoords, const Vertex3& normal)
{
    CheckThread();
    ++drawCount;
    const std::size_t n = Common(triangles, texCoords);
    if (n == 0)
        return;
    // One normal for every corner: the library keeps it while no normal array is read.
    glNormal3f(normal.x, normal.y, normal.z);
    arrays_.AddTriangles(triangles, {}, texCoords, n);
    arrays_.Flush();
    arrays_.Forget();
}

void GlRenderer::DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles,
                                              std::span<const TexCoordRef> texCoords, std::span<const ColorRef> colors)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, colors, texCoords, std::min(Common(triangles, texCoords), colors.size()));
}

void GlRenderer::DrawTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, {}, texCoords, Common(triangles, texCoords));
}

void GlRenderer::DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t)
{
    CheckThread();
    ++drawCount;
    const std::array<Vertex4, 3> corners{*triangle.v[0], *triangle.v[1], *triangle.v[2]};
    const std::array<Vertex3, 3> cornerColours{*colors.c[0], *colors.c[1], *colors.c[2]};
    arrays_.DrawFan(corners, {}, cornerColours, 3);
}

void GlRenderer::DrawColoredTexturedTriangle4(const Triangle4Ref& triangle, const TexCoord3Ref& texCoords,
                                              const ColorRef& colors, std::int32_t)
{
    CheckThread();
    ++drawCount;
    const std::array<Vertex4, 3> corners{*triangle.v[0], *triangle.v[1], *triangle.v[2]};
    const std::array<Vertex3, 3> uvw{*texCoords.uvw[0], *texCoords.uvw[1], *texCoords.uvw[2]};
    const std::array<Vertex3, 3> cornerColours{*colors.c[0], *colors.c[1], *colors.c[2]};
    arrays_.DrawFan(corners, uvw, cornerColours, 3);
}

void GlRenderer::DrawPolygon4DepthOnly(std::span<const Vertex4> polygon)
{
    CheckThread();
    if (polygon.size() < 3) {
        return;
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    arrays_.DrawFan(polygon, {}, {}, polygon.size());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GlRenderer::DrawColoredPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> colors)
{
    CheckThread();
    arrays_.DrawFan(polygon, {}, colors, Common(polygon, colors));
}

void GlRenderer::DrawColoredTexturedPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> texCoords,
                                             std::span<const Vertex3> colors)
{
    CheckThread();
    arrays_.DrawFan(polygon, texCoords, colors, std::min(Common(polygon, texCoords), colors.size()));
}

void GlRenderer::DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                            std::span<const std::uint8_t> bits)
{
    // Texts waiting to be drawn stay so: this one may join them.
    context_->CheckThread();
    arrays_.Flush();
    arrays_.Forget();
    if (width <= 0 || height <= 0) {
        return;
    }
    // Rows are padded to 32 bits, so the bitmap is read with that alignment.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    if (bits.size() / rowBytes < static_cast<std::size_t>(height)) {
        return;
    }
    glColor4f(color.r, color.g, color.b, color.a);
    if (DrawCachedBitmap(x, y, width, height, color, bits)) {
        return;
    }
    // The texts before it first; they leave their colour current, so this one's is set again (the
    // bitmap itself takes the colour its raster position was set with).
    if (!pending_.empty()) {
        DrawPending();
        glColor4f(color.r, color.g, color.b, color.a);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBitmap(width, height, 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

bool GlRenderer::DrawCachedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                                  std::span<const std::uint8_t> bits)
{
    // A bitmap's fragments take the raster position's depth, fog and texture coordinates, and a
    // list being recorded would keep the texture's name rather than the bits: where any of that
    // shows, or where no alpha keeps the clear bits out, the library draws the bitmap itself. In
    // 2-D the depth test is off.
    if (openList_ != 0 || boundTexture_ > 0 || !(color.a > 0.0f) || width > bitmaps_.Side() ||
        height > bitmaps_.Side() || (!in2D_ && glIsEnabled(GL_DEPTH_TEST))) {
        glRasterPos2f(x, y);
        return false;
    }
    const std::optional<RasterPoint> known = KnownRaster(x, y);
    const RasterPoint raster = known ? *known : AskRaster(x, y);
    // Before the library draws the bitmap itself, its raster position is set as it would have
    // been, in this text's colour.
    const auto placeRaster = [&] {
        if (known) {
            glColor4f(color.r, color.g, color.b, color.a);
            glRasterPos2f(x, y);
        }
    };
    if (!raster.valid) {
        // The library draws nothing either.
        return true;
    }
    if (fogOn_ && raster.distance != 0.0f) {
        placeRaster();
        return false;
    }
    // The library's own rounding of a bitmap's corner to a pixel.
    const float left = std::floor(raster.x + 0.0001f);
    const float bottom = std::floor(raster.y + 0.0001f);
    const float right = left + static_cast<float>(width);
    const float top = bottom + static_cast<float>(height);
    // A bitmap is not cut at the viewport's edges, a rectangle is: beyond a viewport narrower than
    // the window the library draws it.
    const PixelRect& vp = viewport_;
    const bool wholeWindow = vp.x == 0 && vp.y == 0 && vp.width == view_.Width() && vp.height == view_.Height();
    if (!wholeWindow &&
        (left < static_cast<float>(vp.x) || bottom < static_cast<float>(vp.y) ||
         right > static_cast<float>(vp.x + vp.width) || top > static_cast<float>(vp.y + vp.height))) {
        placeRaster();
        return false;
    }

    // A text drawn twice in a frame from the same bits, changed in between, shows each version.
    if (std::ranges::any_of(pending_, [&](const PendingDraw& t) { return t.bits == bits.data(); })) {
        DrawPending();
    }
    std::optional<GlBitmapCache::Place> place = bitmaps_.PlaceOf(bits, width, height);
    if (!place) {
        // The atlas is full: the texts waiting in it are drawn, then it is emptied for this one.
        DrawPending();
        bitmaps_.Clear();
        place = bitmaps_.PlaceOf(bits, width, height);
        if (!place) {
            placeRaster();
            return false;
        }
    }
    // Texel edges fall on whole fractions of the atlas: each pixel's centre samples its own texel.
    const float side = static_cast<float>(bitmaps_.Side());
    const float s0 = static_cast<float>(place->x) / side;
    const float t0 = static_cast<float>(place->y) / side;
    const float s1 = static_cast<float>(place->x + width) / side;
    const float t1 = static_cast<float>(place->y + height) / side;
    PendingDraw text;
    text.bits = bits.data();
    text.corners = {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
    text.texCoords = {{{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}}};
    text.upload = place->upload;
    text.colour = color;
    pending_.push_back(text);
    return true;
}

bool GlRenderer::KeepRasters()
{
    if (!in2D_ || openList_ != 0 || clipPlanesOn_ != 0 || fogOn_) {
        return false;
    }
    // The 2-D projection and viewport follow from the viewport and pixel box: under others the
    // points kept say nothing.
    const BBox2& box = view_.PixelBox();
    if (!(viewport_ == rastersViewport_) || !SameBox(box, rastersBox_)) {
        rasters_.clear();
        rastersViewport_ = viewport_;
        rastersBox_ = box;
    }
    return true;
}

std::optional<GlRenderer::RasterPoint> GlRenderer::KnownRaster(float x, float y)
{
    if (!KeepRasters()) {
        return std::nullopt;
    }
    const auto found = rasters_.find(RasterKey(x, y));
    if (found == rasters_.end()) {
        return std::nullopt;
    }
    return found->second;
}

GlRenderer::RasterPoint GlRenderer::AskRaster(float x, float y)
{
    glRasterPos2f(x, y);
    ++rasterQueries_;
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    RasterPoint point;
    point.valid = valid != GL_FALSE;
    if (point.valid) {
        if (fogOn_) {
            glGetFloatv(GL_CURRENT_RASTER_DISTANCE, &point.distance);
        }
        GLfloat raster[4] = {};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        point.x = raster[0];
        point.y = raster[1];
    }
    if (KeepRasters()) {
        // Texts that move on every frame would fill it without end.
        if (rasters_.size() >= MaxRasters) {
            rasters_.clear();
        }
        rasters_[RasterKey(x, y)] = point;
    }
    return point;
}

void GlRenderer::DrawWindowQuads(unsigned texture, std::span<const Vertex2> corners, std::span<const Vertex2> texCoords,
                                 std::span<const Color4> colours)
{
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    const PixelRect& vp = viewport_;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(vp.x, vp.x + vp.width, vp.y, vp.y + vp.height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (!texturing) {
        glEnable(GL_TEXTURE_2D);
    }
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glBindTexture(GL_TEXTURE_2D, texture);
    arrays_.DrawQuads(corners, texCoords, colours);
    glDisable(GL_ALPHA_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!texturing) {
        glDisable(GL_TEXTURE_2D);
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(matrixMode));
}

void GlRenderer::ApplyTexture(std::int32_t handle)
{
    if (handle > 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    } else {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void GlRenderer::NoteTexture(std::int32_t handle, bool opaque)
{
    textures_[handle] = {opaque, ++textureUploads_};
}

void GlRenderer::DrawPending()
{
    if (pending_.empty()) {
        return;
    }
    GlOverlayLayers::Use use = GlOverlayLayers::Use::Draw;
    if (PendingLayerable()) {
        PendingSignature();
        use = layers_.Next(signature_);
    }
    if (use == GlOverlayLayers::Use::Build) {
        if (layers_.BeginLayer(*context_, view_.Width(), view_.Height())) {
            DrawPendingAsTheyCame();
            layers_.EndLayer(*context_);
            use = GlOverlayLayers::Use::Show;
        } else {
            use = GlOverlayLayers::Use::Draw;
        }
    }
    if (use == GlOverlayLayers::Use::Show) {
        ShowLayer();
    } else {
        DrawPendingAsTheyCame();
    }
    pending_.clear();
    pendingPoints_.clear();
    pendingTexCoords_.clear();
}

void GlRenderer::DrawPendingAsTheyCame()
{
    GLfloat texCoord[4] = {};
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    // The texture each shape was drawn with; after texts (which leave none bound) it is set anew.
    constexpr std::int32_t Unknown = -2;
    std::int32_t applied = Unknown;
    for (std::size_t i = 0; i < pending_.size();) {
        const PendingDraw& draw = pending_[i];
        if (!draw.bits) {
            if (draw.texture != applied) {
                ApplyTexture(draw.texture);
                applied = draw.texture;
            }
            const std::span<const Vertex2> points(pendingPoints_.data() + draw.first, draw.count);
            const std::span<const Vertex2> texCoords = draw.textured
                ? std::span<const Vertex2>(pendingTexCoords_.data() + draw.first, draw.count)
                : std::span<const Vertex2>();
            arrays_.DrawOverlay(draw.mode, points, texCoords, draw.colour);
            if (draw.textured && draw.count > 0) {
                const Vertex2& uv = texCoords.back();
                texCoord[0] = uv.x;
                texCoord[1] = uv.y;
                texCoord[2] = 0.0f;
                texCoord[3] = 1.0f;
            }
            ++i;
            continue;
        }
        // The texts that follow one another, as one draw.
        textCorners_.clear();
        textTexCoords_.clear();
        textColours_.clear();
        for (; i < pending_.size() && pending_[i].bits; ++i) {
            const PendingDraw& text = pending_[i];
            textCorners_.insert(textCorners_.end(), text.corners.begin(), text.corners.end());
            textTexCoords_.insert(textTexCoords_.end(), text.texCoords.begin(), text.texCoords.end());
            textColours_.insert(textColours_.end(), text.corners.size(), text.colour);
        }
        DrawWindowQuads(bitmaps_.Texture(), textCorners_, textTexCoords_, textColours_);
        glTexCoord4fv(texCoord);
        applied = Unknown;
    }
    if (applied != boundTexture_) {
        ApplyTexture(boundTexture_);
    }
}

bool GlRenderer::PendingLayerable() const
{
    if (!in2D_ || openList_ != 0 || fogOn_ || clipPlanesOn_ != 0 || !(eightBitColour_ || context_->Scaled()) ||
        !(blendMode_ == BlendAlpha || blendMode_ == BlendOpaque)) {
        return false;
    }
    int draws = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const PendingDraw& draw = pending_[i];
        if (draw.colour.a != 1.0f) {
            return false;
        }
        if (!draw.bits && draw.texture > 0) {
            const auto found = textures_.find(draw.texture);
            if (found == textures_.end() || !found->second.opaque) {
                return false;
            }
        }
        if (!draw.bits || i == 0 || !pending_[i - 1].bits) {
            ++draws;
        }
    }
    return draws >= 2;
}

namespace {

template <class T> void Append(std::vector<std::uint8_t>& bytes, const T& value)
{
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

void AppendPoints(std::vector<std::uint8_t>& bytes, std::span<const Vertex2> points)
{
    for (const Vertex2& p : points) {
        Append(bytes, p.x);
        Append(bytes, p.y);
    }
}

void AppendColour(std::vector<std::uint8_t>& bytes, const Color4& c)
{
    Append(bytes, c.r);
    Append(bytes, c.g);
    Append(bytes, c.b);
    Append(bytes, c.a);
}

} // namespace

void GlRenderer::PendingSignature()
{
    signature_.clear();
    Append(signature_, viewport_.x);
    Append(signature_, viewport_.y);
    Append(signature_, viewport_.width);
    Append(signature_, viewport_.height);
    Append(signature_, blendMode_);
    Append(signature_, bitmaps_.Texture());
    for (const PendingDraw& draw : pending_) {
        AppendColour(signature_, draw.colour);
        if (draw.bits) {
            AppendPoints(signature_, draw.corners);
            AppendPoints(signature_, draw.texCoords);
            Append(signature_, draw.upload);
            continue;
        }
        Append(signature_, draw.mode);
        Append(signature_, draw.count);
        Append(signature_, draw.texture);
        Append(signature_, static_cast<std::uint8_t>(draw.textured));
        if (draw.texture > 0) {
            Append(signature_, textures_.at(draw.texture).upload);
        }
        AppendPoints(signature_, std::span(pendingPoints_.data() + draw.first, draw.count));
        if (draw.textured) {
            AppendPoints(signature_, std::span(pendingTexCoords_.data() + draw.first, draw.count));
        }
    }
}

void GlRenderer::ShowLayer()
{
    GLfloat texCoord[4] = {};
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    const float width = static_cast<float>(view_.Width());
    const float height = static_cast<float>(view_.Height());
    const PixelRect& vp = viewport_;
    textCorners_.clear();
    textTexCoords_.clear();
    textColours_.clear();
    // Each draw's box, a pixel wider all round for lines and points, within the viewport: the
    // layer is clear elsewhere, and boxes that overlap show the same texels twice.
    const auto addBox = [&](float left, float bottom, float right, float top) {
        left = std::max(std::floor(left), static_cast<float>(vp.x));
        bottom = std::max(std::floor(bottom), static_cast<float>(vp.y));
        right = std::min(std::ceil(right), static_cast<float>(vp.x + vp.width));
        top = std::min(std::ceil(top), static_cast<float>(vp.y + vp.height));
        if (!(left < right && bottom < top)) {
            return;
        }
        textCorners_.insert(textCorners_.end(), {{left, bottom}, {right, bottom}, {right, top}, {left, top}});
        textTexCoords_.insert(textTexCoords_.end(),
                              {{left / width, bottom / height},
                               {right / width, bottom / height},
                               {right / width, top / height},
                               {left / width, top / height}});
        textColours_.insert(textColours_.end(), 4, Color4(1.0f, 1.0f, 1.0f, 1.0f));
    };
    for (const PendingDraw& draw : pending_) {
        if (draw.bits) {
            addBox(draw.corners[0].x, draw.corners[0].y, draw.corners[2].x, draw.corners[2].y);
        } else if (draw.count > 0) {
            Vertex2 low = pendingPoints_[draw.first];
            Vertex2 high = low;
            for (std::uint32_t k = 1; k < draw.count; ++k) {
                const Vertex2& p = pendingPoints_[draw.first + k];
                low = {std::min(low.x, p.x), std::min(low.y, p.y)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y)};
            }
            addBox(low.x - 1.0f, low.y - 1.0f, high.x + 1.0f, high.y + 1.0f);
            if (draw.textured) {
                const Vertex2& uv = pendingTexCoords_[draw.first + draw.count - 1];
                texCoord[0] = uv.x;
                texCoord[1] = uv.y;
                texCoord[2] = 0.0f;
                texCoord[3] = 1.0f;
            }
        }
    }
    DrawWindowQuads(layers_.Texture(), textCorners_, textTexCoords_, textColours_);
    // The colour and texture coordinate the run's own draws would have left.
    const Color4& last = pending_.back().colour;
    glColor4f(last.r, last.g, last.b, last.a);
    glTexCoord4fv(texCoord);
    ApplyTexture(boundTexture_);
}

void GlRenderer::Overlay(unsigned mode, std::span<const Vertex2> points, const Color4& color, const Vertex2& origin,
                         std::span<const Vertex2> texCoords)
{
    const BBox2& box = view_.PixelBox();
    const Vertex2 size(box.max.x - box.min.x, box.max.y - box.min.y);
    const std::size_t n = texCoords.empty() ? points.size() : Common(points, texCoords);
    if (!in2D_ || openList_ != 0) {
        CheckThread();
        placed_.clear();
        GlVertexArrays::PlaceOverlay(points, n, box.min, size, origin, placed_);
        arrays_.DrawOverlay(mode, placed_, texCoords.first(texCoords.empty() ? 0 : n), color);
        return;
    }
    // Kept with the texts and shapes before it, drawn (or shown from a layer) when the run ends.
    context_->CheckThread();
    arrays_.Flush();
    PendingDraw draw;
    draw.colour = color;
    draw.mode = mode;
    draw.first = static_cast<std::uint32_t>(pendingPoints_.size());
    draw.count = static_cast<std::uint32_t>(n);
    draw.textured = !texCoords.empty();
    draw.texture = boundTexture_;
    GlVertexArrays::PlaceOverlay(points, n, box.min, size, origin, pendingPoints_);
    if (draw.textured) {
        pendingTexCoords_.resize(draw.first);
        pendingTexCoords_.insert(pendingTexCoords_.end(), texCoords.begin(), texCoords.begin() + n);
    }
    pending_.push_back(draw);
}

void GlRenderer::Draw2DLines(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(GL_LINES, points, color, origin, {});
}

void GlRenderer::Draw2DLineStrip(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(GL_LINE_STRIP, points, color, origin, {});
}

void GlRenderer::Draw2DPolygon(std::span<const Vertex2> points, const Color4& color, const Vertex2& origin)
{
    Overlay(GL_POLYGON, points, color, origin, {});
}

void GlRenderer::Draw2DPoints(std::span<const Vertex2> points, const Color4& color, const Vertex2&)
{
    // Points take no origin; they are placed from the pixel box's corner like the other forms.
    Overlay(GL_POINTS, points, color, Vertex2(0.0f, 0.0f), {});
}

void GlRenderer::Draw2DTexturedPolygon(std::span<const Vertex2> points, std::span<const Vertex2> texCoords,
                                       const Color4& color, const Vertex2& origin)
{
    Overlay(GL_POLYGON, points, color, origin, texCoords);
}

std::unique_ptr<Image> GlRenderer::ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    CheckThread();
    if (width == 0 && height == 0 && context_->Scaled() && context_->Resolved()) {
        // A frame being shown scaled is read as the window shows it.
        x = 0;
        y = 0;
        context_->WindowSize(width, height);
    } else if (width == 0 && height == 0) {
        const BBox2& box = view_.PixelBox();
        x = static_cast<std::int32_t>(box.min.x);
        y = static_cast<std::int32_t>(box.min.y);
        width = static_cast<std::int32_t>(box.max.x - box.min.x);
        height = static_cast<std::int32_t>(box.max.y - box.min.y);
    }
    if (width <= 0 || height <= 0 || width > MaxImageSide || height > MaxImageSide) {
        return nullptr;
    }
    auto image = std::make_unique<Image>(width, height, 32);
    // An off-screen frame has no back buffer to name; it is read from its own.
    if (!context_->Scaled() || context_->Resolved()) {
        glReadBuffer(GL_BACK);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->Data());
    image->FlipVertical();
    return image;
}

void GlRenderer::UpdateProjection()
{
    view_.UpdateProjection();
    in2D_ = false;
    if (!UsesSoftwareTransform()) {
        LoadLibraryProjection();
    } else {
        // Vertices arrive in clip space: whatever Begin2D left in the library must not touch them.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void GlRenderer::LoadLibraryProjection()
{
    glMatrixMode(GL_PROJECTION);
    LoadMatrix(view_.Projection());
    glMatrixMode(GL_MODELVIEW);
}

void GlRenderer::SetCameraMatrix(const Matrix34& camera)
{
    CheckThread();
    UpdateProjection();
    view_.SetCamera(camera);
    if (!UsesSoftwareTransform()) {
        LoadMatrix(view_.Current());
    }
}

void GlRenderer::Begin2D()
{
    CheckThread();
    SetViewport(WholeWindow);
    const BBox2& box = view_.PixelBox();
    gluOrtho2D(box.min.x, box.max.x, box.min.y, box.max.y);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    in2D_ = true;
}

void GlRenderer::SetFocal(float focal)
{
    CheckThread();
    view_.SetFocal(focal);
    UpdateProjection();
}

void GlRenderer::SetNearFar(float nearDistance, float farDistance)
{
    CheckThread();
    view_.SetNearFar(nearDistance, farDistance);
    UpdateProjection();
}

void GlRenderer::SetViewWindow(const BBox2& box)
{
    CheckThread();
    ApplyViewport(view_.SetViewWindow(box));
    if (!UsesSoftwareTransform()) {
        LoadLibraryProjection();
    }
}

Plane GlRenderer::SetClipPlane(std::int32_t index, const Plane& plane)
{
    CheckThread();
    if (index < 0 || index >= MaxClipPlanes) {
        return Plane(Vertex4(0.0f, 0.0f, 0.0f, 1.0f));
    }
    const Plane former = clipPlanes_[index];
    clipPlanes_[index] = plane;
    const GLdouble equation[4] = {plane.a, plane.b, plane.c, plane.d};
    clipPlanesOn_ |= 1u << index;
    glEnable(GL_CLIP_PLANE0 + index);
    glClipPlane(GL_CLIP_PLANE0 + index, equation);
    return former;
}

void GlRenderer::ClearClipPlane(std::int32_t index)
{
    CheckThread();
    if (index < 0 || index >= MaxClipPlanes) {
        return;
    }
    clipPlanes_[index] = Plane(Vertex4(0.0f, 0.0f, 0.0f, 0.0f));
    clipPlanesOn_ &= ~(1u << index);
    glDisable(GL_CLIP_PLANE0 + index);
}

std::int32_t GlRenderer::SetBlendMode(std::int32_t mode)
{
    const std::int32_t former = blendMode_;
    if (mode == former) {
        FlushBatch();
        return former;
    }
    CheckThread();
    if (former == 0) {
        glEnable(GL_BLEND);
    }
    switch (mode) {
    case BlendOpaque:
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_BLEND);
        break;
    case BlendAlpha:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        break;
    case BlendLightmap:
    case BlendMultiply:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glEnable(GL_BLEND);
        break;
    default:
        break;
    }
    blendMode_ = mode;
    ShowRepeatsHidden();
    return former;
}

std::int32_t GlRenderer::AddLight(std::int32_t kind)
{
    CheckThread();
    if (lightCount_ >= MaxLights) {
        return -1;
    }
    const std::int32_t index = lightCount_++;
    lightKinds_[index] = kind;
    glEnable(GL_LIGHT0 + index);
    return index;
}

void GlRenderer::SetAmbient(const Vertex3& color)
{
    CheckThread();
    const GLfloat ambient[4] = {color.x, color.y, color.z, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void GlRenderer::SetLightPosition(std::int32_t index, const Vertex3& position)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    const GLfloat p[4] = {position.x, position.y, position.z, 1.0f};
    glLightfv(GL_LIGHT0 + index, GL_POSITION, p);
}

void GlRenderer::SetLightDirection(std::int32_t index, const Vertex3& direction)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    if (lightKinds_[index] == DirectionalLight) {
        const GLfloat p[4] = {direction.x, direction.y, direction.z, 0.0f};
        glLightfv(GL_LIGHT0 + index, GL_POSITION, p);
    } else {
        const GLfloat d[3] = {direction.x, direction.y, direction.z};
        glLightfv(GL_LIGHT0 + index, GL_SPOT_DIRECTION, d);
    }
}

void GlRenderer::SetLightColor(std::int32_t index, const Vertex3& color)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    const GLfloat c[4] = {color.x, color.y, color.z, 1.0f};
    glLightfv(GL_LIGHT0 + index, GL_DIFFUSE, c);
}

void GlRenderer::SetLightRange(std::int32_t index, const Vertex2& nearRange)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    const float range = nearRange.y;
    const GLenum light = GL_LIGHT0 + index;
    if (range > 0.0f) {
        glLightf(light, GL_CONSTANT_ATTENUATION, 0.0f);
        glLightf(light, GL_LINEAR_ATTENUATION, 1.0f / (range * 0.16f));
    } else {
        glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(light, GL_LINEAR_ATTENUATION, 0.0f);
    }
    glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
}

void GlRenderer::SetSpotCutoff(std::int32_t index, float, float outerAngle)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    glLightf(GL_LIGHT0 + index, GL_SPOT_CUTOFF, outerAngle * 0.5f);
}

std::int32_t GlRenderer::NewTextureName()
{
    ++textureCounter_;
    GLuint name = 0;
    glGenTextures(1, &name);
    return static_cast<std::int32_t>(name);
}

void GlRenderer::CheckSize(std::int32_t width, std::int32_t height) const
{
    // What the library would refuse anyway; refused before any pixel is read.
    if (width <= 0 || height <= 0 || width > maxTextureSize_ || height > maxTextureSize_) {
        ThrowLoadError(GL_INVALID_VALUE);
    }
}

bool GlRenderer::SetRgbaParameters(bool mipMap)
{
    const GraphicsPreferences& graphics = App().Prefs().graphics;
    const bool mipMaps = graphics.mipMap && mipMap;
    GLint mag = GL_NEAREST;
    GLint min = mipMaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (graphics.linear) {
        mag = GL_LINEAR;
        min = mipMaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    return mipMaps;
}

unsigned GlRenderer::UploadRgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int internalFormat,
                                bool mipMaps)
{
    DrainErrors();
    GLint gluResult = 0;
    if (mipMaps) {
        gluResult = gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    unsigned error = glGetError();
    if (error == GL_NO_ERROR && gluResult != 0) {
        error = static_cast<unsigned>(gluResult);
    }
    return error;
}

void GlRenderer::EndUpload(std::int32_t handle)
{
    boundTexture_ = handle;
    BindTexture(0);
}

std::int32_t GlRenderer::CreateTexture(const Image& image, bool mipMap)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadTexture(image, handle, mipMap);
    return handle;
}

void GlRenderer::LoadTexture(const Image& image, std::int32_t handle, bool mipMap)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const bool mipMaps = SetRgbaParameters(mipMap);
    const float gamma = UploadGamma();
    const std::unique_ptr<Image> rgba = gamma != 1.0f ? image.ApplyGamma(gamma)->ConvertTo32() : image.ConvertTo32();
    const unsigned error = UploadRgba(rgba->Data(), rgba->Width(), rgba->Height(), GL_RGBA, mipMaps);
    NoteTexture(handle, NoClearTexel(rgba->Data(), rgba->Width(), rgba->Height()));
    EndUpload(handle);
    if (error != GL_NO_ERROR) {
        ThrowLoadError(error);
    }
}

std::int32_t GlRenderer::CreateTgaTexture(const RawImage& raw, bool mipMap)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadTgaTexture(raw, handle, mipMap);
    return handle;
}

void GlRenderer::LoadTgaTexture(const RawImage& raw, std::int32_t handle, bool mipMap)
{
    CheckThread();
    std::unique_ptr<RawImage> rgba;
    switch (raw.bits) {
    case 8:
        rgba = RawImage::Expand8To32(raw);
        break;
    case 16:
        rgba = RawImage::Expand16To32(raw);
        break;
    case 24:
        rgba = RawImage::Expand24To32(raw);
        break;
    case 32:
        rgba = RawImage::Copy32To32(raw);
        break;
    default:
        throw KivError("Unknown bit depth in tga file.");
    }
    if (!rgba) {
        ThrowLoadError(GL_OUT_OF_MEMORY);
    }
    if (const float gamma = UploadGamma(); gamma != 1.0f) {
        BuildGammaTables(gamma);
        const GammaTables tables = CurrentGammaTables();
        for (std::size_t i = 0; i + 3 < rgba->data.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                rgba->data[i + c] = tables.table8[rgba->data[i + c]];
            }
        }
    }
    CheckSize(rgba->width, rgba->height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const bool mipMaps = SetRgbaParameters(mipMap);
    UploadRgba(rgba->data.data(), rgba->width, rgba->height, 4, mipMaps);
    NoteTexture(handle, NoClearTexel(rgba->data.data(), rgba->width, rgba->height));
    EndUpload(handle);
}

std::int32_t GlRenderer::CreateAlphaTexture(const Image& image)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadAlphaTexture(image, handle);
    return handle;
}

void GlRenderer::LoadAlphaTexture(const Image& image, std::int32_t handle)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // One byte per texel; a deeper image gives its first width x height bytes, all inside it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, image.Width(), image.Height(), 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 image.Data());
    NoteTexture(handle, false);
    EndUpload(handle);
}

std::int32_t GlRenderer::CreateRgbTexture(const Image& image)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadRgbTexture(image, handle);
    return handle;
}

void GlRenderer::LoadRgbTexture(const Image& image, std::int32_t handle)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const GLint filter = App().Prefs().graphics.linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    DrainErrors();
    const float gamma = UploadGamma();
    const std::unique_ptr<Image> corrected = gamma != 1.0f ? image.ApplyGamma(gamma) : nullptr;
    const Image& source = corrected ? *corrected : image;
    if (source.Bits() == 24) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, source.Width(), source.Height(), 0, GL_RGB, GL_UNSIGNED_BYTE, source.Data());
    } else {
        // Any other depth would be read past its pixels as 24-bit: upload its RGBA form instead.
        const std::unique_ptr<Image> rgba = source.ConvertTo32();
        glTexImage2D(GL_TEXTURE_2D, 0, 3, rgba->Width(), rgba->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->Data());
    }
    const unsigned error = glGetError();
    NoteTexture(handle, true);
    EndUpload(handle);
    if (error != GL_NO_ERROR) {
        ThrowLoadError(error);
    }
}

void GlRenderer::BindTexture(std::int32_t handle)
{
    // The bound texture reaches no library call, so a batch stays open over it.
    context_->CheckThread();
    if (handle == boundTexture_) {
        return;
    }
    // Kept 2-D draws know the texture each was drawn with.
    if (!in2D_) {
        DrawPending();
    }
    arrays_.Flush();
    arrays_.Forget();
    if (handle > 0) {
        if (boundTexture_ <= 0) {
            glEnable(GL_TEXTURE_2D);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    } else {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ++textureBindCalls_;
    boundTexture_ = handle;
}

void GlRenderer::DeleteTexture(std::int32_t handle)
{
    CheckThread();
    const GLuint name = static_cast<GLuint>(handle);
    glDeleteTextures(1, &name);
    textures_.erase(handle);
    BindTexture(0);
}

void GlRenderer::Clear(bool color, bool depth)
{
    CheckThread();
    GLbitfield mask = 0;
    if (color) {
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    glEnable(GL_SCISSOR_TEST);
    glClear(mask);
    glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::ClearDepth()
{
    CheckThread();
    glClear(GL_DEPTH_BUFFER_BIT);
}

void GlRenderer::Present()
{
    CheckThread();
    layers_.EndFrame();
    context_->Resolve();
    bitmaps_.EndFrame();
    FramePresenting();
    context_->Swap();
}

float GlRenderer::UploadGamma() const
{
    return App().Prefs().graphics.UsableGamma();
}

void GlRenderer::Flush()
{
    CheckThread();
    glFlush();
}

std::int32_t GlRenderer::BeginDisplayList()
{
    CheckThread();
    const GLuint id = glGenLists(1);
    openList_ = static_cast<std::int32_t>(id);
    if (id != 0) {
        glNewList(id, GL_COMPILE);
    }
    ShowRepeatsHidden();
    return openList_;
}

void GlRenderer::EndDisplayList()
{
    CheckThread();
    if (openList_ != 0) {
        glEndList();
        openList_ = 0;
    }
    ShowRepeatsHidden();
}

void GlRenderer::CallDisplayList(std::int32_t id)
{
    CheckThread();
    if (id != 0) {
        glCallList(static_cast<GLuint>(id));
        // A list may leave the matrices moved: raster positions kept before say nothing after it.
        rasters_.clear();
    }
}

void GlRenderer::DeleteDisplayList(std::int32_t id)
{
    CheckThread();
    glDeleteLists(static_cast<GLuint>(id), 1);
}

void GlRenderer::PushMatrix()
{
    // The matrices are compared with the last batch's, so a change of them forgets nothing.
    FlushBatch();
    in2D_ = false;
    view_.Push();
    if (!UsesSoftwareTransform()) {
        glPushMatrix();
    }
}

void GlRenderer::PopMatrix()
{
    // The matrices are compared with the last batch's, so a change of them forgets nothing.
    FlushBatch();
    in2D_ = false;
    view_.Pop();
    if (!UsesSoftwareTransform()) {
        glPopMatrix();
    }
}

void GlRenderer::MultMatrix(const Matrix34& transform)
{
    FlushBatch();
    in2D_ = false;
    view_.MultInverse(transform);
    if (!UsesSoftwareTransform()) {
        glMultMatrixf(Matrix44(transform.InverseRigid()).Transpose().m);
    }
}

void GlRenderer::SetFog(bool on)
{
    CheckThread();
    if (on) {
        glEnable(GL_FOG);
    } else {
        glDisable(GL_FOG);
    }
    fogOn_ = on;
}
