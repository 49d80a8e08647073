#pragma once
// Corners handed to OpenGL 1.1's vertex arrays, one draw for many corners, instead of a library
// call per corner and attribute. Triangles of consecutive calls that share a layout (whether the
// corners carry colours, texture coordinates) gather into one batch, which the renderer draws
// before any other operation reaches the library, so nothing is reordered. After every draw the
// library's current colour and texture coordinate are the last corner's, as they would be after
// the same corners sent one by one. Corners that triangles share (the same position, colour and
// texture coordinate) are sent once and drawn by index. The arrays are kept between draws: once
// grown, a frame allocates nothing. A batch of coloured corners that repeats the one drawn just
// before it, under the same matrices, is not sent again while the renderer says nothing came
// between them that a repeat could show (see SetRepeatsHidden). Render thread only.
#include "core/Color4.h"
#include "core/Vertex3.h"
#include "render/Renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class GlVertexArrays {
public:
    // Adds the first count triangles to the batch, with their corner colours (each component
    // clamped to 0..1) when colours is not empty and their texture coordinates when texCoords is
    // not empty. A batch of another layout is drawn first.
    void AddTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colours,
                      std::span<const TexCoordRef> texCoords, std::size_t count);
    // Draws the batch, if any.
    void Flush();
    // Whether drawing the last batch again now would change no pixel: the renderer says so while
    // blending is off and no display list is being compiled. A change forgets the last batch.
    void SetRepeatsHidden(bool hidden);
    // Something reached the library since the last batch (a state change, another kind of draw,
    // a clear): the next batch is drawn even if it repeats the last.
    void Forget() { lastDrawn_ = false; }
    // The current colour, as the library's glColor3f: a batch of coloured corners stays open
    // and takes it on once drawn; any other batch is drawn first.
    void SetColour(const Vertex3& rgb);

    // The first count clip-space corners as one triangle (3) or a fan (more), with (u, v, w)
    // texture coordinates and clamped colours where the spans are not empty. Fewer than 3 draw
    // nothing. Drawn at once.
    void DrawFan(std::span<const Vertex4> corners, std::span<const Vertex3> texCoords, std::span<const Vertex3> colours,
                 std::size_t count);
    // The 2-D overlay's placement: the first count points at x = corner.x + size.x * (origin.x +
    // p.x) (y alike), appended to placed.
    static void PlaceOverlay(std::span<const Vertex2> points, std::size_t count, const Vertex2& corner,
                             const Vertex2& size, const Vertex2& origin, std::vector<Vertex2>& placed);
    // Points placed so, in the colour, with texture coordinates where texCoords is not empty (as
    // many as the points), as the library primitive mode. Drawn at once.
    void DrawOverlay(unsigned mode, std::span<const Vertex2> placed, std::span<const Vertex2> texCoords,
                     const Color4& colour);

    // Textured quads in window pixels, four corners each with a colour, as one draw of GL_QUADS
    // in their order; the last colour and texture coordinate are current after it.
    void DrawQuads(std::span<const Vertex2> corners, std::span<const Vertex2> texCoords,
                   std::span<const Color4> colours);

private:
    // Which arrays the next draw reads: positions always, colours and texture coordinates as asked.
    void UseArrays(bool colours, bool texCoords);

    // One record per corner, the attributes side by side: the library then copies one block a draw
    // rather than an array per attribute.
    struct Corner {
        Vertex3 position;
        Vertex3 colour;
        Vertex2 texCoord;
    };

    // Where a corner's position was last added: corners of several triangles that share their
    // position and carry the same colour and texture coordinate are one indexed vertex, which
    // the library transforms once.
    struct Slot {
        const Vertex3* position = nullptr;
        std::uint32_t batch = 0;
        std::uint16_t index = 0;
    };
    static constexpr int SlotBits = 16;
    static constexpr std::size_t SlotCount = std::size_t{1} << SlotBits;

    static bool SameCorner(const Corner& a, const Corner& b);
    // The index of the corner at position with these attributes, added when new.
    std::uint16_t IndexOf(const Vertex3* position, const Vertex3& colour, const Vertex2& texCoord);

    // Corners in the open batch, followed or grouped.
    std::size_t BatchSize() const { return followed_ + indices_.size(); }
    // Whether the open batch may still turn out a repeat of the last batch drawn.
    bool MayRepeat() const;
    // The followed corners become the open batch's own, grouped as the last batch grouped them.
    void KeepFollowed();
    // Makes the library's current colour and texture coordinate what drawing the batch, whose
    // last corner this is, leaves.
    void LeaveCurrent(const Corner& last);
    // Whether the batch repeats the one last drawn, under the same matrices.
    bool RepeatsLast(const std::array<float, 32>& matrices) const;

    std::vector<Corner> corners_;
    // 16 bits: a batch holds at most MaxBatchCorners corners.
    std::vector<std::uint16_t> indices_;
    // The last batch drawn and the model-view and projection matrices it was drawn with.
    std::vector<Corner> lastCorners_;
    std::vector<std::uint16_t> lastIndices_;
    std::array<float, 32> lastMatrices_{};
    // While the open batch adds the last batch's corners in its order, they are only counted:
    // a repeat is then known without grouping its corners. The first corner that differs, or a
    // draw of it, makes the open batch group them after all (indices_ stays empty until then).
    std::size_t followed_ = 0;
    bool lastTextured_ = false;
    bool lastDrawn_ = false;
    bool repeatsHidden_ = false;
    std::vector<Slot> slots_;
    // The batch being gathered; slots of other batches are free.
    std::uint32_t batch_ = 1;
    std::vector<Vertex3> colours_;
    std::vector<Vertex4> clipPositions_;
    // The colour set while a coloured batch was open, current once it is drawn.
    Vertex3 colourAfter_;
    bool hasColourAfter_ = false;
    bool batchColoured_ = false;
    bool batchTextured_ = false;
    // The library's client state, as last set.
    bool positionArray_ = false;
    bool colourArray_ = false;
    bool texCoordArray_ = false;
};
