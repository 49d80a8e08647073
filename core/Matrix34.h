#pragma once
// Matrix34: rigid placement (3x3 linear part plus translation, implied last row 0,0,0,1).
// Matrix44: full homogeneous matrix of view and projection set-ups. Row by row storage,
// element (i, j) at m[i * 4 + j]; points are column vectors on the right (p' = M p).
// Angles are radians, counter-clockwise seen from the positive axis.
#include "core/Vertex3.h"

#include <iosfwd>

class InputStream;

struct Matrix34 {
    float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

    constexpr Matrix34() = default;
    // The four vectors become columns 0..3.
    Matrix34(const Vertex3& xAxis, const Vertex3& yAxis, const Vertex3& zAxis, const Vertex3& origin);

    void SetIdentity();
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // The axis is normalised first; a zero axis is used as it is (a degenerate matrix).
    void SetRotationAxis(const Vertex3& axis, float angle);
    // Identity rotation with this translation.
    void SetTranslation(float x, float y, float z);
    void SetTranslation(const Vertex3& t);
    // Column 3 only; the rotation part stays.
    void SetTranslationColumn(const Vertex3& t);
    // The frame of a viewer at eye looking along its -z towards target.
    void SetLookAt(const Vertex3& eye, const Vertex3& target, const Vertex3& up);

    // this = R x this: the translation turns with the rest.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void RotateAxis(const Vertex3& axis, float angle);

    float Determinant3() const;
    // Adjugate over determinant; a singular matrix gives non-finite elements.
    Matrix34 Inverse() const;
    // Only for rotation plus translation: transposed rotation, translation -(R^T t).
    Matrix34 InverseRigid() const;
    // All twelve elements in place, then a copy of the result.
    Matrix34 Divide(float s);
    Matrix34 Scale(float s);

    // 3x3 part only, column 3 ignored.
    Vertex3 RotateVector(const Vertex3& v) const;
    Vertex3 TransformPoint(const Vertex3& p) const;
    // this x other as 4x4 matrices with last rows (0, 0, 0, 1).
    Matrix34 Multiply(const Matrix34& other) const;

    void SetXAxis(float x, float y, float z);
    void SetXAxis(const Vertex3& v) { SetXAxis(v.x, v.y, v.z); }
    void SetYAxis(float x, float y, float z);
    void SetYAxis(const Vertex3& v) { SetYAxis(v.x, v.y, v.z); }
    void SetZAxis(float x, float y, float z);
    void SetZAxis(const Vertex3& v) { SetZAxis(v.x, v.y, v.z); }
    Vertex3 GetYAxis() const { return {m[1], m[5], m[9]}; }
    Vertex3 GetZAxis() const { return {m[2], m[6], m[10]}; }
    void SetOrigin(float x, float y, float z);

    // 48 bytes, the twelve floats in storage order.
    void Write(std::ostream& out) const;
    void Read(InputStream& in);
    // Three lines of four width-9 numbers: "a,b,c,d\n".
    void Print(std::ostream& out) const;

    bool operator==(const Matrix34&) const = default;
};

// A half turn about x (y and z negated): what faces out of a portal faces into its other side.
constexpr Matrix34 FlipMatrix()
{
    Matrix34 flip;
    flip.m[5] = -1.0f;
    flip.m[10] = -1.0f;
    return flip;
}

struct Matrix44 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr Matrix44() = default;
    // The three rows, then (0, 0, 0, 1).
    explicit Matrix44(const Matrix34& a);

    void SetIdentity();
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // The axis is normalised over all four components when its length is not 0, then its x, y, z
    // are used: pass w = 0 for a true rotation.
    void SetRotationAxis(const Vertex4& axis, float angle);
    void SetTranslation(float x, float y, float z);
    void SetLookAt(const Vertex3& eye, const Vertex3& target, const Vertex3& up);

    // Perspective and orthographic projections and their inverses for (l, r, b, t, n, f).
    void SetFrustum(float l, float r, float b, float t, float n, float f);
    void SetFrustumInverse(float l, float r, float b, float t, float n, float f);
    void SetOrtho(float l, float r, float b, float t, float n, float f);
    void SetOrthoInverse(float l, float r, float b, float t, float n, float f);

    // this = R x this on rows 0..2; row 3 stays.
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void RotateAxis(const Vertex4& axis, float angle);

    // Cofactor expansion along row 0.
    float Determinant() const;
    // Adjugate over determinant; a singular matrix gives non-finite elements.
    Matrix44 Inverse() const;
    // Only for rotation plus translation: transposed rotation, translation -(R^T t), row 3 (0,0,0,1).
    Matrix44 InverseRigid() const;
    Matrix44 Transpose() const;
    // All sixteen elements in place, then a copy of the result.
    Matrix44 Divide(float s);
    Matrix44 Scale(float s);

    // 3x3 part times v's x, y, z, with w = 1.
    Vertex4 RotateVector(const Vertex4& v) const;
    Vertex4 Transform(const Vertex4& v) const;
    Matrix44 Multiply(const Matrix44& other) const;

    void SetXAxis(float x, float y, float z, float w);
    void SetXAxis(const Vertex4& v) { SetXAxis(v.x, v.y, v.z, v.w); }
    void SetYAxis(float x, float y, float z, float w);
    void SetYAxis(const Vertex4& v) { SetYAxis(v.x, v.y, v.z, v.w); }
    void SetZAxis(float x, float y, float z, float w);
    void SetZAxis(const Vertex4& v) { SetZAxis(v.x, v.y, v.z, v.w); }
    // Column 3 = (v.x, v.y, v.z, 1).
    void SetOrigin(const Vertex4& v);

    // 64 bytes, the sixteen floats in storage order.
    void Write(std::ostream& out) const;
    void Read(InputStream& in);
    // Four lines of four width-9 numbers: "a,b,c,d\n".
    void Print(std::ostream& out) const;

    bool operator==(const Matrix44&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Matrix34& a);
std::ostream& operator<<(std::ostream& out, const Matrix44& a);
