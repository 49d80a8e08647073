// Drawing of meshes: batched runs through the renderer, the stored-lightmap pass, the shadow-map
// pass and the software-transform path.
#include "world/TriMesh.h"

#include "core/AppContext.h"
#include "core/BBox.h"
#include "core/Matrix34.h"
#include "core/Preferences.h"
#include "render/Lightmap.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "world/ColorBuffer.h"
#include "world/ScratchMesh.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// Triangles per renderer call.
constexpr std::size_t MaxRun = 40;
// Meshes wider than this in x are drawn without fog.
constexpr float FogWidthLimit = 2500.0f;

// Set as the current colour before the textured calls that pass no per-corner colours: the
// dual-texture call, lightmapped textured runs and the lightmap pass.
const Vertex3 White{1.0f, 1.0f, 1.0f};
// Where a triangle names no texture vertex the mesh has (meshes built in code).
const Vertex2 NoTexCoord{0.0f, 0.0f};
// The software path's counterpart of NoTexCoord, with a third component of 1 because that path
// carries three-component texture coordinates.
const Vertex3 NoTexCoord3{0.0f, 0.0f, 1.0f};

// Picks corner k's texture vertex. With 4 texture vertices, indices 0 to 3 are used, while -1 or 4
// gives NoTexCoord. The pointer leads into the mesh's own array or to that constant, so it must
// not be kept across a change to the array.
const Vertex2* TexCoordOf(const TriMesh& mesh, const Triangle& t, std::size_t k)
{
    const std::int32_t index = t.textureVertices[k];
    if (index < 0 || index >= mesh.TextureVertexCount())
        return &NoTexCoord;
    return &mesh.textureVertices[static_cast<std::size_t>(index)];
}

// Points at the mesh's vertices rather than copying them. Vertex indices are used as they are,
// unlike texture indices, so each triangle must name existing vertices.
TriangleRef CornersOf(const TriMesh& mesh, const Triangle& t)
{
    return {{&mesh.vertices[static_cast<std::size_t>(t.vertices[0])],
             &mesh.vertices[static_cast<std::size_t>(t.vertices[1])],
             &mesh.vertices[static_cast<std::size_t>(t.vertices[2])]}};
}

TexCoordRef TexCoordsOf(const TriMesh& mesh, const Triangle& t)
{
    return {{TexCoordOf(mesh, t, 0), TexCoordOf(mesh, t, 1), TexCoordOf(mesh, t, 2)}};
}

// These coordinates are stored in the triangle itself, so t must be the mesh's element and not a
// temporary copy; the pointers would dangle otherwise.
TexCoordRef LightmapCoordsOf(const Triangle& t)
{
    return {{&t.lightmapCoords[0], &t.lightmapCoords[1], &t.lightmapCoords[2]}};
}

// The corner colours drawing reads: a lit object's buffer, or the triangles' own.
class CornerColours {
public:
    // The cast gives null both for a null argument and for a buffer of another kind, and either
    // way the triangles' own colours are used. A buffer for 10 triangles is dropped for a mesh of
    // 12, but one for 12 serves a mesh of 10.
    CornerColours(const TriMesh& mesh, ColorBufferBase* colours)
        : mesh_(mesh), buffer_(dynamic_cast<const VertexColorBuffer*>(colours))
    {
        // A buffer made for a smaller mesh would be read past its end.
        if (buffer_ && static_cast<std::size_t>(buffer_->TriangleCount()) < mesh.triangles.size())
            buffer_ = nullptr;
    }

    // DrawAll asks this to keep buffer-coloured meshes off the dual-texture call, which has no
    // parameter for corner colours.
    bool FromBuffer() const { return buffer_ != nullptr; }
    // Gives the first of three consecutive colours, one per corner. The index is the triangle's
    // place in the mesh, not its slot in a run.
    const Vertex3* Of(std::size_t i) const
    {
        if (buffer_)
            return buffer_->TriangleColours(static_cast<std::int32_t>(i));
        return mesh_.triangles[i].vertexColours.data();
    }
    ColorRef RefOf(std::size_t i) const
    {
        const Vertex3* c = Of(i);
        return {{&c[0], &c[1], &c[2]}};
    }

private:
    const TriMesh& mesh_;
    // Not owned. Null means that the triangles' own colours are read.
    const VertexColorBuffer* buffer_;
};

// The per-call arrays of one run.
struct Run {
    // These arrays hold pointers into the mesh or colour buffer, so they are good only while those
    // stay unchanged.
    std::array<TriangleRef, MaxRun> corners;
    std::array<ColorRef, MaxRun> colours;
    std::array<TexCoordRef, MaxRun> texCoords;
    std::array<TexCoordRef, MaxRun> lightmapCoords;
    // Slots from count on are unset or left from an earlier run; the spans below end at count so
    // that the renderer is not handed them.
    std::size_t count = 0;

    std::span<const TriangleRef> Corners() const { return {corners.data(), count}; }
    std::span<const ColorRef> Colours() const { return {colours.data(), count}; }
    std::span<const TexCoordRef> TexCoords() const { return {texCoords.data(), count}; }
    std::span<const TexCoordRef> LightmapCoords() const { return {lightmapCoords.data(), count}; }
};

// Consecutive triangles from first on that same() accepts, at most MaxRun.
template <class Same> std::size_t RunLength(const std::vector<Triangle>& triangles, std::size_t first, Same same)
{
    // The first triangle counts without a test, so the result is at least 1 and the callers' loops
    // advance. Others are compared with the first, not with their neighbour. 100 matching
    // triangles come out as runs of 40, 40 and 20.
    std::size_t end = first + 1;
    while (end < triangles.size() && end - first < MaxRun && same(triangles[first], triangles[end]))
        ++end;
    return end - first;
}

// Draws the mesh as consecutive runs in mesh order, choosing the renderer call for each run from
// its triangles and the preferences. It keeps references to everything it is given, so it must not
// outlive the Draw call that makes it.
class MeshPainter {
public:
    MeshPainter(const TriMesh& mesh, Renderer& renderer, const CornerColours& colours)
        : mesh_(mesh), renderer_(renderer), colours_(colours), graphics_(renderer.App().Prefs().graphics)
    {
    }

    void DrawAll()
    {
        const bool twoStages = renderer_.GetTextureStageCount() >= 2;
        const auto& triangles = mesh_.triangles;
        std::size_t i = 0;
        while (i < triangles.size()) {
            const Triangle& first = triangles[i];
            std::size_t length;
            // Both images can go down in one call only if there are two stages, both preferences
            // allow it and no colour buffer is in use. Testing the first triangle is enough, as
            // the run below takes only triangles with the same texture and lightmap.
            if (!colours_.FromBuffer() && first.texture && first.lightmap && twoStages && graphics_.multiStage &&
                graphics_.lightmaps) {
                length = RunLength(triangles, i, [](const Triangle& a, const Triangle& b) {
                    return a.texture == b.texture && a.lightmap == b.lightmap;
                });
                DrawDual(i, length);
            } else {
                // An earlier dual run may have left its lightmap on the second stage, so that
                // stage is reset before a plain run. The condition limits this to settings under
                // which dual runs can occur.
                if (!colours_.FromBuffer() && graphics_.lightmaps && graphics_.multiStage && twoStages)
                    renderer_.BindSecondTexture(0);
                // Only a change of texture ends a plain run, so it may mix triangles with and
                // without a lightmap; DrawPlain decides for the run as a whole.
                length = RunLength(triangles, i,
                                   [](const Triangle& a, const Triangle& b) { return a.texture == b.texture; });
                DrawPlain(i, length);
            }
            i += length;
        }
    }

private:
    // Fills all four arrays, whichever call follows. Length must not exceed MaxRun, which
    // RunLength ensures. Colours are looked up by mesh index: with first 40 and k 2, triangle 42
    // goes to slot 2.
    void Fill(std::size_t first, std::size_t length)
    {
        run_.count = length;
        for (std::size_t k = 0; k < length; ++k) {
            const Triangle& t = mesh_.triangles[first + k];
            run_.corners[k] = CornersOf(mesh_, t);
            run_.colours[k] = colours_.RefOf(first + k);
            run_.texCoords[k] = TexCoordsOf(mesh_, t);
            run_.lightmapCoords[k] = LightmapCoordsOf(t);
        }
    }

    // Needs a texture and a lightmap on the first triangle, which DrawAll has checked; binding
    // that triangle's pair serves the whole run.
    void DrawDual(std::size_t first, std::size_t length)
    {
        const Triangle& t = mesh_.triangles[first];
        Fill(first, length);
        t.texture->Bind(renderer_);
        t.lightmap->BindSecond(renderer_);
        renderer_.SetColor(White);
        renderer_.DrawDualTexturedTriangles(run_.Corners(), run_.TexCoords(), run_.LightmapCoords());
    }

    void DrawPlain(std::size_t first, std::size_t length)
    {
        const Triangle& head = mesh_.triangles[first];
        const Triangle& last = mesh_.triangles[first + length - 1];
        Fill(first, length);
        if (head.texture)
            head.texture->Bind(renderer_);
        else
            renderer_.BindTexture(0);
        // A lone triangle goes by its lightmap number; a batch by whether its last triangle has a
        // lightmap bound.
        const bool lightmapped =
            graphics_.lightmaps && (length == 1 ? head.lightmapNumber >= 0 : last.lightmap != nullptr);
        // Corner colours are passed on only for runs that are not lightmapped; a lightmapped run
        // is drawn in a single colour.
        if (!lightmapped) {
            if (!head.texture) {
                renderer_.SetColor(last.material);
                renderer_.DrawColoredTriangles(run_.Corners(), run_.Colours());
            } else {
                renderer_.DrawColoredTexturedTriangles(run_.Corners(), run_.TexCoords(), run_.Colours());
            }
        } else if (!head.texture) {
            renderer_.SetColor(last.material);
            renderer_.DrawTriangles(run_.Corners());
        } else {
            renderer_.SetColor(White);
            renderer_.DrawTexturedTriangles(run_.Corners(), run_.TexCoords());
        }
    }

    const TriMesh& mesh_;
    Renderer& renderer_;
    const CornerColours& colours_;
    const GraphicsPreferences& graphics_;
    // One set of arrays reused for each run; Fill overwrites it, so a run must be drawn before the
    // next is filled.
    Run run_;
};

// ---- Software transform ----

struct ClipCorner {
    // Everything that varies across a triangle travels together here, so that a corner made by
    // clipping gets a matching texture coordinate and colour.
    Vertex4 position;
    Vertex3 texCoord;
    Vertex3 colour;
};

Vertex3 Lerp(const Vertex3& a, const Vertex3& b, float t)
{
    return a + (b - a) * t;
}

// The polygon clipped against plane: empty when no corner is in front, unchanged when none is
// behind, else the corners in front or on it with a new corner wherever an edge crosses it.
std::size_t ClipPolygon(std::array<ClipCorner, ScratchMesh::MaxPolygonCorners>& corners, std::size_t count,
                        const Plane& plane)
{
    // All corners are classified before any edge is handled, since each edge needs the side of
    // both its ends.
    std::array<int, ScratchMesh::MaxPolygonCorners> sides{};
    bool behind = false;
    bool front = false;
    for (std::size_t k = 0; k < count; ++k) {
        sides[k] = plane.Classify(corners[k].position);
        behind = behind || sides[k] < 0;
        front = front || sides[k] > 0;
    }
    // Tested before the front check, so a polygon lying wholly in the plane, with every side 0, is
    // kept rather than dropped.
    if (!behind)
        return count;
    if (!front)
        return 0;
    // Built apart from the input, because an edge still reads corners that writing in place would
    // have overwritten.
    std::array<ClipCorner, ScratchMesh::MaxPolygonCorners> clipped;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t next = (k + 1) % count;
        const ClipCorner& a = corners[k];
        const ClipCorner& b = corners[next];
        if (sides[k] >= 0 && kept < clipped.size())
            clipped[kept++] = a;
        // Only a strict change of sign makes a new corner. Sides +, +, - give four corners: two
        // kept and two crossings. Sides +, 0, - give three, as the corner on the plane is kept
        // once and not doubled by a crossing.
        if (((sides[k] > 0 && sides[next] < 0) || (sides[k] < 0 && sides[next] > 0)) && kept < clipped.size()) {
            ClipCorner& c = clipped[kept++];
            // Intersect writes the crossing point into the new corner and returns its fraction
            // from a to b, which then blends the other attributes.
            const float t = plane.Intersect(a.position, b.position, c.position);
            c.texCoord = Lerp(a.texCoord, b.texCoord, t);
            c.colour = Lerp(a.colour, b.colour, t);
        }
    }
    corners = clipped;
    return kept;
}

// Each call on a thread returns the same object, so its contents last only until that thread's
// next Fill.
ScratchMesh& DrawingScratch()
{
    // Drawing runs on the render thread; one scratch mesh per thread keeps any other safe.
    thread_local ScratchMesh scratch;
    return scratch;
}

void DrawSoftware(const TriMesh& mesh, Renderer& renderer, const CornerColours& colours)
{
    ScratchMesh& scratch = DrawingScratch();
    scratch.Fill(mesh, renderer.GetMatrix());
    // Only the leading planes of the clip volume are used. The count must not exceed their number,
    // and 0 selects the unclipped path below.
    const auto planes = std::span(ScratchMesh::ClipVolume()).first(static_cast<std::size_t>(SoftwareClipPlaneCount()));

    const Texture* bound = nullptr;
    // A null bound can also mean that texture 0 was bound for an untextured triangle. This flag
    // tells the two apart, so a first triangle without a texture still binds 0.
    bool anyBound = false;
    for (std::size_t i = 0; i < scratch.triangles.size(); ++i) {
        const Triangle& t = scratch.triangles[i];
        if (!anyBound || t.texture != bound) {
            if (t.texture)
                t.texture->Bind(renderer);
            else
                renderer.BindTexture(0);
            bound = t.texture;
            anyBound = true;
        }
        // The index comes from the scratch triangles but the colours belong to the mesh, so this
        // relies on both listing their triangles in the same order.
        const Vertex3* colour = colours.Of(i);
        std::array<const Vertex3*, 3> texCoords{&NoTexCoord3, &NoTexCoord3, &NoTexCoord3};
        if (t.Textured()) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::int32_t index = t.textureVertices[k];
                if (index >= 0 && static_cast<std::size_t>(index) < scratch.textureVertices.size())
                    texCoords[k] = &scratch.textureVertices[static_cast<std::size_t>(index)];
            }
        }

        if (planes.empty()) {
            const Triangle4Ref corners{{&scratch.vertices[static_cast<std::size_t>(t.vertices[0])],
                                        &scratch.vertices[static_cast<std::size_t>(t.vertices[1])],
                                        &scratch.vertices[static_cast<std::size_t>(t.vertices[2])]}};
            const ColorRef cornerColours{{&colour[0], &colour[1], &colour[2]}};
            if (t.texture) {
                const TexCoord3Ref uvw{{texCoords[0], texCoords[1], texCoords[2]}};
                renderer.DrawColoredTexturedTriangle4(corners, uvw, cornerColours, 0);
            } else {
                renderer.DrawColoredTriangle4(corners, cornerColours, 0);
            }
            continue;
        }

        // Each plane clips what the previous one left, and the triangle may grow into a larger
        // polygon on the way. Once the count is 0, further planes leave it at 0.
        std::array<ClipCorner, ScratchMesh::MaxPolygonCorners> polygon;
        for (std::size_t k = 0; k < 3; ++k)
            polygon[k] = {scratch.vertices[static_cast<std::size_t>(t.vertices[k])], *texCoords[k], colour[k]};
        std::size_t count = 3;
        for (const Plane& plane : planes)
            count = ClipPolygon(polygon, count, plane);
        if (count < 3)
            continue;
        // The renderer takes each attribute as an array of its own, so the corners are split up
        // again.
        std::array<Vertex4, ScratchMesh::MaxPolygonCorners> positions;
        std::array<Vertex3, ScratchMesh::MaxPolygonCorners> uvw;
        std::array<Vertex3, ScratchMesh::MaxPolygonCorners> cornerColours;
        for (std::size_t k = 0; k < count; ++k) {
            positions[k] = polygon[k].position;
            uvw[k] = polygon[k].texCoord;
            cornerColours[k] = polygon[k].colour;
        }
        if (t.texture) {
            renderer.DrawColoredTexturedPolygon4(std::span(positions.data(), count), std::span(uvw.data(), count),
                                                 std::span(cornerColours.data(), count));
        } else {
            renderer.SetColor(t.material);
            renderer.DrawColoredPolygon4(std::span(positions.data(), count), std::span(cornerColours.data(), count));
        }
    }
}

} // namespace

// Sets the fog state, may cull by bounding box, then draws by the software or the batched path.
// Fog comes first, so even a culled mesh can change it.
void TriMesh::Draw(Renderer& renderer, ColorBufferBase* colours)
{
    const GraphicsPreferences& graphics = renderer.App().Prefs().graphics;
    if (graphics.fog) {
        // A box 2500 wide keeps its fog and one 3000 wide loses it. A full box counts as wide, an
        // empty one does not.
        const bool wide = !box.empty && (box.full || box.max.x - box.min.x > FogWidthLimit);
        if (renderer.GetFog() != !wide)
            renderer.SetFog(!wide);
    }
    // Only meshes with more vertices than the cutoff are tested; a negative class for the box's
    // corners under the current matrix skips the mesh.
    if (graphics.bboxCull && VertexCount() > graphics.bboxCutoff) {
        if (BoxCorners(box, renderer.GetMatrix()).Classify() < 0)
            return;
    }
    const CornerColours cornerColours(*this, colours);
    if (renderer.UsesSoftwareTransform()) {
        DrawSoftware(*this, renderer, cornerColours);
        return;
    }
    MeshPainter(*this, renderer, cornerColours).DrawAll();
}

// Draws the lightmapped triangles with their lightmap as the only texture, using the lightmap
// coordinates in place of the usual ones. Blending is left as the caller set it.
void TriMesh::DrawLightmapPass(Renderer& renderer)
{
    renderer.SetColor(White);
    Run run;
    std::size_t i = 0;
    while (i < triangles.size()) {
        // Triangles without a lightmap form runs too, and these are stepped over whole.
        const std::size_t length =
            RunLength(triangles, i, [](const Triangle& a, const Triangle& b) { return a.lightmap == b.lightmap; });
        if (Lightmap* lightmap = triangles[i].lightmap) {
            // Only the corners and lightmap coordinates are filled, as the call below reads
            // nothing else of the run.
            run.count = length;
            for (std::size_t k = 0; k < length; ++k) {
                run.corners[k] = CornersOf(*this, triangles[i + k]);
                run.lightmapCoords[k] = LightmapCoordsOf(triangles[i + k]);
            }
            lightmap->Bind(renderer);
            renderer.DrawTexturedTriangles(run.Corners(), run.LightmapCoords());
        }
        i += length;
    }
}

// Draws each triangle that has a shadow texture by itself, with its ordinary texture coordinates.
// No colour is set here, so the renderer's current one stays in force.
void TriMesh::Prepare(Renderer& renderer)
{
    for (const Triangle& t : triangles) {
        if (!t.shadowTexture)
            continue;
        t.shadowTexture->Bind(renderer);
        const TriangleRef corners = CornersOf(*this, t);
        const TexCoordRef texCoords = TexCoordsOf(*this, t);
        renderer.DrawTexturedTriangles(std::span(&corners, 1), std::span(&texCoords, 1));
    }
}
