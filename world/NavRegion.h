#pragma once
// Walkable floor regions: the floor triangles of a room's meshes merged, wherever two share an
// edge, into areas outlined in plan by vertex rings (an outline, and a ring for every hole). The
// room template builds them once after loading and owns them; its floor queries and the
// navigation net ask them whether a point or a triangle lies on them. Built on one thread, then
// only read.
#include "core/BBox.h"
#include "core/Vertex3.h"
#include "world/Contact.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TriMesh;

// One corner of a ring.
struct NavVertex {
    // The mesh and vertex the corner came from; none for a corner added by position.
    const TriMesh* mesh = nullptr;
    std::int32_t vertexIndex = -1;
    Vertex3 position;
    // Carried with the corner: the triangle it came from, for corners of floor triangles.
    std::int32_t value = 0;
};

// One ring of a region. Edge k runs from corner k to the next one; the last edge closes the ring.
class NavPolygon {
public:
    NavPolygon() = default;
    // The triangle's three corners in index order.
    explicit NavPolygon(const FaceRef& triangle);

    void AppendVertex(const TriMesh& mesh, std::int32_t vertexIndex, std::int32_t value);
    void AppendPoint(const Vertex3& point, std::int32_t value);

    // Even-odd in plan. A point on an edge (within GeomEpsilon in x) is inside, a hole's edges
    // included; elsewhere a hole answers the opposite.
    bool ContainsXY(const Vertex3& point) const;
    // Whether the triangle overlaps the ring in plan. Only the box decides for a triangle without
    // a corner inside it: refused by an outline, accepted by a hole, even when it covers the ring.
    bool ContainsPolygon(const FaceRef& triangle) const;

    // The box from the corners.
    void RecomputeBox();

    std::vector<NavVertex> ring;
    // Of the corners; empty until the first is added.
    BBox box;
    bool hole = false;
};

class NavRegion {
public:
    // One ring from the triangle, no neighbours, the triangle's box.
    explicit NavRegion(const FaceRef& triangle);

    NavRegion(const NavRegion&) = delete;
    NavRegion& operator=(const NavRegion&) = delete;

    // Every ring accepts the point; false for a region without rings.
    bool ContainsPoint(const Vertex3& point) const;
    // Every ring accepts the triangle; false for a region without rings.
    bool ContainsPolygon(const FaceRef& triangle) const;
    // The height of the first of the region's triangles that lies under the point in plan; none
    // outside the box or off every triangle.
    std::optional<float> HoldsPoint(const Vertex3& point) const;

    // Absorbs other when a ring of each shares an edge (the same two positions, exactly, in
    // opposite directions) and neither lists the other as lying over or under it. Edges left
    // inside the region afterwards are removed, which may open or close holes. other is left
    // without rings; the caller deletes it and points the regions that list it at this one. Both
    // regions' rings must be as the constructor and earlier merges left them.
    bool TryMerge(NavRegion& other);

    // Notes a region that lies over or under this one.
    void AddNeighbour(NavRegion* region);
    bool HasNeighbour(const NavRegion* region) const;
    // Removes old from the neighbours, then adds replacement unless it is there already.
    void ReplaceNeighbour(const NavRegion* old, NavRegion* replacement);

    std::vector<NavPolygon> polygons;
    // The floor triangles of the region, sorted, no duplicates.
    std::vector<FaceRef> triangles;
    // Regions over or under this one, sorted by identity, no duplicates; not owned.
    std::vector<NavRegion*> neighbours;
    BBox box;

private:
    class MergedEdges;
    // Two edges, (ring, edge) each, that run between the same two positions in opposite directions.
    struct EdgePair {
        std::size_t ring0;
        std::size_t edge0;
        std::size_t ring;
        std::size_t edge;
    };

    // The pair that a scan of the rings in order meets first: its second edge is the first one
    // whose opposite came before it. With merged given, only the edges that it touches are looked
    // at.
    std::optional<EdgePair> FindInnerEdge(const MergedEdges* merged) const;
    // Removes the first pair of opposite edges inside the region; false when there is none.
    bool RemoveInnerEdge(const MergedEdges* merged);
    // Drops rings that enclose nothing and marks as holes those that wind against the outlines.
    void SettleRings();

    // +1 when outlines run counter-clockwise in plan (faces looking up), -1 otherwise.
    double winding_ = 1.0;
    // No pair of opposite edges inside: true from the first triangle on unless it is degenerate,
    // and after every merge. The rings are edited only by TryMerge.
    bool settled_ = false;
};
