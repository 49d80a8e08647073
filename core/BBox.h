#pragma once
// Axis-aligned boxes: BBox in 3-D (object, mesh, room and light bounds, collision filters), BBox2
// in 2-D (screen rectangles, room outlines), BoxCorners for clip-space visibility of a box.
// Besides its corners a box may be empty (contains nothing; the state of a new box) or full
// (contains everything); every operation decides on these flags before it looks at the corners.
#include <array>
#include <iosfwd>

#include "core/Vertex3.h"

struct Matrix44;
struct Plane;

struct BBox {
    Vertex3 min;
    Vertex3 max;
    bool empty = true;
    bool full = false;

    BBox() = default;
    // The box spanned by two corners given in any order.
    BBox(const Vertex3& a, const Vertex3& b);

    // The in-place operations return a copy of the box after the change.
    BBox Extend(const Vertex3& p);
    // Union.
    BBox Extend(const BBox& other);
    BBox Intersect(const BBox& other);

    // Closed tests: touching faces overlap, a point on a face is contained.
    bool Overlaps(const BBox& other) const;
    bool Contains(const Vertex3& p) const;
    bool Contains(const BBox& other) const;
    // 1 x < min.x, 2 x > max.x, 4 y < min.y, 8 y > max.y, 16 z < min.z, 32 z > max.z.
    int Outcode(const Vertex3& p) const;
    Vertex3 ClosestPoint(const Vertex3& p) const;
    // Equal flags, and for a box that is neither empty nor full, exactly equal corners.
    bool Equals(const BBox& other) const;

    // The half-line from origin along direction (no upper bound on its parameter).
    bool RayHits(const Vertex3& origin, const Vertex3& direction) const;
    // Segment p0-p1 against the box. hit gets an end that lies inside (normal then untouched)
    // or the entry point on a face, with normal the face's outward axis. A full box is hit with
    // nothing written.
    bool ClipSegment(const Vertex3& p0, const Vertex3& p1, Vertex3* hit = nullptr, Vertex3* normal = nullptr) const;
    // Whether triangle a, b, c reaches into the box (within GeomEpsilon). Never allocates.
    bool OverlapsTriangle(const Vertex3& a, const Vertex3& b, const Vertex3& c) const;

    // "(full)", "(empty)" or min followed by max, e.g. (0,0,0)(1,2,3).
    void Print(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const BBox& box);

struct BBox2 {
    Vertex2 min;
    Vertex2 max;
    bool empty = true;
    bool full = false;

    BBox2() = default;
    BBox2(const Vertex2& a, const Vertex2& b);

    BBox2 Extend(const Vertex2& p);
    BBox2 Extend(const BBox2& other);
    BBox2 Intersect(const BBox2& other);

    bool Overlaps(const BBox2& other) const;
    bool Contains(const Vertex2& p) const;
    bool Contains(const BBox2& other) const;
    // 1 x < min.x, 2 x > max.x, 4 y < min.y, 8 y > max.y.
    int Outcode(const Vertex2& p) const;
    Vertex2 ClosestPoint(const Vertex2& p) const;
    bool Equals(const BBox2& other) const;

    // Whether segment a-b touches the box (closed).
    bool SegmentHits(const Vertex2& a, const Vertex2& b) const;

    // "(full)", "(empty)" or min followed by max, e.g. (0,0)(1,2).
    void Print(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const BBox2& box);

// The eight corners of a box carried into clip space by a matrix, in the order
// (min.x, min.y, min.z), (max.x, min.y, min.z), (min.x, max.y, min.z), (max.x, max.y, min.z),
// then the same four at max.z.
struct BoxCorners {
    std::array<Vertex4, 8> corners;

    BoxCorners(const BBox& box, const Matrix44& transform);

    // 1 all corners inside the view volume, -1 all outside one clip face, else 0.
    int Classify() const;
    // 1 no corner behind the plane, -1 none in front (and some behind), else 0.
    int ClassifyPlane(const Plane& plane) const;
    // Whether all corners lie outside one face of the volume an OpenGL projection keeps,
    // -w <= x, y, z <= w. Classify's depth runs from 0, which would drop boxes nearer the eye
    // than the middle of the depth range.
    bool OutsideProjectedVolume() const;
};
