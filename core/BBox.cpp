#include "core/BBox.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ostream>

#include "core/Matrix34.h"
#include "core/Plane.h"

namespace {

// The flag rules and per-axis steps are the same in two and three dimensions; they are written
// once over the axes of the corner type.
template <class V> struct Axes;
template <> struct Axes<Vertex2> {
    static constexpr float Vertex2::*list[2] = {&Vertex2::x, &Vertex2::y};
};
template <> struct Axes<Vertex3> {
    static constexpr float Vertex3::*list[3] = {&Vertex3::x, &Vertex3::y, &Vertex3::z};
};

template <class Box, class V> void SetCorners(Box& box, const V& a, const V& b)
{
    for (auto axis : Axes<V>::list) {
        box.min.*axis = std::min(a.*axis, b.*axis);
        box.max.*axis = std::max(a.*axis, b.*axis);
    }
    box.empty = false;
    box.full = false;
}

template <class Box, class V> void ExtendByPoint(Box& box, const V& p)
{
    if (box.full) {
        return;
    }
    if (box.empty) {
        box.min = p;
        box.max = p;
        box.empty = false;
        return;
    }
    for (auto axis : Axes<V>::list) {
        if (p.*axis < box.min.*axis) {
            box.min.*axis = p.*axis;
        } else if (p.*axis > box.max.*axis) {
            box.max.*axis = p.*axis;
        }
    }
}

template <class Box> void ExtendByBox(Box& box, const Box& other)
{
    if (box.full || other.empty) {
        return;
    }
    if (other.full) {
        box.full = true;
        box.empty = false;
        return;
    }
    if (box.empty) {
        box = other;
        return;
    }
    for (auto axis : Axes<decltype(box.min)>::list) {
        box.min.*axis = std::min(box.min.*axis, other.min.*axis);
        box.max.*axis = std::max(box.max.*axis, other.max.*axis);
    }
}

template <class Box> void IntersectWith(Box& box, const Box& other)
{
    if (box.empty || other.full) {
        return;
    }
    if (other.empty) {
        // Nothing is left, whatever this was: a full box emptied is no longer full.
        box.empty = true;
        box.full = false;
        return;
    }
    if (box.full) {
        box = other;
        return;
    }
    for (auto axis : Axes<decltype(box.min)>::list) {
        box.min.*axis = std::max(box.min.*axis, other.min.*axis);
        box.max.*axis = std::min(box.max.*axis, other.max.*axis);
        if (box.min.*axis > box.max.*axis) {
            box.empty = true;
        }
    }
}

template <class Box> bool BoxesOverlap(const Box& box, const Box& other)
{
    if (box.empty || other.empty) {
        return false;
    }
    if (box.full || other.full) {
        return true;
    }
    for (auto axis : Axes<decltype(box.min)>::list) {
        if (box.min.*axis > other.max.*axis || other.min.*axis > box.max.*axis) {
            return false;
        }
    }
    return true;
}

template <class Box, class V> bool WithinCorners(const Box& box, const V& p)
{
    for (auto axis : Axes<V>::list) {
        if (!(p.*axis >= box.min.*axis && p.*axis <= box.max.*axis)) {
            return false;
        }
    }
    return true;
}

template <class Box, class V> bool ContainsPoint(const Box& box, const V& p)
{
    if (box.empty) {
        return false;
    }
    return box.full || WithinCorners(box, p);
}

template <class Box> bool ContainsBox(const Box& box, const Box& other)
{
    if (box.empty || other.empty) {
        return false;
    }
    if (box.full) {
        return true;
    }
    if (other.full) {
        return false;
    }
    return WithinCorners(box, other.min) && WithinCorners(box, other.max);
}

template <class Box, class V> int OutcodeOf(const Box& box, const V& p)
{
    int code = 0;
    int bit = 1;
    for (auto axis : Axes<V>::list) {
        if (p.*axis < box.min.*axis) {
            code |= bit;
        }
        if (p.*axis > box.max.*axis) {
            code |= bit << 1;
        }
        bit <<= 2;
    }
    return code;
}

template <class Box, class V> V Clamped(const Box& box, const V& p)
{
    V q = p;
    for (auto axis : Axes<V>::list) {
        // Not std::clamp: a box emptied by Intersect may have min above max.
        q.*axis = std::min(std::max(p.*axis, box.min.*axis), box.max.*axis);
    }
    return q;
}

template <class Box> bool BoxesEqual(const Box& box, const Box& other)
{
    if (box.empty != other.empty || box.full != other.full) {
        return false;
    }
    return box.empty || box.full || (box.min == other.min && box.max == other.max);
}

// The first face in bit order among `faces` (each a face that exactly one end of segment p0-p1
// lies beyond, so no division by zero) whose crossing lies within the rest of the box. Returns
// the face's bit index, or -1.
template <class Box, class V> int FaceCrossing(const Box& box, const V& p0, const V& p1, int faces, V& crossing)
{
    constexpr int axisCount = static_cast<int>(std::size(Axes<V>::list));
    for (int face = 0; face < 2 * axisCount; ++face) {
        if ((faces & (1 << face)) == 0) {
            continue;
        }
        const auto axis = Axes<V>::list[face / 2];
        const float plane = (face % 2 == 0) ? box.min.*axis : box.max.*axis;
        const float t = (p0.*axis - plane) / (p0.*axis - p1.*axis);
        V q = p0;
        for (auto a : Axes<V>::list) {
            q.*a = p0.*a - (p0.*a - p1.*a) * t;
        }
        bool inside = true;
        for (auto other : Axes<V>::list) {
            if (other != axis && !(q.*other >= box.min.*other && q.*other <= box.max.*other)) {
                inside = false;
            }
        }
        if (inside) {
            crossing = q;
            return face;
        }
    }
    return -1;
}

// Corners of a polygon being clipped by the box's faces. A convex polygon gains at most one corner
// per cut, so 20 are plenty. Plain floats: an array of Vertex3 would be zeroed on every call.
struct ClipBuffer {
    static constexpr std::size_t Capacity = 20;
    float xyz[Capacity][3];

    Vertex3 Get(std::size_t k) const { return {xyz[k][0], xyz[k][1], xyz[k][2]}; }
    void Set(std::size_t k, const Vertex3& p)
    {
        xyz[k][0] = p.x;
        xyz[k][1] = p.y;
        xyz[k][2] = p.z;
    }
};

float At(const Vertex3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float LargestMagnitude(const Vertex3& v)
{
    return std::max(std::max(std::fabs(v.x), std::fabs(v.y)), std::fabs(v.z));
}

// Outcode, without branches: the box-triangle test asks for three on every call.
inline int QuickOutcode(const BBox& box, const Vertex3& p)
{
    return static_cast<int>(p.x < box.min.x) | static_cast<int>(p.x > box.max.x) << 1 |
        static_cast<int>(p.y < box.min.y) << 2 | static_cast<int>(p.y > box.max.y) << 3 |
        static_cast<int>(p.z < box.min.z) << 4 | static_cast<int>(p.z > box.max.z) << 5;
}

// The six faces of a box as inward planes, in the order the triangle test cuts by them.
constexpr Vertex3 InwardFaces[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};

Ray FacePlane(const BBox& box, int face)
{
    Ray plane;
    plane.origin = face < 3 ? box.min : box.max;
    plane.direction = InwardFaces[face];
    return plane;
}

// Whether triangle a, b, c reaches well inside the box: meets it shrunk by more than the clip's
// tolerance band and rounding. The clip keeps such a triangle whatever its rounding (every cut
// leaves corners deeper than GeomEpsilon, so nothing empties it), so this settles the common case
// of a triangle cutting through a box with a separating-axis test instead of six cuts. A
// triangle lying flat on an axis within the box's extent on it (a floor under a standing box)
// has nothing cut on that axis: its corners keep that coordinate exactly, so only the other axes
// need depth. It decides nothing else: any other triangle goes on to the clip. In double, so that
// no axis, however nearly degenerate, loses its direction to rounding.
bool ReachesWellInside(const BBox& box, const Vertex3& a, const Vertex3& b, const Vertex3& c)
{
    const float largest =
        std::max(std::max(std::max(LargestMagnitude(box.min), LargestMagnitude(box.max)), LargestMagnitude(a)),
                 std::max(LargestMagnitude(b), LargestMagnitude(c)));
    // Far enough from overflow that every difference the clip takes is finite.
    if (!(largest < 1e15f)) {
        return false;
    }
    const double shrink = 4.0 * GeomEpsilon + 1e-5 * largest;
    // Corners relative to the box's centre, and the half sizes of the box shrunk by that much; a
    // flat axis gets a half size beyond any projection, so that it never separates.
    constexpr double Boundless = 1e300;
    double v[3][3];
    double half[3];
    for (int i = 0; i < 3; ++i) {
        const double low = At(box.min, i);
        const double high = At(box.max, i);
        const double ai = At(a, i);
        const double centre = (low + high) * 0.5;
        const bool flat = ai == At(b, i) && ai == At(c, i) && ai >= low && ai <= high;
        half[i] = flat ? Boundless : (high - low) * 0.5 - shrink;
        if (!(half[i] > 0.0)) {
            return false;
        }
        v[0][i] = ai - centre;
        v[1][i] = At(b, i) - centre;
        v[2][i] = At(c, i) - centre;
    }
    // Separated along an axis when the triangle's projection lies wholly beyond the box's.
    auto beyond = [](double p, double q, double radius) { return std::min(p, q) > radius || std::max(p, q) < -radius; };
    // The box's faces.
    for (int i = 0; i < 3; ++i) {
        if (std::min(std::min(v[0][i], v[1][i]), v[2][i]) > half[i] ||
            std::max(std::max(v[0][i], v[1][i]), v[2][i]) < -half[i]) {
            return false;
        }
    }
    double e[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            e[k][i] = v[(k + 1) % 3][i] - v[k][i];
        }
    }
    // The triangle's plane: all three corners project alike, so one stands for them.
    const double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                         e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const double onNormal = v[0][0] * n[0] + v[0][1] * n[1] + v[0][2] * n[2];
    if (std::fabs(onNormal) > half[0] * std::fabs(n[0]) + half[1] * std::fabs(n[1]) + half[2] * std::fabs(n[2])) {
        return false;
    }
    // Each box axis across each edge: the edge's two ends project alike, so its start and the
    // third corner stand for the triangle.
    for (int k = 0; k < 3; ++k) {
        const double* p = v[k];
        const double* q = v[(k + 2) % 3];
        const double x = e[k][0];
        const double y = e[k][1];
        const double z = e[k][2];
        if (beyond(p[2] * y - p[1] * z, q[2] * y - q[1] * z, half[1] * std::fabs(z) + half[2] * std::fabs(y)) ||
            beyond(p[0] * z - p[2] * x, q[0] * z - q[2] * x, half[0] * std::fabs(z) + half[2] * std::fabs(x)) ||
            beyond(p[1] * x - p[0] * y, q[1] * x - q[0] * y, half[0] * std::fabs(y) + half[1] * std::fabs(x))) {
            return false;
        }
    }
    return true;
}

template <class Box>
void PrintFlagsOr(std::ostream& out, const Box& box, void (*printCorners)(std::ostream&, const Box&))
{
    if (box.full) {
        out << "(full)";
    } else if (box.empty) {
        out << "(empty)";
    } else {
        printCorners(out, box);
    }
}

} // namespace

BBox::BBox(const Vertex3& a, const Vertex3& b)
{
    SetCorners(*this, a, b);
}

BBox BBox::Extend(const Vertex3& p)
{
    ExtendByPoint(*this, p);
    return *this;
}

BBox BBox::Extend(const BBox& other)
{
    ExtendByBox(*this, other);
    return *this;
}

BBox BBox::Intersect(const BBox& other)
{
    IntersectWith(*this, other);
    return *this;
}

bool BBox::Overlaps(const BBox& other) const
{
    return BoxesOverlap(*this, other);
}

bool BBox::Contains(const Vertex3& p) const
{
    return ContainsPoint(*this, p);
}

bool BBox::Contains(const BBox& other) const
{
    return ContainsBox(*this, other);
}

int BBox::Outcode(const Vertex3& p) const
{
    return OutcodeOf(*this, p);
}

Vertex3 BBox::ClosestPoint(const Vertex3& p) const
{
    return Clamped(*this, p);
}

bool BBox::Equals(const BBox& other) const
{
    return BoxesEqual(*this, other);
}

bool BBox::RayHits(const Vertex3& origin, const Vertex3& direction) const
{
    if (empty) {
        return false;
    }
    if (Contains(origin)) {
        return true;
    }
    for (auto axis : Axes<Vertex3>::list) {
        float face;
        if (min.*axis > origin.*axis) {
            if (!(direction.*axis > 0.0f)) {
                return false;
            }
            face = min.*axis;
        } else if (origin.*axis > max.*axis) {
            if (!(direction.*axis < 0.0f)) {
                return false;
            }
            face = max.*axis;
        } else {
            continue;
        }
        const float t = (face - origin.*axis) / direction.*axis;
        const Vertex3 q = origin + direction * t;
        bool inside = true;
        for (auto other : Axes<Vertex3>::list) {
            if (other != axis && !(q.*other >= min.*other && q.*other <= max.*other)) {
                inside = false;
            }
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

bool BBox::ClipSegment(const Vertex3& p0, const Vertex3& p1, Vertex3* hit, Vertex3* normal) const
{
    if (empty) {
        return false;
    }
    if (full) {
        return true;
    }
    const int c0 = Outcode(p0);
    if (c0 == 0) {
        if (hit) {
            *hit = p0;
        }
        return true;
    }
    const int c1 = Outcode(p1);
    if (c1 == 0) {
        if (hit) {
            *hit = p1;
        }
        return true;
    }
    if ((c0 & c1) != 0) {
        return false;
    }
    // The faces p0 lies beyond come first: the segment enters through one of them. Trying all
    // faces in plain bit order would report the exit face (and point) whenever that face's bit
    // comes first, e.g. x-min for a segment coming in through x-max.
    Vertex3 crossing;
    int face = FaceCrossing(*this, p0, p1, c0, crossing);
    if (face < 0) {
        face = FaceCrossing(*this, p0, p1, c1, crossing);
    }
    if (face < 0) {
        return false;
    }
    if (hit) {
        *hit = crossing;
    }
    if (normal) {
        static constexpr Vertex3 outward[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        *normal = outward[face];
    }
    return true;
}

bool BBox::OverlapsTriangle(const Vertex3& a, const Vertex3& b, const Vertex3& c) const
{
    if (empty) {
        return false;
    }
    if (full) {
        return true;
    }
    // A corner inside settles it; most candidates of the collision code have one.
    const int ca = QuickOutcode(*this, a);
    if (ca == 0) {
        return true;
    }
    const int cb = QuickOutcode(*this, b);
    if (cb == 0) {
        return true;
    }
    const int cc = QuickOutcode(*this, c);
    if (cc == 0) {
        return true;
    }
    if ((ca & cb & cc) != 0) {
        return false;
    }
    if (ReachesWellInside(*this, a, b, c)) {
        return true;
    }
    // The triangle cut by the six faces as inward planes in turn, with the arithmetic of
    // ClipPolygonByPlane (so the answers are those of clipping a PointList), each corner's side
    // taken once per plane, and the corners in buffers that are not zeroed on every call.
    ClipBuffer buffers[2];
    buffers[0].Set(0, a);
    buffers[0].Set(1, b);
    buffers[0].Set(2, c);
    int source = 0;
    std::size_t count = 3;
    for (int i = 0; i < 6; ++i) {
        const Ray plane = FacePlane(*this, i);
        const ClipBuffer& from = buffers[source];
        ClipBuffer& to = buffers[1 - source];
        int sides[ClipBuffer::Capacity];
        int front = 0;
        int behind = 0;
        for (std::size_t k = 0; k < count; ++k) {
            sides[k] = plane.Side(from.Get(k));
            front += sides[k] > 0;
            behind += sides[k] < 0;
        }
        if (behind == 0) {
            continue;
        }
        std::size_t kept = 0;
        if (front == 0) {
            // Nothing strictly inside this face, but corners lying on it still touch the closed
            // box: keep them, or a box of zero thickness (a flat or line-shaped probe) could never
            // be met by a triangle passing through it.
            for (std::size_t k = 0; k < count; ++k) {
                if (sides[k] == 0) {
                    to.Set(kept++, from.Get(k));
                }
            }
            if (kept == 0) {
                return false;
            }
        } else {
            auto emit = [&](const Vertex3& p) {
                if (kept < ClipBuffer::Capacity) {
                    to.Set(kept, p);
                }
                ++kept;
            };
            std::size_t previous = count - 1;
            for (std::size_t k = 0; k < count; ++k) {
                const Vertex3 current = from.Get(k);
                if (sides[k] < 0) {
                    if (sides[previous] > 0) {
                        emit(current.LinePlaneIntersect(from.Get(previous), plane));
                    }
                } else {
                    if (sides[previous] < 0 && sides[k] > 0) {
                        emit(current.LinePlaneIntersect(from.Get(previous), plane));
                    }
                    emit(current);
                }
                previous = k;
            }
            if (kept > ClipBuffer::Capacity) {
                // Only rounding on a sliver can grow a polygon this far; call it a candidate, the
                // safe answer for a filter whose callers test the triangle exactly afterwards.
                return true;
            }
        }
        source = 1 - source;
        count = kept;
    }
    return count > 0;
}

void BBox::Print(std::ostream& out) const
{
    PrintFlagsOr<BBox>(out, *this, [](std::ostream& o, const BBox& box) {
        box.min.Print(o);
        box.max.Print(o);
    });
}

std::ostream& operator<<(std::ostream& out, const BBox& box)
{
    box.Print(out);
    return out;
}

BBox2::BBox2(const Vertex2& a, const Vertex2& b)
{
    SetCorners(*this, a, b);
}

BBox2 BBox2::Extend(const Vertex2& p)
{
    ExtendByPoint(*this, p);
    return *this;
}

BBox2 BBox2::Extend(const BBox2& other)
{
    ExtendByBox(*this, other);
    return *this;
}

BBox2 BBox2::Intersect(const BBox2& other)
{
    IntersectWith(*this, other);
    return *this;
}

bool BBox2::Overlaps(const BBox2& other) const
{
    return BoxesOverlap(*this, other);
}

bool BBox2::Contains(const Vertex2& p) const
{
    return ContainsPoint(*this, p);
}

bool BBox2::Contains(const BBox2& other) const
{
    return ContainsBox(*this, other);
}

int BBox2::Outcode(const Vertex2& p) const
{
    return OutcodeOf(*this, p);
}

Vertex2 BBox2::ClosestPoint(const Vertex2& p) const
{
    return Clamped(*this, p);
}

bool BBox2::Equals(const BBox2& other) const
{
    return BoxesEqual(*this, other);
}

bool BBox2::SegmentHits(const Vertex2& a, const Vertex2& b) const
{
    if (empty) {
        return false;
    }
    if (full) {
        return true;
    }
    const int ca = Outcode(a);
    const int cb = Outcode(b);
    if (ca == 0 || cb == 0) {
        return true;
    }
    if ((ca & cb) != 0) {
        return false;
    }
    Vertex2 crossing;
    return FaceCrossing(*this, a, b, ca ^ cb, crossing) >= 0;
}

void BBox2::Print(std::ostream& out) const
{
    PrintFlagsOr<BBox2>(out, *this, [](std::ostream& o, const BBox2& box) {
        for (const Vertex2& corner : {box.min, box.max}) {
            o.put('(');
            PrintFloat(o, corner.x);
            o.put(',');
            PrintFloat(o, corner.y);
            o.put(')');
        }
    });
}

std::ostream& operator<<(std::ostream& out, const BBox2& box)
{
    box.Print(out);
    return out;
}

BoxCorners::BoxCorners(const BBox& box, const Matrix44& transform)
{
    for (int i = 0; i < 8; ++i) {
        const Vertex4 corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z, 1.0f);
        corners[static_cast<std::size_t>(i)] = transform.Transform(corner);
    }
}

int BoxCorners::Classify() const
{
    int any = 0;
    int all = ~0;
    for (const Vertex4& corner : corners) {
        const int code = corner.Outcode();
        any |= code;
        all &= code;
    }
    if (any == 0) {
        return 1;
    }
    return all != 0 ? -1 : 0;
}

bool BoxCorners::OutsideProjectedVolume() const
{
    int all = ~0;
    for (const Vertex4& c : corners) {
        all &= (c.x < -c.w ? 1 : 0) | (c.x > c.w ? 2 : 0) | (c.y > c.w ? 4 : 0) | (c.y < -c.w ? 8 : 0) |
            (c.z < -c.w ? 16 : 0) | (c.z > c.w ? 32 : 0);
    }
    return all != 0;
}

int BoxCorners::ClassifyPlane(const Plane& plane) const
{
    int front = 0;
    int behind = 0;
    for (const Vertex4& corner : corners) {
        const int side = plane.Classify(corner);
        front += side > 0;
        behind += side < 0;
    }
    if (behind == 0) {
        return 1;
    }
    return front == 0 ? -1 : 0;
}
