/*
 * Implements the vector types' binary input and output, text dumps, comparisons and some geometry.
 * Binary transfer goes through BinaryReader and BinaryWriter, while printing ends in PrintFloat,
 * which keeps the text independent of the stream's settings. NearlyEquals and the segment test
 * allow a tolerance of GeomEpsilon, but the Less orderings compare exactly, so two vectors can be
 * nearly equal and still have an order. Nothing here keeps state between calls.
 */
#include "core/Vertex3.h"

#include "core/BinaryStream.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace {

// Strictly inside the GeomEpsilon band around b.
bool Near(float a, float b)
{
    return b - GeomEpsilon < a && a < b + GeomEpsilon;
}

// Unlike Near, includes the ends of the widened range.
bool WithinRange(float v, float lo, float hi)
{
    return v >= lo - GeomEpsilon && v <= hi + GeomEpsilon;
}

} // namespace

bool Finite(const Vertex3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void PrintFloat(std::ostream& out, float value, int width)
{
    // to_chars is the C locale's "%.6g", which is what a default-formatted stream prints; going
    // through it keeps dumps identical whatever locale or flags the caller's stream carries.
    char text[32];
    // Six significant digits with sign and exponent, such as "-1.17549e-38", fit well within the
    // buffer, so the result's error code is not examined.
    const auto result =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    const int length = static_cast<int>(result.ptr - text);
    // Pads on the left; a number longer than width is printed in full.
    for (int i = length; i < width; ++i)
        out.put(' ');
    out.write(text, length);
}

void PrintVertex3(std::ostream& out, float x, float y, float z)
{
    out.put('(');
    PrintFloat(out, x);
    out.put(',');
    PrintFloat(out, y);
    out.put(',');
    PrintFloat(out, z);
    out.put(')');
}

// ---- Vertex3 ----

Vertex3 Vertex3::Normalized() const
{
    return *this / std::sqrt(LengthSquared());
}

bool Vertex3::NearlyEquals(const Vertex3& o) const
{
    return Near(x, o.x) && Near(y, o.y) && Near(z, o.z);
}

// z decides first, then y, then x, so (9, 0, 1) comes before (0, 0, 2).
bool Vertex3::Less(const Vertex3& o) const
{
    if (z != o.z)
        return z < o.z;
    if (y != o.y)
        return y < o.y;
    return x < o.x;
}

void Vertex3::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteVertex3(*this);
}

void Vertex3::Read(InputStream& in)
{
    *this = BinaryReader(in).ReadVertex3();
}

void Vertex3::Print(std::ostream& out) const
{
    PrintVertex3(out, x, y, z);
}

Vertex3 Vertex3::ClosestPointOnSegment(const Vertex3& a, const Vertex3& b) const
{
    const Vertex3 e = b - a;
    // t is the position along the segment times its squared length, which saves dividing until the
    // point is known to lie between the ends. From a = (0,0,0) to b = (4,0,0), the point (1,2,0)
    // gives t = 4 of 16, hence (1,0,0).
    const float t = (*this - a).Dot(e);
    // Also catches a segment of zero length, where t is 0, so the division below never has a zero
    // divisor.
    if (t <= 0.0f)
        return a;
    const float lengthSquared = e.Dot(e);
    if (t >= lengthSquared)
        return b;
    return a + e * (t / lengthSquared);
}

std::ostream& operator<<(std::ostream& out, const Vertex3& v)
{
    v.Print(out);
    return out;
}

// ---- Vertex2 ----

void Vertex2::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteVertex2(*this);
}

void Vertex2::Read(InputStream& in)
{
    *this = BinaryReader(in).ReadVertex2();
}

// ---- Vertex4 ----

void Vertex4::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteVertex4(*this);
}

void Vertex4::Read(InputStream& in)
{
    *this = BinaryReader(in).ReadVertex4();
}

void Vertex4::Print(std::ostream& out) const
{
    out.put('(');
    PrintFloat(out, x);
    out.put(',');
    PrintFloat(out, y);
    out.put(',');
    PrintFloat(out, z);
    PrintFloat(out, w);
    out.put(')');
}

bool Vertex4::NearlyEquals(const Vertex4& o) const
{
    return Near(x, o.x) && Near(y, o.y) && Near(z, o.z) && Near(w, o.w);
}

bool Vertex4::Less(const Vertex4& o) const
{
    if (w != o.w)
        return w < o.w;
    if (z != o.z)
        return z < o.z;
    if (y != o.y)
        return y < o.y;
    return x < o.x;
}

Vertex4 Vertex4::DivideInPlace(float s)
{
    // A zero divisor leaves the vector as it was. The result is a copy, not a reference to this
    // object.
    if (s != 0.0f) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
    }
    return *this;
}

// One bit per clip plane the point lies outside: x below -w is 1, x above w 2, y above w 4, y
// below -w 8, z below 0 16, z above w 32. The point (2, -3, -1, 1) gives 2 + 8 + 16 = 26. Points
// on a plane count as inside.
int Vertex4::Outcode() const
{
    int code = 0;
    if (x + w < 0.0f)
        code |= 1;
    if (w - x < 0.0f)
        code |= 2;
    if (w - y < 0.0f)
        code |= 4;
    if (w + y < 0.0f)
        code |= 8;
    if (z < 0.0f)
        code |= 16;
    if (w - z < 0.0f)
        code |= 32;
    return code;
}

Vertex3 Vertex4::Project() const
{
    // A w that is negative or close to zero has no usable projection and gives the origin, which
    // callers cannot tell from a point that really projects there.
    if (w > GeomEpsilon)
        return {x / w, y / w, z / w};
    return {0.0f, 0.0f, 0.0f};
}

std::ostream& operator<<(std::ostream& out, const Vertex4& v)
{
    v.Print(out);
    return out;
}

// ---- free functions ----

bool SegmentsIntersect2D(const Vertex2& a0, const Vertex2& a1, const Vertex2& b0, const Vertex2& b1, Vertex2& out)
{
    const float minAx = std::fmin(a0.x, a1.x), maxAx = std::fmax(a0.x, a1.x);
    const float minBx = std::fmin(b0.x, b1.x), maxBx = std::fmax(b0.x, b1.x);
    const float minAy = std::fmin(a0.y, a1.y), maxAy = std::fmax(a0.y, a1.y);
    const float minBy = std::fmin(b0.y, b1.y), maxBy = std::fmax(b0.y, b1.y);
    // Bounding boxes more than GeomEpsilon apart cannot meet. On this and every other false
    // return, out is left untouched.
    if (minAx - maxBx > GeomEpsilon || maxAx - minBx < -GeomEpsilon)
        return false;
    if (minAy - maxBy > GeomEpsilon || maxAy - minBy < -GeomEpsilon)
        return false;

    const Vertex2 dA = a1 - a0;
    const Vertex2 dB = b1 - b0;

    // G / H is the parameter of the crossing along a; the y step reuses the x step's pair unless
    // that step was skipped or gave G == 0.
    float g = 0.0f;
    float h = 0.0f;
    float crossX = a0.x;
    // For a = (0,0)-(4,4) and b = (0,4)-(4,0), g is -16 and h is -32, so the crossing lies halfway
    // along a, at (2, 2). A nearly vertical a keeps a0.x instead.
    if (std::fabs(dA.x) >= GeomEpsilon) {
        g = (a0.y - b1.y) * dB.x - (a0.x - b1.x) * dB.y;
        h = dA.x * dB.y - dB.x * dA.y;
        // h near zero means parallel segments, so overlapping ones on the same line also count as
        // not crossing.
        if (std::fabs(h) < GeomEpsilon)
            return false;
        crossX = a0.x + dA.x * g / h;
        if (!WithinRange(crossX, minAx, maxAx) || !WithinRange(crossX, minBx, maxBx))
            return false;
    }

    float crossY = a0.y;
    if (std::fabs(dA.y) >= GeomEpsilon) {
        if (g == 0.0f) {
            // Both signs are flipped against the pair above, which leaves the quotient g / h the
            // same.
            g = (a0.x - b1.x) * dB.y - (a0.y - b1.y) * dB.x;
            h = dA.y * dB.x - dB.y * dA.x;
            if (std::fabs(h) < GeomEpsilon)
                return false;
        }
        crossY = a0.y + dA.y * g / h;
        if (!WithinRange(crossY, minAy, maxAy) || !WithinRange(crossY, minBy, maxBy))
            return false;
    }

    out = {crossX, crossY};
    return true;
}
