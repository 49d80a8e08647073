/*
 * Computes where lines, segments and planes meet, and on which side of a plane a point lies. Ray
 * serves both as a half-line and as a plane in point-and-normal form, while Plane works on
 * homogeneous points for clipping. The triangle and parallelogram tests for rays and segments
 * share HitFace, which finds the point on the face's plane and passes it to InsideFace for the
 * bounds. Near-zero denominators are compared with GeomEpsilon before dividing in the
 * line-against-plane routines.
 */
#include "core/Plane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "core/KivError.h"

namespace {

// Which corners bound the face: a triangle, or the parallelogram spanned by two edges.
enum class FaceShape { Triangle, Parallelogram };

// Whether p, a point of the face's plane, lies on the face. The face is projected onto the
// coordinate plane that drops the normal's largest axis by magnitude, the best-conditioned of the
// three: comparing signed components would pick a plane in which a face looking down an
// axis collapses to a line, so such faces could never be hit.
bool InsideFace(const Vertex3& p, const Vertex3& c0, const Vertex3& c1, const Vertex3& c2, const Vertex3& n,
                FaceShape shape)
{
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    const int drop = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    auto project = [drop](const Vertex3& v) {
        switch (drop) {
        case 0:
            return Vertex2(v.y, v.z);
        case 1:
            return Vertex2(v.x, v.z);
        default:
            return Vertex2(v.x, v.y);
        }
    };
    // The offset w is solved as u * e1 + v * e2 by Cramer's rule, so u and v tell how far the
    // point lies along each edge from c0.
    const Vertex2 e1 = project(c1 - c0);
    const Vertex2 e2 = project(c2 - c0);
    const Vertex2 w = project(p - c0);
    const float det = e1.x * e2.y - e1.y * e2.x;
    if (det == 0.0f) {
        return false;
    }
    const float u = (w.x * e2.y - w.y * e2.x) / det;
    const float v = (e1.x * w.y - e1.y * w.x) / det;
    // Written as a negated conjunction so that a NaN in u or v, which fails every comparison,
    // counts as outside.
    if (!(u >= 0.0f && v >= 0.0f && u <= 1.0f && v <= 1.0f)) {
        return false;
    }
    // With u = v = 0.75 the point is inside the parallelogram, but the sum 1.5 puts it past the
    // triangle's third edge.
    return shape == FaceShape::Parallelogram || u + v <= 1.0f;
}

// The line origin + t * dir against the face of c0, c1, c2 for 0 <= t <= tMax.
bool HitFace(const Vertex3& origin, const Vertex3& dir, float tMax, const Vertex3& c0, const Vertex3& c1,
             const Vertex3& c2, FaceShape shape, Vertex3& out)
{
    // Corners on one line give a zero normal, so den becomes 0 and the test below reports no hit.
    const Vertex3 n = (c1 - c0).Cross(c2 - c0).Normalized();
    const float den = Dot(n, dir);
    if (std::fabs(den) < GeomEpsilon) {
        return false;
    }
    // t is in units of dir's length: a distance for a Ray's unit direction, a fraction of the edge
    // when dir is a whole segment.
    const float t = -(Dot(n, origin) - Dot(n, c0)) / den;
    if (t < 0.0f || t > tMax) {
        return false;
    }
    out = origin + dir * t;
    return InsideFace(out, c0, c1, c2, n, shape);
}

// No finite t exceeds infinity, so a test with this limit reaches as far as the ray does.
constexpr float NoLimit = std::numeric_limits<float>::infinity();

// det of the 3x3 matrix whose columns are u, v, w.
float Determinant(const Vertex3& u, const Vertex3& v, const Vertex3& w)
{
    return Dot(u, v.Cross(w));
}

// The ends may come in either order, and each is widened by GeomEpsilon to absorb rounding.
bool BetweenEnds(float value, float e0, float e1)
{
    return value >= std::min(e0, e1) - GeomEpsilon && value <= std::max(e0, e1) + GeomEpsilon;
}

} // namespace

Vertex3 Vertex3::LinePlaneIntersect(const Vertex3& end, const Ray& plane) const
{
    // d keeps its full length, so t is 0 at this point and 1 at end. t is not clamped: the result
    // may lie beyond either end. A line parallel to the plane gives back this point.
    const Vertex3 d = end - *this;
    const float den = d.Dot(plane.direction);
    if (std::fabs(den) < GeomEpsilon) {
        return *this;
    }
    const float t = (plane.origin - *this).Dot(plane.direction) / den;
    return *this + d * t;
}

Vertex3 Vertex3::ProjectOntoPlane(const Ray& plane) const
{
    return plane.ProjectOntoPlane(*this);
}

Ray::Ray(const Vertex3& origin_, const Vertex3& direction_) : origin(origin_), direction(direction_.Normalized())
{
}

Ray::Ray(const Vertex3& a, const Vertex3& b, const Vertex3& c) : origin(a), direction(TriangleNormal(a, b, c))
{
}

int Ray::IntersectLine(const Ray& line, Vertex3& out) const
{
    const float den = Dot(line.direction, direction);
    if (std::fabs(den) < GeomEpsilon) {
        return 0;
    }
    // For a plane through the origin with normal (0, 0, 1) and a line from (0, 0, 5) along (0, 0,
    // -1), den is -1 and t is -5 / -1 = 5, a hit ahead.
    const float t = Dot(origin - line.origin, direction) / den;
    out = line.origin + line.direction * t;
    return t >= 0.0f ? 1 : -1;
}

int Ray::IntersectPlane(const Ray& plane, Vertex3& out) const
{
    return plane.IntersectLine(*this, out);
}

Vertex3 Ray::ClosestPoint(const Vertex3& p) const
{
    // With a unit direction the dot product is the distance along the ray to the foot of p's
    // perpendicular.
    const float t = Dot(p - origin, direction);
    return t > 0.0f ? origin + direction * t : origin;
}

Vertex3 Ray::ProjectOntoPlane(const Vertex3& p) const
{
    Vertex3 foot = p;
    // The line runs through p along the normal, so it meets the plane at the foot whichever side p
    // is on, and the sign of the result does not matter. foot starts as p because a zero normal
    // leaves it unwritten.
    IntersectLine(Ray(p, direction), foot);
    return foot;
}

bool Ray::SegmentCrossing(const Vertex3& a, const Vertex3& b, Vertex3& out) const
{
    if (std::fabs(SignedDistance(a)) < GeomEpsilon) {
        out = a;
        return true;
    }
    const int sideB = Side(b);
    if (sideB == 0) {
        out = b;
        return true;
    }
    if (Side(a) == sideB) {
        return false;
    }
    // Signed distances of 3 at a and -1 at b give t = -3 / -4 = 0.75, three quarters of the way to
    // b.
    out = a.LinePlaneIntersect(b, *this);
    return true;
}

bool Ray::HitTriangle(const Vertex3& c0, const Vertex3& c1, const Vertex3& c2, Vertex3& out) const
{
    return HitFace(origin, direction, NoLimit, c0, c1, c2, FaceShape::Triangle, out);
}

bool Ray::HitParallelogram(const Vertex3 (&poly)[4], Vertex3& out) const
{
    // Corners 1 and 3 are the neighbours of corner 0, so their offsets are the two spanning edges.
    // Corner 2 is not read.
    return HitFace(origin, direction, NoLimit, poly[0], poly[1], poly[3], FaceShape::Parallelogram, out);
}

void Ray::Print(std::ostream& out) const
{
    origin.Print(out);
    out << ", ";
    direction.Print(out);
}

std::ostream& operator<<(std::ostream& out, const Ray& ray)
{
    ray.Print(out);
    return out;
}

Plane::Plane(int32_t kind_) : kind(kind_)
{
    // d keeps its default of 1, so kind 1 stands for x + w and kind 2 for w - x.
    switch (kind) {
    case 0:
        throw KivError("Illegal plane value.");
    case 1:
        a = 1.0f;
        break;
    case 2:
        a = -1.0f;
        break;
    case 3:
        b = -1.0f;
        break;
    case 4:
        b = 1.0f;
        break;
    case 5:
        c = 1.0f;
        break;
    // w - z, the face that Classify tests for this kind.
    case 6:
        c = -1.0f;
        break;
    default:
        break;
    }
}

// The coefficients are stored unscaled, so SignedValue is a true distance only for a unit normal
// and w = 1. Kind 0 makes it use them.
Plane::Plane(const Vertex4& coefficients)
    : a(coefficients.x), b(coefficients.y), c(coefficients.z), d(coefficients.w), kind(0)
{
}

Plane Plane::FromPointNormal(const Vertex3& p, const Vertex3& n)
{
    // This d makes p itself evaluate to 0: with p = (0, 0, 5) and n = (0, 0, 1) it is -5, and a
    // point at z = 7 with w = 1 gets 2.
    return Plane(Vertex4(n.x, n.y, n.z, -Dot(p, n)));
}

Plane Plane::FromRay(const Ray& ray)
{
    return FromPointNormal(ray.origin, ray.direction);
}

float Plane::SignedValue(const Vertex4& v) const
{
    switch (kind) {
    case 0:
        return a * v.x + b * v.y + c * v.z + d * v.w;
    case 1:
        return v.w + v.x;
    case 2:
        return v.w - v.x;
    case 3:
        return v.w - v.y;
    case 4:
        return v.w + v.y;
    case 5:
        return v.z;
    case 6:
        return v.w - v.z;
    default:
        return 0.0f;
    }
}

int Plane::Classify(const Vertex4& v) const
{
    const float value = SignedValue(v);
    if (kind == 5) {
        // The near face has no band, as the clipper has always had it.
        return value > GeomEpsilon ? 1 : (value < GeomEpsilon ? -1 : 0);
    }
    if (value > GeomEpsilon) {
        return 1;
    }
    if (value < -GeomEpsilon) {
        return -1;
    }
    return 0;
}

float Plane::Intersect(const Vertex4& a_, const Vertex4& b_, Vertex4& out) const
{
    const float da = SignedValue(a_);
    const float db = SignedValue(b_);
    // Equal values would divide by zero: an edge lying in the plane takes its first end (0/0
    // gave a point of NaNs), any other such edge the end that da / 0 would have chosen.
    float t = 0.0f;
    if (da != db) {
        // Values of 3 and -1 give t = 3 / 4. With equal signs t leaves the range 0 to 1 and the
        // clamps below choose the end nearer the plane: 1 and 3 give -0.5 and thus a_, 3 and 1
        // give 1.5 and thus b_.
        t = da / (da - db);
    } else if (da != 0.0f) {
        // The infinities are not used in arithmetic; they only steer into one of the two clamps.
        t = da > 0.0f ? NoLimit : -NoLimit;
    }
    if (t < 0.0f) {
        out = a_;
        return 0.0f;
    }
    if (t > 1.0f) {
        out = b_;
        return 1.0f;
    }
    const float s = 1.0f - t;
    // w is blended like the other components, so the new point stays on the edge in homogeneous
    // space, before any division by w.
    out = Vertex4(a_.x * s + b_.x * t, a_.y * s + b_.y * t, a_.z * s + b_.z * t, a_.w * s + b_.w * t);
    return t;
}

Vertex3 TriangleNormal(const Vertex3& a, const Vertex3& b, const Vertex3& c)
{
    // Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1); swapping two corners flips the
    // normal.
    return (a - b).Cross(b - c).Normalized();
}

bool SegmentHitsTriangle(const Vertex3& a, const Vertex3& b, const Vertex3& c0, const Vertex3& c1, const Vertex3& c2,
                         Vertex3& out)
{
    // Passing the whole edge as direction makes t = 1 the end b, hence the limit of 1.
    return HitFace(a, b - a, 1.0f, c0, c1, c2, FaceShape::Triangle, out);
}

bool SegmentHitsParallelogram(const Vertex3& a, const Vertex3& b, const Vertex3 (&poly)[4], Vertex3& out)
{
    return HitFace(a, b - a, 1.0f, poly[0], poly[1], poly[3], FaceShape::Parallelogram, out);
}

bool SegmentsIntersect3D(const Vertex3& a0, const Vertex3& a1, const Vertex3& b0, const Vertex3& b1, Vertex3& out)
{
    const Vertex3 dA = (a1 - a0).Normalized();
    const Vertex3 dB = (b1 - b0).Normalized();
    const Vertex3 n = dA.Cross(dB);
    // For unit directions this is the squared sine of the angle between them. Parallel segments,
    // overlapping ones included, and segments of zero length stop here with out untouched.
    const float nn = Dot(n, n);
    if (nn < GeomEpsilon) {
        return false;
    }
    const float Vertex3::*axes[3] = {&Vertex3::x, &Vertex3::y, &Vertex3::z};
    // Segments whose extents are apart on one axis cannot meet, which spares the divisions below.
    for (auto axis : axes) {
        const float aLow = std::min(a0.*axis, a1.*axis) - GeomEpsilon;
        const float aHigh = std::max(a0.*axis, a1.*axis) + GeomEpsilon;
        const float bLow = std::min(b0.*axis, b1.*axis) - GeomEpsilon;
        const float bHigh = std::max(b0.*axis, b1.*axis) + GeomEpsilon;
        if (aLow > bHigh || bLow > aHigh) {
            return false;
        }
    }
    const Vertex3 w = b0 - a0;
    // t and s are the distances along each line to the points where the two lines come closest.
    // For a line from (0, 0, 0) along x and one from (1, -1, 0) along y, both are 1 and both
    // points are (1, 0, 0).
    const float t = Determinant(w, dB, n) / nn;
    const float s = Determinant(w, dA, n) / nn;
    const Vertex3 p = a0 + dA * t;
    out = p;
    for (auto axis : axes) {
        // p comes from the infinite line, so it must also fall within the extents of both
        // segments.
        if (!BetweenEnds(p.*axis, a0.*axis, a1.*axis) || !BetweenEnds(p.*axis, b0.*axis, b1.*axis)) {
            return false;
        }
    }
    const Vertex3 q = b0 + dB * s;
    // Skew lines pass the earlier tests without touching, so the gap between the closest points
    // decides; the squared limit 1e-10 is a distance of 1e-5.
    return (p - q).LengthSquared() < 1e-10f;
}
