#include "render/opengl/GlVertexArrays.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cstring>

// The library reads these types' arrays directly, tightly packed floats.
static_assert(sizeof(Vertex2) == 2 * sizeof(float));
static_assert(sizeof(Vertex3) == 3 * sizeof(float));
static_assert(sizeof(Vertex4) == 4 * sizeof(float));
static_assert(sizeof(Color4) == 4 * sizeof(float));

namespace {

// A batch larger than this is drawn before more is added: the arrays stay a few hundred KB, and
// every index fits in 16 bits.
constexpr std::size_t MaxBatchCorners = 3 * 8192;
static_assert(MaxBatchCorners <= 65536);

// Bit for bit, so that a shared corner is drawn exactly as its copies would be. A float at a
// time: the values compared were mostly just written a float at a time, and a wider read of them
// would wait until those writes land.
bool SameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool SameBits(const Vertex3& a, const Vertex3& b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

Vertex3 Clamped(const Vertex3& c)
{
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

void SetClientState(GLenum array, bool on, bool& state)
{
    if (on == state)
        return;
    if (on)
        glEnableClientState(array);
    else
        glDisableClientState(array);
    state = on;
}

} // namespace

bool GlVertexArrays::SameCorner(const Corner& a, const Corner& b)
{
    // The position too: a mesh posed anew keeps its corners where they were.
    return SameBits(a.position, b.position) && SameBits(a.colour, b.colour) && SameBits(a.texCoord.x, b.texCoord.x) &&
        SameBits(a.texCoord.y, b.texCoord.y);
}

void GlVertexArrays::SetColour(const Vertex3& rgb)
{
    if (BatchSize() != 0 && batchColoured_) {
        // The batch brings colours of its own: the colour becomes current once it is drawn.
        colourAfter_ = rgb;
        hasColourAfter_ = true;
        return;
    }
    Flush();
    glColor3f(rgb.x, rgb.y, rgb.z);
}

void GlVertexArrays::UseArrays(bool colours, bool texCoords)
{
    SetClientState(GL_VERTEX_ARRAY, true, positionArray_);
    SetClientState(GL_COLOR_ARRAY, colours, colourArray_);
    SetClientState(GL_TEXTURE_COORD_ARRAY, texCoords, texCoordArray_);
}

void GlVertexArrays::AddTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colours,
                                  std::span<const TexCoordRef> texCoords, std::size_t count)
{
    if (count == 0)
        return;
    const bool coloured = !colours.empty();
    const bool textured = !texCoords.empty();
    if (BatchSize() != 0 &&
        (coloured != batchColoured_ || textured != batchTextured_ || BatchSize() + 3 * count > MaxBatchCorners))
        Flush();
    batchColoured_ = coloured;
    batchTextured_ = textured;
    // Corners of their own colour leave theirs current.
    hasColourAfter_ = hasColourAfter_ && !coloured;
    for (std::size_t i = 0; i < count; ++i) {
        // A call larger than a batch is drawn in several.
        if (BatchSize() + 3 > MaxBatchCorners)
            Flush();
        for (int k = 0; k < 3; ++k) {
            const Vertex3 colour = coloured ? Clamped(*colours[i].c[k]) : Vertex3();
            const Vertex2 texCoord = textured ? *texCoords[i].uv[k] : Vertex2();
            if (indices_.empty()) {
                if (MayRepeat() && followed_ < lastIndices_.size() &&
                    SameCorner(lastCorners_[lastIndices_[followed_]], {*triangles[i].v[k], colour, texCoord})) {
                    ++followed_;
                    continue;
                }
                KeepFollowed();
            }
            indices_.push_back(IndexOf(triangles[i].v[k], colour, texCoord));
        }
    }
}

void GlVertexArrays::LeaveCurrent(const Corner& last)
{
    if (hasColourAfter_)
        glColor3f(colourAfter_.x, colourAfter_.y, colourAfter_.z);
    else if (batchColoured_)
        glColor3f(last.colour.x, last.colour.y, last.colour.z);
    hasColourAfter_ = false;
    if (batchTextured_)
        glTexCoord2f(last.texCoord.x, last.texCoord.y);
}

bool GlVertexArrays::MayRepeat() const
{
    // Only coloured corners: the colour of an uncoloured batch is the library's current one, which
    // may have changed since.
    return repeatsHidden_ && lastDrawn_ && batchColoured_ && batchTextured_ == lastTextured_;
}

void GlVertexArrays::KeepFollowed()
{
    if (followed_ == 0)
        return;
    // The last batch added its corners in the order its indices first name them, so those of its
    // first indices are its first corners. They take no slots: a later corner at the same place
    // is added again, which draws the same.
    indices_.assign(lastIndices_.begin(), lastIndices_.begin() + static_cast<std::ptrdiff_t>(followed_));
    const std::size_t used = std::size_t{*std::ranges::max_element(indices_)} + 1;
    corners_.assign(lastCorners_.begin(), lastCorners_.begin() + static_cast<std::ptrdiff_t>(used));
    followed_ = 0;
}

std::uint16_t GlVertexArrays::IndexOf(const Vertex3* position, const Vertex3& colour, const Vertex2& texCoord)
{
    if (slots_.empty())
        slots_.resize(SlotCount);
    // Open addressing on the position's address; a slot of an older batch counts as empty. The
    // address in whole positions: a mesh's corners, neighbours in its array, take neighbouring
    // slots, so that a batch reads a few stretches of the table rather than the whole of it.
    std::size_t slot = (reinterpret_cast<std::uintptr_t>(position) / sizeof(Vertex3)) & (SlotCount - 1);
    while (slots_[slot].batch == batch_ && slots_[slot].position != position)
        slot = (slot + 1) & (SlotCount - 1);
    Slot& entry = slots_[slot];
    // The attributes come as values rather than as a corner just written to memory: reading
    // such a corner back whole waits until its separate writes land.
    const Corner corner{*position, colour, texCoord};
    if (entry.batch == batch_ && SameCorner(corners_[entry.index], corner))
        return entry.index;
    entry = {position, batch_, static_cast<std::uint16_t>(corners_.size())};
    corners_.push_back(corner);
    return entry.index;
}

void GlVertexArrays::SetRepeatsHidden(bool hidden)
{
    if (hidden != repeatsHidden_)
        Forget();
    repeatsHidden_ = hidden;
}

bool GlVertexArrays::RepeatsLast(const std::array<float, 32>& matrices) const
{
    // Bit for bit, corner by corner: the library then makes the same fragments with the same
    // depths, which the depth test (less or equal) lets write the colours already there. A batch
    // that repeats the last was followed all along.
    return followed_ != 0 && followed_ == lastIndices_.size() && MayRepeat() &&
        std::memcmp(matrices.data(), lastMatrices_.data(), sizeof(matrices)) == 0;
}

void GlVertexArrays::Flush()
{
    if (BatchSize() == 0)
        return;
    std::array<float, 32> matrices{};
    if (repeatsHidden_) {
        glGetFloatv(GL_MODELVIEW_MATRIX, matrices.data());
        glGetFloatv(GL_PROJECTION_MATRIX, matrices.data() + 16);
    }
    // A crowd standing on one spot in one pose draws the same corners many times in a row.
    if (RepeatsLast(matrices)) {
        // Not sent; the last batch, kept for the next to compare with, holds the same corners.
        followed_ = 0;
        LeaveCurrent(lastCorners_[lastIndices_.back()]);
        return;
    }
    KeepFollowed();
    UseArrays(batchColoured_, batchTextured_);
    const Corner& first = corners_.front();
    glVertexPointer(3, GL_FLOAT, sizeof(Corner), &first.position);
    if (batchColoured_)
        glColorPointer(3, GL_FLOAT, sizeof(Corner), &first.colour);
    if (batchTextured_)
        glTexCoordPointer(2, GL_FLOAT, sizeof(Corner), &first.texCoord);
    // The range spares the library a pass over the indices to find which corners to read.
    glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(corners_.size() - 1),
                        static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_SHORT, indices_.data());
    LeaveCurrent(corners_[indices_.back()]);
    lastDrawn_ = repeatsHidden_;
    if (lastDrawn_) {
        // Kept for the next batch to compare with; the arrays swap, so nothing is copied.
        corners_.swap(lastCorners_);
        indices_.swap(lastIndices_);
        lastMatrices_ = matrices;
        lastTextured_ = batchTextured_;
    }
    corners_.clear();
    indices_.clear();
    // Every slot is now of an older batch.
    if (++batch_ == 0) {
        slots_.assign(SlotCount, Slot());
        batch_ = 1;
    }
}

void GlVertexArrays::DrawFan(std::span<const Vertex4> corners, std::span<const Vertex3> texCoords,
                             std::span<const Vertex3> colours, std::size_t count)
{
    Forget();
    if (count < 3)
        return;
    const bool coloured = !colours.empty();
    const bool textured = !texCoords.empty();
    UseArrays(coloured, textured);
    glVertexPointer(4, GL_FLOAT, 0, corners.data());
    if (coloured) {
        colours_.clear();
        for (std::size_t i = 0; i < count; ++i)
            colours_.push_back(Clamped(colours[i]));
        glColorPointer(3, GL_FLOAT, 0, colours_.data());
    }
    if (textured)
        glTexCoordPointer(3, GL_FLOAT, 0, texCoords.data());
    glDrawArrays(count == 3 ? GL_TRIANGLES : GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(count));
    if (coloured) {
        const Vertex3& c = colours_.back();
        glColor3f(c.x, c.y, c.z);
        colours_.clear();
    }
    if (textured) {
        const Vertex3& uvw = texCoords[count - 1];
        glTexCoord3f(uvw.x, uvw.y, uvw.z);
    }
}

void GlVertexArrays::PlaceOverlay(std::span<const Vertex2> points, std::size_t count, const Vertex2& corner,
                                  const Vertex2& size, const Vertex2& origin, std::vector<Vertex2>& placed)
{
    for (std::size_t i = 0; i < count; ++i)
        placed.push_back({corner.x + size.x * (origin.x + points[i].x), corner.y + size.y * (origin.y + points[i].y)});
}

void GlVertexArrays::DrawOverlay(unsigned mode, std::span<const Vertex2> placed, std::span<const Vertex2> texCoords,
                                 const Color4& colour)
{
    Forget();
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    if (placed.empty())
        return;
    const bool textured = !texCoords.empty();
    UseArrays(false, textured);
    glVertexPointer(2, GL_FLOAT, 0, placed.data());
    if (textured)
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glDrawArrays(mode, 0, static_cast<GLsizei>(placed.size()));
    if (textured) {
        const Vertex2& uv = texCoords[placed.size() - 1];
        glTexCoord2f(uv.x, uv.y);
    }
}

void GlVertexArrays::DrawQuads(std::span<const Vertex2> corners, std::span<const Vertex2> texCoords,
                               std::span<const Color4> colours)
{
    Forget();
    const std::size_t count = std::min({corners.size(), texCoords.size(), colours.size()}) / 4 * 4;
    if (count == 0)
        return;
    UseArrays(true, true);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glColorPointer(4, GL_FLOAT, 0, colours.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(count));
    const Color4& colour = colours[count - 1];
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    const Vertex2& uv = texCoords[count - 1];
    glTexCoord2f(uv.x, uv.y);
}
