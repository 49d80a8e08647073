/*
 * Builds, combines, inverts and streams row-major 3x4 and 4x4 float matrices. The local helpers
 * take a raw pointer to the first twelve elements, which both types lay out alike, so rotations,
 * look-at frames and rigid inverses are written once. Setters build nine rotation floats and store
 * them through SetRows, which replaces the old placement; the Rotate methods multiply them onto
 * the existing rows through RotateRows. Neither helper touches row 3, so Matrix44 setters call
 * SetIdentity first. Binary transfer goes through BinaryReader and BinaryWriter, text through
 * PrintRows.
 */
#include "core/Matrix34.h"

#include "core/BinaryStream.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Rotation about a unit axis (x, y, z), row by row.
void AxisRotation(float r[9], float x, float y, float z, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    // The formula holds only for a unit axis, so callers normalise first. For axis (0, 0, 1) and a
    // quarter turn, c = 0, s = 1 and t = 1 give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), the
    // same as ZRotation.
    r[0] = t * x * x + c;
    r[1] = t * x * y - s * z;
    r[2] = t * x * z + s * y;
    r[3] = t * x * y + s * z;
    r[4] = t * y * y + c;
    r[5] = t * y * z - s * x;
    r[6] = t * x * z - s * y;
    r[7] = t * y * z + s * x;
    r[8] = t * z * z + c;
}

void XRotation(float r[9], float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float rows[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::copy(rows, rows + 9, r);
}

void YRotation(float r[9], float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The signs of s are mirrored against the other two axes because a positive turn about y
    // carries z towards x: a quarter turn takes (0, 0, 1) to (1, 0, 0).
    const float rows[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::copy(rows, rows + 9, r);
}

void ZRotation(float r[9], float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::copy(rows, rows + 9, r);
}

// Rows 0..2 of a row-major matrix with four columns become r x those rows; any further row stays.
void RotateRows(float* m, const float r[9])
{
    // Each new row mixes all three old rows, so the result is collected here before m is
    // overwritten. Column 3 is multiplied too: a translation (1, 0, 0) turned a quarter about z
    // becomes (0, 1, 0).
    float out[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = r[i * 3] * m[j] + r[i * 3 + 1] * m[4 + j] + r[i * 3 + 2] * m[8 + j];
    std::copy(out, out + 12, m);
}

// Writes the 3x3 rotation r and translation (tx, ty, tz) into the first three rows of m.
void SetRows(float* m, const float r[9], float tx, float ty, float tz)
{
    const float t[3] = {tx, ty, tz};
    for (int i = 0; i < 3; ++i) {
        m[i * 4] = r[i * 3];
        m[i * 4 + 1] = r[i * 3 + 1];
        m[i * 4 + 2] = r[i * 3 + 2];
        m[i * 4 + 3] = t[i];
    }
}

// Columns x, y, z, eye of a viewer at eye looking along -z towards target.
void LookAtColumns(float* m, const Vertex3& eye, const Vertex3& target, const Vertex3& up)
{
    // z points from the target back to the eye, since the viewer looks along -z. up must not be
    // parallel to it, or the cross product for x vanishes. y is computed anew from z and x, so up
    // need not be exactly perpendicular.
    const Vertex3 z = (eye - target).Normalized();
    const Vertex3 x = up.Cross(z).Normalized();
    const Vertex3 y = z.Cross(x).Normalized();
    // The axes become columns, so the matrix takes viewer coordinates to world coordinates; the
    // opposite direction is its InverseRigid.
    const float r[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    SetRows(m, r, eye.x, eye.y, eye.z);
}

// Transposed rotation and translation -(R^T t) into the first three rows of out.
void RigidInverseRows(const float* m, float* out)
{
    // Everything needed from m is copied before SetRows writes, so m and out may be the same
    // array.
    const float r[9] = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
    const float tx = m[3], ty = m[7], tz = m[11];
    // With a quarter turn about z and translation (1, 0, 0), R^T t is (0, -1, 0), so the new
    // translation is (0, 1, 0).
    SetRows(out, r, -(r[0] * tx + r[1] * ty + r[2] * tz), -(r[3] * tx + r[4] * ty + r[5] * tz),
            -(r[6] * tx + r[7] * ty + r[8] * tz));
}

void PrintRows(std::ostream& out, const float* m, int rows)
{
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < 4; ++j) {
            PrintFloat(out, m[i * 4 + j], 9);
            out.put(j < 3 ? ',' : '\n');
        }
    }
}

// Determinant of the 4x4 matrix m without row `row` and column `col`.
float Minor44(const float* m, int row, int col)
{
    float e[9];
    int k = 0;
    // The nine remaining elements are gathered row by row, the order Det3 expects.
    for (int i = 0; i < 4; ++i) {
        if (i == row)
            continue;
        for (int j = 0; j < 4; ++j)
            if (j != col)
                e[k++] = m[i * 4 + j];
    }
    return Det3(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
}

// The chequerboard sign of cofactor expansion: plus at (0, 0), minus at (0, 1).
float CofactorSign(int i, int j)
{
    return (i + j) % 2 == 0 ? 1.0f : -1.0f;
}

} // namespace

// ---- Matrix34 ----

Matrix34::Matrix34(const Vertex3& xAxis, const Vertex3& yAxis, const Vertex3& zAxis, const Vertex3& origin)
{
    SetXAxis(xAxis);
    SetYAxis(yAxis);
    SetZAxis(zAxis);
    SetOrigin(origin.x, origin.y, origin.z);
}

void Matrix34::SetIdentity()
{
    *this = Matrix34();
}

void Matrix34::SetRotationX(float angle)
{
    float r[9];
    XRotation(r, angle);
    SetRows(m, r, 0, 0, 0);
}

void Matrix34::SetRotationY(float angle)
{
    float r[9];
    YRotation(r, angle);
    SetRows(m, r, 0, 0, 0);
}

void Matrix34::SetRotationZ(float angle)
{
    float r[9];
    ZRotation(r, angle);
    SetRows(m, r, 0, 0, 0);
}

void Matrix34::SetRotationAxis(const Vertex3& axis, float angle)
{
    const Vertex3 u = axis.Normalized();
    float r[9];
    AxisRotation(r, u.x, u.y, u.z, angle);
    SetRows(m, r, 0, 0, 0);
}

void Matrix34::SetTranslation(float x, float y, float z)
{
    // Resetting first drops any earlier rotation; SetTranslationColumn is the variant that keeps
    // it.
    SetIdentity();
    SetOrigin(x, y, z);
}

void Matrix34::SetTranslation(const Vertex3& t)
{
    SetTranslation(t.x, t.y, t.z);
}

void Matrix34::SetTranslationColumn(const Vertex3& t)
{
    SetOrigin(t.x, t.y, t.z);
}

void Matrix34::SetLookAt(const Vertex3& eye, const Vertex3& target, const Vertex3& up)
{
    LookAtColumns(m, eye, target, up);
}

void Matrix34::RotateX(float angle)
{
    float r[9];
    XRotation(r, angle);
    RotateRows(m, r);
}

void Matrix34::RotateY(float angle)
{
    float r[9];
    YRotation(r, angle);
    RotateRows(m, r);
}

void Matrix34::RotateZ(float angle)
{
    float r[9];
    ZRotation(r, angle);
    RotateRows(m, r);
}

void Matrix34::RotateAxis(const Vertex3& axis, float angle)
{
    // Going through a whole matrix reuses the axis normalisation of SetRotationAxis; elements 3, 7
    // and 11 are then skipped because they hold its zero translation.
    Matrix34 rotation;
    rotation.SetRotationAxis(axis, angle);
    const float r[9] = {rotation.m[0], rotation.m[1], rotation.m[2], rotation.m[4], rotation.m[5],
                        rotation.m[6], rotation.m[8], rotation.m[9], rotation.m[10]};
    RotateRows(m, r);
}

float Matrix34::Determinant3() const
{
    return Det3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
}

Matrix34 Matrix34::Inverse() const
{
    // Cofactors of the 4x4 form with its implied last row (0, 0, 0, 1); its determinant is that of
    // the 3x3 part.
    const float full[16] = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], 0, 0, 0, 1};
    const float det = Determinant3();
    Matrix34 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The minor of a 3x3-part element, without the implied row's zeros.
            const int r0 = j == 0 ? 1 : 0, r1 = j == 2 ? 1 : 2;
            const int c0 = i == 0 ? 1 : 0, c1 = i == 2 ? 1 : 2;
            // j picks the row left out and i the column, the reverse of the output position, which
            // supplies the transposition of the adjugate. For i = 0, j = 1 the rows are 0 and 2
            // and the columns 1 and 2, giving m[1] * m[10] - m[2] * m[9].
            const float minor = m[r0 * 4 + c0] * m[r1 * 4 + c1] - m[r0 * 4 + c1] * m[r1 * 4 + c0];
            out.m[i * 4 + j] = CofactorSign(i, j) * minor / det;
        }
        // These minors contain column 3, hence the 4x4 form. For a pure translation (5, 0, 0), i =
        // 0 has minor 5 and sign -1, so the inverse moves by -5.
        out.m[i * 4 + 3] = CofactorSign(i, 3) * Minor44(full, 3, i) / det;
    }
    return out;
}

Matrix34 Matrix34::InverseRigid() const
{
    Matrix34 out;
    RigidInverseRows(m, out.m);
    return out;
}

Matrix34 Matrix34::Divide(float s)
{
    // s is a copy, so a caller may pass an element of this very matrix without the divisor
    // changing halfway.
    for (float& e : m)
        e /= s;
    return *this;
}

Matrix34 Matrix34::Scale(float s)
{
    for (float& e : m)
        e *= s;
    return *this;
}

Vertex3 Matrix34::RotateVector(const Vertex3& v) const
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

Vertex3 Matrix34::TransformPoint(const Vertex3& p) const
{
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Matrix34 Matrix34::Multiply(const Matrix34& other) const
{
    const float* a = m;
    const float* b = other.m;
    // A separate result lets both operands be the same matrix. The product applies other to a
    // point first, then this.
    Matrix34 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
            // Only column 3 meets the implied 1 in other's last row, so this translation is added
            // there alone: moves by 1 and 2 along x combine to 3.
            if (j == 3)
                sum += a[i * 4 + 3];
            out.m[i * 4 + j] = sum;
        }
    }
    return out;
}

void Matrix34::SetXAxis(float x, float y, float z)
{
    m[0] = x;
    m[4] = y;
    m[8] = z;
}

void Matrix34::SetYAxis(float x, float y, float z)
{
    m[1] = x;
    m[5] = y;
    m[9] = z;
}

void Matrix34::SetZAxis(float x, float y, float z)
{
    m[2] = x;
    m[6] = y;
    m[10] = z;
}

void Matrix34::SetOrigin(float x, float y, float z)
{
    m[3] = x;
    m[7] = y;
    m[11] = z;
}

void Matrix34::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteMatrix34(*this);
}

// The assignment happens only once the reader has returned a whole matrix, so an exception from it
// leaves this one unchanged.
void Matrix34::Read(InputStream& in)
{
    *this = BinaryReader(in).ReadMatrix34();
}

void Matrix34::Print(std::ostream& out) const
{
    PrintRows(out, m, 3);
}

std::ostream& operator<<(std::ostream& out, const Matrix34& a)
{
    a.Print(out);
    return out;
}

// ---- Matrix44 ----

Matrix44::Matrix44(const Matrix34& a)
{
    // Row 3 keeps the (0, 0, 0, 1) of the member initialiser.
    std::copy(a.m, a.m + 12, m);
}

void Matrix44::SetIdentity()
{
    *this = Matrix44();
}

void Matrix44::SetRotationX(float angle)
{
    float r[9];
    XRotation(r, angle);
    // SetRows leaves row 3 alone, so without this reset the last row of an earlier projection
    // would survive.
    SetIdentity();
    SetRows(m, r, 0, 0, 0);
}

void Matrix44::SetRotationY(float angle)
{
    float r[9];
    YRotation(r, angle);
    SetIdentity();
    SetRows(m, r, 0, 0, 0);
}

void Matrix44::SetRotationZ(float angle)
{
    float r[9];
    ZRotation(r, angle);
    SetIdentity();
    SetRows(m, r, 0, 0, 0);
}

void Matrix44::SetRotationAxis(const Vertex4& axis, float angle)
{
    Vertex4 u = axis;
    // w counts in the length: (0, 0, 3, 4) has length 5 and leaves z = 0.6, no longer a unit axis
    // for AxisRotation.
    const float length = std::sqrt(u.LengthSquared());
    if (length != 0.0f)
        u.DivideInPlace(length);
    float r[9];
    AxisRotation(r, u.x, u.y, u.z, angle);
    SetIdentity();
    SetRows(m, r, 0, 0, 0);
}

void Matrix44::SetTranslation(float x, float y, float z)
{
    SetIdentity();
    m[3] = x;
    m[7] = y;
    m[11] = z;
}

void Matrix44::SetLookAt(const Vertex3& eye, const Vertex3& target, const Vertex3& up)
{
    SetIdentity();
    LookAtColumns(m, eye, target, up);
}

void Matrix44::SetFrustum(float l, float r, float b, float t, float n, float f)
{
    *this = Matrix44();
    m[0] = 2.0f * n / (r - l);
    m[2] = (r + l) / (r - l);
    m[5] = 2.0f * n / (t - b);
    m[6] = (t + b) / (t - b);
    // Depth runs from -1 at z = -n to 1 at z = -f after the division by w. With n = 1 and f = 3
    // the elements are -2 and -3: z = -1 gives -1 / 1, z = -3 gives 3 / 3.
    m[10] = -(f + n) / (f - n);
    m[11] = -(2.0f * f * n) / (f - n);
    // Row 3 becomes (0, 0, -1, 0), so w comes out as -z, the divisor that makes distant things
    // smaller.
    m[14] = -1.0f;
    m[15] = 0.0f;
}

void Matrix44::SetFrustumInverse(float l, float r, float b, float t, float n, float f)
{
    *this = Matrix44();
    m[0] = (r - l) / (2.0f * n);
    m[3] = (r + l) / (2.0f * n);
    m[5] = (t - b) / (2.0f * n);
    m[7] = (t + b) / (2.0f * n);
    m[10] = 0.0f;
    m[11] = -1.0f;
    // The result still needs dividing by its w. With n = 1 and f = 3, (0, 0, 1, 1) gives z = -1
    // and w = 1/3, hence z = -3, the far plane.
    m[14] = -(f - n) / (2.0f * f * n);
    m[15] = (f + n) / (2.0f * f * n);
}

void Matrix44::SetOrtho(float l, float r, float b, float t, float n, float f)
{
    *this = Matrix44();
    // Maps l to -1 and r to 1: for 0 and 800 the scale is 1/400 and the offset -1. Equal bounds
    // would divide by zero.
    m[0] = 2.0f / (r - l);
    m[3] = -(r + l) / (r - l);
    m[5] = 2.0f / (t - b);
    m[7] = -(t + b) / (t - b);
    m[10] = -2.0f / (f - n);
    // Positive, unlike the usual orthographic depth term; SetOrthoInverse matches it.
    m[11] = (f + n) / (f - n);
}

void Matrix44::SetOrthoInverse(float l, float r, float b, float t, float n, float f)
{
    *this = Matrix44();
    m[0] = (r - l) / 2.0f;
    m[3] = (r + l) / 2.0f;
    m[5] = (t - b) / 2.0f;
    m[7] = (t + b) / 2.0f;
    m[10] = -(f - n) / 2.0f;
    m[11] = (f + n) / 2.0f;
}

void Matrix44::RotateX(float angle)
{
    float r[9];
    XRotation(r, angle);
    RotateRows(m, r);
}

void Matrix44::RotateY(float angle)
{
    float r[9];
    YRotation(r, angle);
    RotateRows(m, r);
}

void Matrix44::RotateZ(float angle)
{
    float r[9];
    ZRotation(r, angle);
    RotateRows(m, r);
}

void Matrix44::RotateAxis(const Vertex4& axis, float angle)
{
    Matrix44 rotation;
    rotation.SetRotationAxis(axis, angle);
    const float r[9] = {rotation.m[0], rotation.m[1], rotation.m[2], rotation.m[4], rotation.m[5],
                        rotation.m[6], rotation.m[8], rotation.m[9], rotation.m[10]};
    RotateRows(m, r);
}

float Matrix44::Determinant() const
{
    float det = 0.0f;
    for (int j = 0; j < 4; ++j)
        det += m[j] * CofactorSign(0, j) * Minor44(m, 0, j);
    return det;
}

Matrix44 Matrix44::Inverse() const
{
    const float det = Determinant();
    Matrix44 out;
    // Minor44 gets j as row and i as column, which transposes the cofactors into the adjugate.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i * 4 + j] = CofactorSign(i, j) * Minor44(m, j, i) / det;
    return out;
}

Matrix44 Matrix44::InverseRigid() const
{
    // Row 3 of the result is the identity's and this matrix's own row 3 is ignored, so a
    // projection must go through Inverse instead.
    Matrix44 out;
    RigidInverseRows(m, out.m);
    return out;
}

Matrix44 Matrix44::Transpose() const
{
    Matrix44 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i * 4 + j] = m[j * 4 + i];
    return out;
}

Matrix44 Matrix44::Divide(float s)
{
    // m[15] is divided as well, so Transform yields x, y, z and w scaled alike, the same point
    // after division by w. Matrix34::Divide differs, as its last row is implied.
    for (float& e : m)
        e /= s;
    return *this;
}

Matrix44 Matrix44::Scale(float s)
{
    for (float& e : m)
        e *= s;
    return *this;
}

Vertex4 Matrix44::RotateVector(const Vertex4& v) const
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z, 1.0f};
}

Vertex4 Matrix44::Transform(const Vertex4& v) const
{
    // No division by w takes place here; after a projection the caller does it. An input w of 0
    // drops column 3, which suits directions.
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w, m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w, m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
}

Matrix44 Matrix44::Multiply(const Matrix44& other) const
{
    const float* a = m;
    const float* b = other.m;
    Matrix44 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i * 4 + j] =
                a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    return out;
}

void Matrix44::SetXAxis(float x, float y, float z, float w)
{
    m[0] = x;
    m[4] = y;
    m[8] = z;
    m[12] = w;
}

void Matrix44::SetYAxis(float x, float y, float z, float w)
{
    m[1] = x;
    m[5] = y;
    m[9] = z;
    m[13] = w;
}

void Matrix44::SetZAxis(float x, float y, float z, float w)
{
    m[2] = x;
    m[6] = y;
    m[10] = z;
    m[14] = w;
}

void Matrix44::SetOrigin(const Vertex4& v)
{
    m[3] = v.x;
    m[7] = v.y;
    m[11] = v.z;
    m[15] = 1.0f;
}

void Matrix44::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteMatrix44(*this);
}

void Matrix44::Read(InputStream& in)
{
    *this = BinaryReader(in).ReadMatrix44();
}

void Matrix44::Print(std::ostream& out) const
{
    PrintRows(out, m, 4);
}

std::ostream& operator<<(std::ostream& out, const Matrix44& a)
{
    a.Print(out);
    return out;
}
