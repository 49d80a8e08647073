// The 2-D side of the OpenGL renderer: text bitmaps from the atlas, the overlay's lines, points
// and polygons, and the run of them kept after Begin2D until it is drawn or shown from its layer.
#include "render/opengl/GlRenderer.h"

#include "platform/GlContext.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace {

bool SameBox(const BBox2& a, const BBox2& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

// A point's two coordinates, bit for bit, as one key.
std::uint64_t RasterKey(float x, float y)
{
    return std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(y);
}

} // namespace

void GlRenderer::DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                            std::span<const std::uint8_t> bits)
{
    DrawRevisedBitmap(x, y, width, height, color, bits, 0);
}

void GlRenderer::DrawRevisedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                                   std::span<const std::uint8_t> bits, std::uint64_t revision)
{
    // Texts waiting to be drawn stay so: this one may join them.
    RefuseOtherThreads();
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
    if (DrawCachedBitmap(x, y, width, height, color, bits, revision)) {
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
                                  std::span<const std::uint8_t> bits, std::uint64_t revision)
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
    std::optional<GlBitmapCache::Place> place = bitmaps_.PlaceOf(bits, width, height, revision);
    if (!place) {
        // The atlas is full: the texts waiting in it are drawn, then it is emptied for this one.
        DrawPending();
        bitmaps_.Clear();
        place = bitmaps_.PlaceOf(bits, width, height, revision);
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
    text.set = {left + static_cast<float>(place->setLeft), bottom + static_cast<float>(place->setBottom),
                left + static_cast<float>(place->setRight), bottom + static_cast<float>(place->setTop)};
    text.colour = color;
    pending_.push_back(text);
    return true;
}

bool GlRenderer::KeepRasters()
{
    if (!in2D_ || openList_ != 0 || ClipPlanesOn() != 0 || fogOn_) {
        return false;
    }
    // The 2-D projection and viewport follow from the viewport and pixel box: under others the
    // points kept say nothing.
    const BBox2& box = view_.PixelBox();
    if (!(viewport_ == rastersViewport_) || !SameBox(box, rastersBox_)) {
        ForgetRasters();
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
    const std::uint64_t key = RasterKey(x, y);
    if (const RasterPoint* const known = rasterOrder_.Next(key)) {
        return *known;
    }
    const auto found = rasters_.find(key);
    if (found == rasters_.end()) {
        return std::nullopt;
    }
    rasterOrder_.Note(key, found->second);
    return found->second;
}

void GlRenderer::ForgetRasters()
{
    rasters_.clear();
    rasterOrder_.Forget();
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
            ForgetRasters();
        }
        rasters_[RasterKey(x, y)] = point;
        rasterOrder_.Note(RasterKey(x, y), point);
    }
    return point;
}

bool GlRenderer::WindowMatrices()
{
    const PixelRect& vp = viewport_;
    if (!(vp == windowOrthoViewport_)) {
        GLint matrixMode = GL_MODELVIEW;
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(vp.x, vp.x + vp.width, vp.y, vp.y + vp.height, -1.0, 1.0);
        glGetFloatv(GL_PROJECTION_MATRIX, windowOrtho_.data());
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(matrixMode));
        windowOrthoViewport_ = vp;
    }
    // Bit for bit, so that the quads land exactly where the library's own matrices put them.
    const auto same = [](const std::array<float, 16>& a, const std::array<float, 16>& b) {
        return std::ranges::equal(
            a, b, [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
    };
    std::array<float, 16> matrix{};
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix.data());
    if (!same(matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})) {
        return false;
    }
    glGetFloatv(GL_PROJECTION_MATRIX, matrix.data());
    return same(matrix, windowOrtho_);
}

void GlRenderer::DrawWindowQuads(unsigned texture, std::span<const Vertex2> corners, std::span<const Vertex2> texCoords,
                                 std::span<const Color4> colours, bool alphaTest)
{
    const PixelRect& vp = viewport_;
    // Matrices set anew are a new transform for the library to set up for the quads and again for
    // the draw after them: where they would be the same, they stay.
    const bool ownMatrices = !WindowMatrices();
    GLint matrixMode = GL_MODELVIEW;
    if (ownMatrices) {
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(vp.x, vp.x + vp.width, vp.y, vp.y + vp.height, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    // Texturing stays on with the texture bound: every caller applies its own after, so asking the
    // library whether it was on and switching it back would only cost the game thread.
    glEnable(GL_TEXTURE_2D);
    if (alphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    arrays_.DrawQuads(corners, texCoords, colours);
    if (alphaTest) {
        glDisable(GL_ALPHA_TEST);
    }
    if (ownMatrices) {
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(matrixMode));
    }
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
            layers_.SetBoxes(PendingBoxes());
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
    if (!in2D_ || openList_ != 0 || fogOn_ || ClipPlanesOn() != 0 || !(eightBitColour_ || context_->Scaled()) ||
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

// The bytes of their floats, member by member, in one go: the signature is made every frame.
template <class T> void AppendFloats(std::vector<std::uint8_t>& bytes, std::span<const T> values)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bytes.insert(bytes.end(), p, p + values.size_bytes());
}

void AppendPoints(std::vector<std::uint8_t>& bytes, std::span<const Vertex2> points)
{
    static_assert(sizeof(Vertex2) == 2 * sizeof(float) && std::is_trivially_copyable_v<Vertex2>);
    AppendFloats(bytes, points);
}

void AppendColour(std::vector<std::uint8_t>& bytes, const Color4& c)
{
    static_assert(sizeof(Color4) == 4 * sizeof(float) && std::is_trivially_copyable_v<Color4>);
    AppendFloats(bytes, std::span(&c, 1));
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

std::vector<GlOverlayLayers::Box> GlRenderer::PendingBoxes() const
{
    const PixelRect& vp = viewport_;
    std::vector<GlOverlayLayers::Box> boxes;
    const auto addBox = [&](float left, float bottom, float right, float top) {
        left = std::max(std::floor(left), static_cast<float>(vp.x));
        bottom = std::max(std::floor(bottom), static_cast<float>(vp.y));
        right = std::min(std::ceil(right), static_cast<float>(vp.x + vp.width));
        top = std::min(std::ceil(top), static_cast<float>(vp.y + vp.height));
        if (left < right && bottom < top) {
            boxes.push_back({left, bottom, right, top});
        }
    };
    for (const PendingDraw& draw : pending_) {
        if (draw.bits) {
            // Its clear bits leave the layer clear: only the set ones need showing.
            addBox(draw.set.left, draw.set.bottom, draw.set.right, draw.set.top);
        } else if (draw.count > 0) {
            Vertex2 low = pendingPoints_[draw.first];
            Vertex2 high = low;
            for (std::uint32_t k = 1; k < draw.count; ++k) {
                const Vertex2& p = pendingPoints_[draw.first + k];
                low = {std::min(low.x, p.x), std::min(low.y, p.y)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y)};
            }
            addBox(low.x - 1.0f, low.y - 1.0f, high.x + 1.0f, high.y + 1.0f);
        }
    }
    GlOverlayLayers::MergeBoxes(boxes);
    return boxes;
}

void GlRenderer::ShowLayer()
{
    // The texture coordinate the run's last textured draw leaves, else the one before the run.
    GLfloat texCoord[4] = {};
    const auto lastTextured = std::find_if(pending_.rbegin(), pending_.rend(), [](const PendingDraw& draw) {
        return !draw.bits && draw.textured && draw.count > 0;
    });
    if (lastTextured != pending_.rend()) {
        const Vertex2& uv = pendingTexCoords_[lastTextured->first + lastTextured->count - 1];
        texCoord[0] = uv.x;
        texCoord[1] = uv.y;
        texCoord[3] = 1.0f;
    } else {
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    }
    const float width = static_cast<float>(view_.Width());
    const float height = static_cast<float>(view_.Height());
    textCorners_.clear();
    textTexCoords_.clear();
    for (const GlOverlayLayers::Box& box : layers_.Boxes()) {
        textCorners_.insert(
            textCorners_.end(),
            {{box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}});
        textTexCoords_.insert(textTexCoords_.end(),
                              {{box.left / width, box.bottom / height},
                               {box.right / width, box.bottom / height},
                               {box.right / width, box.top / height},
                               {box.left / width, box.top / height}});
    }
    textColours_.assign(textCorners_.size(), Color4(1.0f, 1.0f, 1.0f, 1.0f));
    // Under alpha blending the layer's clear texels leave the frame as it is and its opaque ones
    // replace it, exactly at 8 bits a channel: no alpha test is switched on and off around it.
    DrawWindowQuads(layers_.Texture(), textCorners_, textTexCoords_, textColours_, blendMode_ != BlendAlpha);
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
    RefuseOtherThreads();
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
