#pragma once
// Points and directions: Vertex3 (positions, directions, normals, colours), Vertex2 (texture
// coordinates, 2-D points) and Vertex4 (homogeneous clip-space points). Plain value types with a
// raw little-endian binary form and a text form for dumps.
#include <cstdint>
#include <iosfwd>

class InputStream;
struct Ray;

// The one tolerance of the geometry code (bit pattern 0x3727C5AC).
inline constexpr float GeomEpsilon = 0.00001f;

// The float nearest pi, for angles in radians.
inline constexpr float Pi = 3.14159265358979f;

struct Vertex3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vertex3() = default;
    constexpr Vertex3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) { }

    void Clear() { x = y = z = 0.0f; }
    Vertex3 Negated() const { return {-x, -y, -z}; }
    Vertex3 Subtract(const Vertex3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    // Division by 0.0 leaves the vector unchanged.
    Vertex3 operator/(float s) const { return s == 0.0f ? *this : Vertex3{x / s, y / s, z / s}; }
    float LengthSquared() const { return x * x + y * y + z * z; }
    // A zero vector stays zero.
    Vertex3 Normalized() const;
    Vertex3 Cross(const Vertex3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Dot(const Vertex3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Every component strictly within GeomEpsilon of the other's.
    bool NearlyEquals(const Vertex3& o) const;
    // Strict ordering by z, then y, then x.
    bool Less(const Vertex3& o) const;

    void Write(std::ostream& out) const;
    void Read(InputStream& in);
    // "(x,y,z)" with the stream's default float formatting.
    void Print(std::ostream& out) const;

    // Where the line from this point through end meets the plane (point and unit normal); this
    // point when the line is parallel to the plane. Not clamped to the segment.
    Vertex3 LinePlaneIntersect(const Vertex3& end, const Ray& plane) const;
    // The foot of the perpendicular from this point on the plane (Ray::ProjectOntoPlane turned round).
    Vertex3 ProjectOntoPlane(const Ray& plane) const;
    Vertex3 ClosestPointOnSegment(const Vertex3& a, const Vertex3& b) const;

    Vertex3 operator+(const Vertex3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vertex3 operator-(const Vertex3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vertex3 operator-() const { return Negated(); }
    Vertex3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vertex3& operator+=(const Vertex3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vertex3& operator-=(const Vertex3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    // Exact equality, for tests and change detection; geometry uses NearlyEquals.
    bool operator==(const Vertex3&) const = default;
};

inline float Dot(const Vertex3& a, const Vertex3& b)
{
    return a.Dot(b);
}

// The world's up axis: z.
inline constexpr Vertex3 WorldUp{0.0f, 0.0f, 1.0f};

// Every component a finite number: what a value read from a file or a message must be before use.
bool Finite(const Vertex3& v);

// Component 0, 1 or 2 (x, y, z) of a point, for code that walks the axes.
inline float Axis(const Vertex3& v, std::int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// One number of a text dump: six significant digits, shortest of fixed or exponent form, always
// with a '.' whatever the stream's locale or flags, right-aligned in width characters.
void PrintFloat(std::ostream& out, float value, int width = 0);
// The text form of a raw float triple, "(x,y,z)".
void PrintVertex3(std::ostream& out, float x, float y, float z);
std::ostream& operator<<(std::ostream& out, const Vertex3& v);

struct Vertex2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vertex2() = default;
    constexpr Vertex2(float x_, float y_) : x(x_), y(y_) { }

    void Set(float x_, float y_)
    {
        x = x_;
        y = y_;
    }
    void Assign(const Vertex2& o) { *this = o; }
    // Strict ordering by y, then x.
    bool Less(const Vertex2& o) const { return y < o.y || (y == o.y && x < o.x); }
    void Write(std::ostream& out) const;
    void Read(InputStream& in);

    Vertex2 operator+(const Vertex2& o) const { return {x + o.x, y + o.y}; }
    Vertex2 operator-(const Vertex2& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const Vertex2&) const = default;
};

struct Vertex4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Vertex4() = default;
    constexpr Vertex4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) { }
    constexpr explicit Vertex4(const Vertex3& v) : x(v.x), y(v.y), z(v.z), w(1.0f) { }

    void Write(std::ostream& out) const;
    void Read(InputStream& in);
    // "(x,y,z" then w then ")": no separator before w, as the dumps have always printed it.
    void Print(std::ostream& out) const;
    bool NearlyEquals(const Vertex4& o) const;
    // Strict ordering by w, then z, then y, then x.
    bool Less(const Vertex4& o) const;
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    // Divides all four components by s unless s is 0.0; returns a copy.
    Vertex4 DivideInPlace(float s);
    // Clip-space outcode: 1 x+w<0, 2 w-x<0, 4 w-y<0, 8 w+y<0, 16 z<0, 32 w-z<0.
    int Outcode() const;
    // (x/w, y/w, z/w) when w > GeomEpsilon, else (0, 0, 0).
    Vertex3 Project() const;

    bool operator==(const Vertex4&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Vertex4& v);

// Whether the 2-D segments a0-a1 and b0-b1 cross; the crossing point goes to out.
bool SegmentsIntersect2D(const Vertex2& a0, const Vertex2& a1, const Vertex2& b0, const Vertex2& b1, Vertex2& out);
