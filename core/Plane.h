#pragma once
// Rays, planes and the intersection tests the collision, clipping and portal code are built on.
// All tolerances are GeomEpsilon.
#include <cstdint>
#include <iosfwd>

#include "core/Vertex3.h"

// A point with a unit direction. Also the point-and-normal form of a plane: the points p with
// dot(p - origin, direction) = 0, the positive side being the one the normal points to.
struct Ray {
    Vertex3 origin;
    Vertex3 direction;
    int32_t kind = 0;

    Ray() = default;
    // A zero direction is kept as it is.
    Ray(const Vertex3& origin_, const Vertex3& direction_);
    // The plane through three points; the winding gives the normal (see TriangleNormal).
    Ray(const Vertex3& a, const Vertex3& b, const Vertex3& c);

    // Inline: the clipper asks this for every corner against every plane.
    float SignedDistance(const Vertex3& p) const { return (p - origin).Dot(direction); }
    // +1 in front, -1 behind, 0 within GeomEpsilon of the plane.
    int Side(const Vertex3& p) const
    {
        const float distance = SignedDistance(p);
        return distance > GeomEpsilon ? 1 : (distance < -GeomEpsilon ? -1 : 0);
    }

    // This as a plane, line as a line: 0 when they are parallel (out untouched), else out is the
    // meeting point and the result is +1 when it lies ahead of the line's origin, -1 behind it.
    int IntersectLine(const Ray& line, Vertex3& out) const;
    // The same with the roles turned round: this as the line, plane as the plane.
    int IntersectPlane(const Ray& plane, Vertex3& out) const;

    // The nearest point of the half-line to p; the origin for points behind it.
    Vertex3 ClosestPoint(const Vertex3& p) const;
    // The foot of the perpendicular from p on this plane; p itself for a plane without a normal.
    Vertex3 ProjectOntoPlane(const Vertex3& p) const;

    // This as a plane: whether segment a-b touches or crosses it. out is a when a lies on the
    // plane, else b when b does, else the crossing point.
    bool SegmentCrossing(const Vertex3& a, const Vertex3& b, Vertex3& out) const;

    // Ray against triangle. out receives the point where the ray meets the triangle's plane as
    // soon as that point is ahead, even when it then turns out to lie outside the triangle.
    bool HitTriangle(const Vertex3& c0, const Vertex3& c1, const Vertex3& c2, Vertex3& out) const;
    // The parallelogram spanned by corners 0, 1 and 3 of a four-corner polygon.
    bool HitParallelogram(const Vertex3 (&poly)[4], Vertex3& out) const;

    // Origin, ", ", direction.
    void Print(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const Ray& ray);

// A homogeneous plane a x + b y + c z + d w = 0. Kind 0 is a general plane; kinds 1 to 6 are the
// faces of the clip volume -w <= x <= w, -w <= y <= w, 0 <= z <= w, classified by their own
// expressions rather than by the coefficients.
struct Plane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    int32_t kind = 0;

    // A clip-volume face. Kind 0 throws: a general plane comes from its coefficients instead.
    // Unknown kinds keep (0, 0, 0, 1) and classify every point as on the plane.
    explicit Plane(int32_t kind_);
    explicit Plane(const Vertex4& coefficients);

    static Plane FromPointNormal(const Vertex3& p, const Vertex3& n);
    static Plane FromRay(const Ray& ray);

    // +1 above GeomEpsilon, -1 below -GeomEpsilon, else 0. Kind 5 has no band: only z equal to
    // GeomEpsilon gives 0.
    int Classify(const Vertex4& v) const;
    // Where edge a-b crosses the plane: returns the parameter t along a-b with out the point
    // there, clamped to the ends (0 with out = a before it, 1 with out = b beyond it).
    float Intersect(const Vertex4& a, const Vertex4& b, Vertex4& out) const;

private:
    float SignedValue(const Vertex4& v) const;
};

// normalise((a - b) x (b - c)); a degenerate triangle gives the zero vector.
Vertex3 TriangleNormal(const Vertex3& a, const Vertex3& b, const Vertex3& c);

// Segment a-b against a triangle (or the parallelogram of corners 0, 1 and 3); out as HitTriangle.
bool SegmentHitsTriangle(const Vertex3& a, const Vertex3& b, const Vertex3& c0, const Vertex3& c1, const Vertex3& c2,
                         Vertex3& out);
bool SegmentHitsParallelogram(const Vertex3& a, const Vertex3& b, const Vertex3 (&poly)[4], Vertex3& out);

// Whether two segments in space meet (within GeomEpsilon). out receives the candidate meeting
// point on a0-a1 once the quick range tests have passed.
bool SegmentsIntersect3D(const Vertex3& a0, const Vertex3& a1, const Vertex3& b0, const Vertex3& b1, Vertex3& out);
