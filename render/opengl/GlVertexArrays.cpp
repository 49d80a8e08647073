#include "render/opengl/GlVertexArrays.h"

#include <GL/gl.h>

#include <algorithm>

// The library reads these types' arrays directly, tightly packed floats.
static_assert(sizeof(Vertex2) == 2 * sizeof(float));
static_assert(sizeof(Vertex3) == 3 * sizeof(float));
static_assert(sizeof(Vertex4) == 4 * sizeof(float));

namespace {

// A batch larger than this is drawn before more is added: the arrays stay a few hundred KB.
constexpr std::size_t MaxBatchCorners = 3 * 8192;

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
    if (!corners_.empty() &&
        (coloured != batchColoured_ || textured != batchTextured_ || corners_.size() + 3 * count > MaxBatchCorners))
        Flush();
    batchColoured_ = coloured;
    batchTextured_ = textured;
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            Corner& corner = corners_.emplace_back();
            corner.position = *triangles[i].v[k];
            if (coloured)
                corner.colour = Clamped(*colours[i].c[k]);
            if (textured)
                corner.texCoord = *texCoords[i].uv[k];
        }
    }
}

void GlVertexArrays::Flush()
{
    if (corners_.empty())
        return;
    UseArrays(batchColoured_, batchTextured_);
    const Corner& first = corners_.front();
    glVertexPointer(3, GL_FLOAT, sizeof(Corner), &first.position);
    if (batchColoured_)
        glColorPointer(3, GL_FLOAT, sizeof(Corner), &first.colour);
    if (batchTextured_)
        glTexCoordPointer(2, GL_FLOAT, sizeof(Corner), &first.texCoord);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners_.size()));
    const Corner& last = corners_.back();
    if (batchColoured_)
        glColor3f(last.colour.x, last.colour.y, last.colour.z);
    if (batchTextured_)
        glTexCoord2f(last.texCoord.x, last.texCoord.y);
    corners_.clear();
}

void GlVertexArrays::DrawFan(std::span<const Vertex4> corners, std::span<const Vertex3> texCoords,
                             std::span<const Vertex3> colours, std::size_t count)
{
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

void GlVertexArrays::DrawOverlay(unsigned mode, std::span<const Vertex2> points, std::span<const Vertex2> texCoords,
                                 std::size_t count, const Vertex2& corner, const Vertex2& size, const Vertex2& origin,
                                 const Color4& colour)
{
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    if (count == 0)
        return;
    const bool textured = !texCoords.empty();
    points_.clear();
    for (std::size_t i = 0; i < count; ++i)
        points_.push_back({corner.x + size.x * (origin.x + points[i].x), corner.y + size.y * (origin.y + points[i].y)});
    UseArrays(false, textured);
    glVertexPointer(2, GL_FLOAT, 0, points_.data());
    if (textured)
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
    if (textured) {
        const Vertex2& uv = texCoords[count - 1];
        glTexCoord2f(uv.x, uv.y);
    }
}
