/*
 * Reads, copies, writes and queries a triangle mesh. Reading checks counts and indexes before the
 * planes are computed from them. A hit query first tries the box, then gathers candidate triangles
 * from a tree built on first use (or takes them all), and tests each one against its plane and
 * then in a two-axis projection. Planes, box and tree are derived from the vertices: after
 * vertices move, ComputePlanes and RecomputeBox must run before the next query, and both drop the
 * tree.
 */
#include "world/TriMesh.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/Plane.h"
#include "core/TextFormat.h"
#include "render/Lightmap.h"
#include "world/BlockChecks.h"
#include "world/ResourceList.h"
#include "world/TriangleTree.h"

#include <cmath>
#include <ostream>

// The reading constructor adds to these; the other constructors and the destructor leave them
// alone.
std::atomic<std::int64_t> TriMesh::totalVertices{0};
std::atomic<std::int64_t> TriMesh::totalTriangles{0};

namespace {

// Limits for the weights in p = v0 + alpha * (v1 - v0) + beta * (v2 - v0). Alpha needs no upper
// limit of its own, since the limits on beta and on the sum give it one.
struct InsideBounds {
    float betaLow;
    float betaHigh;
    float alphaLow;
    float sumHigh;
};

constexpr InsideBounds RayBounds{0.0f, 1.0f, 0.0f, 1.0f};
// Slightly wider than the triangle, so a crossing that rounding puts just outside an edge shared
// by two triangles is not lost between them.
constexpr InsideBounds SegmentBounds{-GeomEpsilon, 1.0f + GeomEpsilon, -GeomEpsilon, 1.0f + GeomEpsilon};

// Whether point p of the triangle's plane lies inside it, judged on the two projection axes.
bool InsideTriangle(const Triangle& triangle, const std::vector<Vertex3>& vertices, const Vertex3& p,
                    const InsideBounds& bounds)
{
    const std::int32_t s = triangle.axes[0];
    const std::int32_t t = triangle.axes[1];
    const Vertex3& v0 = vertices[static_cast<std::size_t>(triangle.vertices[0])];
    const Vertex3& v1 = vertices[static_cast<std::size_t>(triangle.vertices[1])];
    const Vertex3& v2 = vertices[static_cast<std::size_t>(triangle.vertices[2])];
    const float e1s = Axis(v1, s) - Axis(v0, s);
    const float e1t = Axis(v1, t) - Axis(v0, t);
    const float e2s = Axis(v2, s) - Axis(v0, s);
    const float e2t = Axis(v2, t) - Axis(v0, t);
    const float ws = Axis(p, s) - Axis(v0, s);
    const float wt = Axis(p, t) - Axis(v0, t);
    float alpha;
    float beta;
    // The other branch divides by e1s. When that is about zero, the s equation holds beta alone
    // and is solved first.
    if (std::fabs(e1s) < GeomEpsilon) {
        beta = ws / e2s;
        // Written as a negated test so that a NaN from a triangle without area is refused too.
        if (!(beta >= bounds.betaLow && beta <= bounds.betaHigh))
            return false;
        alpha = (wt - e2t * beta) / e1t;
    } else {
        // Both equations solved for beta. With corners (0,0), (4,0), (0,4) and p (1,2), beta is (4
        // * 2 - 0 * 1) / (4 * 4 - 0 * 0) = 0.5 and alpha is (1 - 0 * 0.5) / 4 = 0.25; the sum 0.75
        // lies inside.
        beta = (e1s * wt - e1t * ws) / (e1s * e2t - e1t * e2s);
        if (!(beta >= bounds.betaLow && beta <= bounds.betaHigh))
            return false;
        alpha = (ws - e2s * beta) / e1s;
    }
    return alpha >= bounds.alphaLow && alpha + beta <= bounds.sumHigh;
}

void PrintVertex2(std::ostream& out, const Vertex2& v)
{
    out.put('(');
    PrintFloat(out, v.x);
    out.put(',');
    PrintFloat(out, v.y);
    out.put(')');
}

} // namespace

// ---- Triangle ----

void Triangle::ComputePlane(const std::vector<Vertex3>& meshVertices)
{
    const Vertex3& v0 = meshVertices[static_cast<std::size_t>(vertices[0])];
    const Vertex3& v1 = meshVertices[static_cast<std::size_t>(vertices[1])];
    const Vertex3& v2 = meshVertices[static_cast<std::size_t>(vertices[2])];
    normal = TriangleNormal(v0, v1, v2);
    // Chosen so that normal.Dot(p) + distance is 0 for points of the plane; the hit tests solve
    // that equation.
    distance = -normal.Dot(v0);
    const float ax = std::fabs(normal.x);
    const float ay = std::fabs(normal.y);
    const float az = std::fabs(normal.z);
    const float largest = std::fmax(ax, std::fmax(ay, az));
    // Drops the axis the normal leans along most, which leaves the projection with the largest
    // area. A normal of (0, 0, 1) projects on x and y. Exact comparison works because largest is
    // one of the three values, and ties go to x, then y.
    if (ax == largest)
        axes = {1, 2};
    else if (ay == largest)
        axes = {0, 2};
    else
        axes = {0, 1};
}

// ---- TriMesh ----

TriMesh::TriMesh(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount)
{
    // A negative count cast to size_t would ask resize for an enormous array.
    if (vertexCount < 0 || textureVertexCount < 0 || triangleCount < 0)
        throw KivError(
            FormatText("TriMesh: negative counts %d, %d, %d", vertexCount, textureVertexCount, triangleCount));
    vertices.resize(static_cast<std::size_t>(vertexCount));
    textureVertices.resize(static_cast<std::size_t>(textureVertexCount));
    triangles.resize(static_cast<std::size_t>(triangleCount));
}

TriMesh::TriMesh(BlockReader& reader, std::int32_t version)
{
    const std::int32_t vertexCount = reader.ReadInt32();
    const std::int32_t textureVertexCount = reader.ReadInt32();
    const std::int32_t triangleCount = reader.ReadInt32();
    // Measured once, after the three counts. Each check then subtracts the arrays that come
    // before: 100 vertices and 50 texture vertices take 1200 + 400 bytes, which leaves 1600 fewer
    // for triangles. The products are 64-bit so that a large count cannot overflow, and the checks
    // come before any array is sized from a count.
    const std::int64_t left = BytesLeft(reader);
    CheckCount(reader, vertexCount, 12, left, "mesh vertex count");
    CheckCount(reader, textureVertexCount, 8, left - std::int64_t{12} * vertexCount, "mesh texture-vertex count");
    CheckCount(reader, triangleCount, TriangleRecordSize(version),
               left - std::int64_t{12} * vertexCount - std::int64_t{8} * textureVertexCount, "mesh triangle count");

    vertices.resize(static_cast<std::size_t>(vertexCount));
    for (Vertex3& v : vertices) {
        v = reader.ReadPoint("mesh vertex");
        box.Extend(v);
    }
    textureVertices.resize(static_cast<std::size_t>(textureVertexCount));
    for (Vertex2& v : textureVertices)
        v = reader.ReadVertex2();

    const std::string& name = reader.Stream().Name();
    triangles.resize(static_cast<std::size_t>(triangleCount));
    for (std::int32_t i = 0; i < triangleCount; ++i) {
        Triangle& triangle = triangles[static_cast<std::size_t>(i)];
        for (std::int32_t& index : triangle.vertices)
            index = reader.ReadInt32();
        for (std::int32_t& index : triangle.textureVertices)
            index = reader.ReadInt32();
        triangle.textureNumber = reader.ReadInt32();
        triangle.material = reader.ReadVertex3();
        // Version 1 records end at the material, so their triangles keep the default lightmap
        // fields.
        if (version > 1) {
            triangle.lightmapNumber = reader.ReadInt32();
            for (Vertex2& uv : triangle.lightmapCoords)
                uv = reader.ReadVertex2();
        }
        // Planes are computed from these at once, so they are checked before anything uses them.
        for (std::int32_t index : triangle.vertices) {
            if (index < 0 || index >= vertexCount)
                throw KivError(
                    FormatText("%s: mesh triangle %d uses vertex %d of %d", name.c_str(), i, index, vertexCount));
        }
        // Untextured triangles may index an empty texture-vertex array: nothing reads them.
        if (triangle.Textured()) {
            for (std::int32_t index : triangle.textureVertices) {
                if (index < 0 || index >= textureVertexCount)
                    throw KivError(FormatText("%s: mesh triangle %d uses texture vertex %d of %d", name.c_str(), i,
                                              index, textureVertexCount));
            }
        }
    }

    ComputePlanes();
    // Needs the planes just computed. A mesh of 100 triangles gets no vertex normals here, one of
    // 101 does.
    if (triangleCount > 100)
        ComputeVertexNormals();
    // Reached after the checks above, so a refused mesh is not counted.
    totalVertices += vertexCount;
    totalTriangles += triangleCount;
}

// The copy starts without a tree and builds its own when first asked; only the enabling flag is
// carried over. Lightmap pointers are copied as they stand, so ReleaseLightmaps on one mesh does
// not clear the other's.
TriMesh::TriMesh(const TriMesh& other)
    : Drawable(other), vertices(other.vertices), textureVertices(other.textureVertices),
      vertexNormals(other.vertexNormals), treeEnabled_(other.treeEnabled_.load())
{
    // A copied triangle takes what the record and the bindings hold but the lightmap
    // coordinates; its plane is recomputed below, and only scratch meshes cull.
    triangles.reserve(other.triangles.size());
    for (const Triangle& from : other.triangles) {
        Triangle& t = triangles.emplace_back();
        t.vertices = from.vertices;
        t.textureVertices = from.textureVertices;
        t.textureNumber = from.textureNumber;
        t.texture = from.texture;
        t.shadowTexture = from.shadowTexture;
        t.material = from.material;
        t.vertexColours = from.vertexColours;
        t.lightmapNumber = from.lightmapNumber;
        t.lightmap = from.lightmap;
    }
    // A source whose planes are not valid gives a copy in the same state; ComputeVertexNormals
    // computes them if needed.
    if (other.planesValid)
        ComputePlanes();
}

TriMesh::~TriMesh() = default;

void TriMesh::Dump(std::ostream& out) const
{
    out << "TriMesh: \n verts: \n";
    for (std::size_t i = 0; i < vertices.size(); ++i)
        out << ' ' << i << ": " << vertices[i] << '\n';
    out << " texture verts: \n";
    for (std::size_t i = 0; i < textureVertices.size(); ++i) {
        out << ' ' << i << ": ";
        PrintVertex2(out, textureVertices[i]);
        out << '\n';
    }
    out << " triangles:\n";
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        out << ' ' << i << ": " << t.vertices[0] << ' ' << t.vertices[1] << ' ' << t.vertices[2] << ".\n";
    }
    out << '\n';
}

void TriMesh::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    // The layout is version 2 even for a mesh read from version 1, and its field order must match
    // the reading constructor. Planes, box and vertex normals are left out because reading derives
    // them again.
    WriteBlockHeader(writer, TypeId(), 2);
    writer.WriteInt32(VertexCount());
    writer.WriteInt32(TextureVertexCount());
    writer.WriteInt32(TriangleCount());
    for (const Vertex3& v : vertices)
        writer.WriteVertex3(v);
    for (const Vertex2& v : textureVertices)
        writer.WriteVertex2(v);
    for (const Triangle& t : triangles) {
        for (std::int32_t index : t.vertices)
            writer.WriteInt32(index);
        for (std::int32_t index : t.textureVertices)
            writer.WriteInt32(index);
        writer.WriteInt32(t.textureNumber);
        writer.WriteVertex3(t.material);
        writer.WriteInt32(t.lightmapNumber);
        for (const Vertex2& uv : t.lightmapCoords)
            writer.WriteVertex2(uv);
    }
}

void TriMesh::ComputePlanes()
{
    // The tree was built from the old vertices and triangles, so it goes before anything is
    // derived anew.
    DropTree();
    for (Triangle& t : triangles)
        t.ComputePlane(vertices);
    planesValid = true;
}

void TriMesh::ComputeVertexNormals()
{
    if (!planesValid)
        ComputePlanes();
    vertexNormals.assign(vertices.size(), Vertex3{});
    // Adds each triangle's normal to its three corners, so a shared vertex gathers a sum. Normals
    // (1,0,0) and (0,1,0) sum to (1,1,0), which the last loop scales to about (0.71, 0.71, 0).
    for (const Triangle& t : triangles) {
        for (std::int32_t index : t.vertices)
            vertexNormals[static_cast<std::size_t>(index)] += t.normal;
    }
    for (Vertex3& n : vertexNormals)
        n = n / std::sqrt(n.LengthSquared());
}

void TriMesh::RecomputeBox()
{
    DropTree();
    // Starts from a fresh box because Extend cannot shrink one; the old extent would otherwise
    // remain after vertices move inwards.
    box = BBox();
    for (const Vertex3& v : vertices)
        box.Extend(v);
}

void TriMesh::CheckResourceNumbers(std::int32_t textureCount, std::int32_t lightmapCount,
                                   const std::string& fileName) const
{
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        // With 4 textures the numbers 0 to 3 pass. Negative numbers pass as well; ApplyLightmaps
        // takes a negative lightmap number as no lightmap.
        if (t.textureNumber >= textureCount)
            throw KivError(FormatText("%s: mesh triangle %zu uses texture %d of %d", fileName.c_str(), i,
                                      t.textureNumber, textureCount));
        if (t.lightmapNumber >= lightmapCount)
            throw KivError(FormatText("%s: mesh triangle %zu uses lightmap %d of %d", fileName.c_str(), i,
                                      t.lightmapNumber, lightmapCount));
    }
}

bool TriMesh::RayHitsTriangle(std::int32_t index, const Ray& ray) const
{
    const Triangle& t = triangles[static_cast<std::size_t>(index)];
    const float facing = t.normal.Dot(ray.direction);
    // A ray nearly parallel to the plane counts as a miss, which also keeps the division below
    // away from zero.
    if (std::fabs(facing) < GeomEpsilon)
        return false;
    // For the plane z = 5 (normal (0,0,1), distance -5), origin (0,0,0) and direction (0,0,2),
    // facing is 2 and along is 5 / 2 = 2.5, the point (0,0,5). A negative value lies behind the
    // origin.
    const float along = -(t.normal.Dot(ray.origin) + t.distance) / facing;
    if (along < 0.0f)
        return false;
    return InsideTriangle(t, vertices, ray.origin + ray.direction * along, RayBounds);
}

bool TriMesh::SegmentHitsTriangle(std::int32_t index, const Vertex3& start, const Vertex3& end, Vertex3* hit) const
{
    const Triangle& t = triangles[static_cast<std::size_t>(index)];
    const Vertex3 d = end - start;
    const float facing = t.normal.Dot(d);
    if (std::fabs(facing) < GeomEpsilon)
        return false;
    const float along = -(t.normal.Dot(start) + t.distance) / facing;
    // Along is a fraction of the segment, 0 at start and 1 at end. A caller that wants the point
    // gets hits at the very start but not at the end. Without one, both ends are trimmed by
    // GeomEpsilon, so a segment that only touches the triangle with an end is not blocked by it.
    if (hit) {
        if (!(along >= 0.0f && along < 1.0f))
            return false;
    } else if (!(along >= GeomEpsilon && along < 1.0f - GeomEpsilon)) {
        return false;
    }
    const Vertex3 crossing = start + d * along;
    // Written before the inside test, so the point means something only when the result is true.
    if (hit)
        *hit = crossing;
    return InsideTriangle(t, vertices, crossing, SegmentBounds);
}

const TriangleTree* TriMesh::Tree() const
{
    // A mesh that moves its vertices would leave the tree behind.
    if (!treeEnabled_ || TriangleCount() < MinTreeTriangles || !IsStaticGeometry())
        return nullptr;
    // The acquire pairs with the release below: a thread that sees the pointer also sees the
    // finished tree, without taking the lock.
    if (const TriangleTree* built = builtTree_.load(std::memory_order_acquire))
        return built;
    const std::lock_guard<std::mutex> lock(treeMutex_);
    // Looked at again under the lock, as another thread may have built the tree while this one
    // waited.
    if (!tree_) {
        tree_ = std::make_unique<const TriangleTree>(vertices, triangles);
        builtTree_.store(tree_.get(), std::memory_order_release);
    }
    return tree_.get();
}

void TriMesh::DropTree()
{
    const std::lock_guard<std::mutex> lock(treeMutex_);
    // Cleared before the tree is deleted, so the lock-free path stops handing it out. A query
    // already walking the tree is not held off by this lock, so the mesh must not be changed while
    // another thread queries it.
    builtTree_.store(nullptr, std::memory_order_release);
    tree_.reset();
}

void TriMesh::FindInBox(const BBox& query, TriangleCandidates& found) const
{
    if (const TriangleTree* tree = Tree()) {
        tree->FindInBox(query, found);
        // The box search sorts its candidates; the segment and ray searches pass them on in the
        // order the tree gives.
        found.Sort();
    } else {
        found.SetAll(TriangleCount());
    }
}

void TriMesh::FindAlongSegment(const Vertex3& start, const Vertex3& end, TriangleCandidates& found) const
{
    // Candidates are only possible hits, so the caller still tests each one. Without a tree they
    // are simply the whole mesh.
    if (const TriangleTree* tree = Tree())
        tree->FindAlongSegment(start, end, found);
    else
        found.SetAll(TriangleCount());
}

void TriMesh::FindAlongRay(const Ray& ray, TriangleCandidates& found) const
{
    if (const TriangleTree* tree = Tree())
        tree->FindAlongRay(ray.origin, ray.direction, found);
    else
        found.SetAll(TriangleCount());
}

bool TriMesh::RayHitsAny(float, const Ray& ray)
{
    // A ray that misses the box is refused before any candidates are gathered.
    if (!box.RayHits(ray.origin, ray.direction))
        return false;
    TriangleCandidates found;
    FindAlongRay(ray, found);
    for (std::size_t k = 0; k < found.Size(); ++k) {
        if (RayHitsTriangle(found[k], ray))
            return true;
    }
    return false;
}

bool TriMesh::SegmentHitsAny(float, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    // Start and end are const here, so the box test leaves them alone and the fractions computed
    // later refer to the whole segment.
    if (!box.ClipSegment(start, end))
        return false;
    TriangleCandidates found;
    FindAlongSegment(start, end, found);
    Vertex3 point;
    for (std::size_t k = 0; k < found.Size(); ++k) {
        const std::int32_t index = found[k];
        // Stops at the first hit found, which need not be the nearest. Whether hit is null also
        // selects the end rule in SegmentHitsTriangle: a crossing exactly at start counts with hit
        // given, and not without.
        if (SegmentHitsTriangle(index, start, end, hit ? &point : nullptr)) {
            if (hit)
                *hit = SegmentHit{point, this, index};
            return true;
        }
    }
    return false;
}

bool TriMesh::SegmentNearestHit(float, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    if (!box.ClipSegment(start, end))
        return false;
    TriangleCandidates found;
    FindAlongSegment(start, end, found);
    float best = NoHitDistance;
    SegmentHit nearest;
    Vertex3 point;
    for (std::size_t k = 0; k < found.Size(); ++k) {
        const std::int32_t index = found[k];
        // The point is requested even when hit is null, so the start of the segment counts here in
        // both cases.
        if (!SegmentHitsTriangle(index, start, end, &point))
            continue;
        // Squared lengths order hits as distances do, without a root: hits 2 and 3 away compare as
        // 4 and 9. Of equal hits the first found stays.
        const float distance = (point - start).LengthSquared();
        if (distance < best) {
            best = distance;
            nearest = SegmentHit{point, this, index};
        }
    }
    if (!(best < NoHitDistance))
        return false;
    if (hit)
        *hit = nearest;
    return true;
}

void TriMesh::ApplyTextures(const TextureNameList& textures)
{
    // A number beyond the list binds nothing; CheckResourceNumbers refuses it at loading.
    for (Triangle& t : triangles) {
        // An untextured triangle keeps the texture binding it had, unlike ApplyLightmaps, which
        // resets each triangle first.
        if (t.Textured())
            t.texture = textures.GetTexture(t.textureNumber);
    }
}

void TriMesh::ApplyLightmaps(const ObjectList& lightmaps)
{
    const auto& elements = lightmaps.Elements();
    for (Triangle& t : triangles) {
        // Cleared first, so a number outside the list leaves no old pointer behind. An element
        // that is not a Lightmap gives null through the cast.
        t.lightmap = nullptr;
        if (t.lightmapNumber < 0 || static_cast<std::size_t>(t.lightmapNumber) >= elements.size())
            continue;
        t.lightmap = dynamic_cast<Lightmap*>(elements[static_cast<std::size_t>(t.lightmapNumber)].get());
    }
}

void TriMesh::ReleaseLightmaps()
{
    // The pointers do not own the lightmaps, so this must run before the list deletes them.
    for (Triangle& t : triangles)
        t.lightmap = nullptr;
}

std::int32_t TriMesh::ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                                  std::int32_t& faceGroups) const
{
    ++faceGroups;
    // Moves the indexes past the vertices exported before: with indexBase 8, triangle 0, 1, 2
    // becomes 8, 9, 10, and a mesh of 4 vertices leaves the base at 12. Each face also points into
    // this mesh's triangle array and is valid only while that array stays unchanged.
    for (const Triangle& t : triangles)
        faces.push_back({&t, {t.vertices[0] + indexBase, t.vertices[1] + indexBase, t.vertices[2] + indexBase}});
    indexBase += VertexCount();
    return TriangleCount();
}

std::int32_t TriMesh::CopyVertices(std::vector<Vertex3>& out) const
{
    // Appends in mesh order. Meshes must be visited here in the same order as in ExportFaces, or
    // the shifted indexes name the wrong vertices.
    out.insert(out.end(), vertices.begin(), vertices.end());
    return VertexCount();
}
