/*
 * Checks the 3 x 4 and 4 x 4 matrices: building, rotating, multiplying, inverting, projecting, and
 * their binary and text forms. Elements are stored row by row but vectors are transformed as
 * columns, so the axes are columns 0 to 2 and the translation is column 3. Expected matrices are
 * written out in storage order. Values computed without rounding are compared exactly, and those
 * that go through sines or division mostly within a tolerance. Many cases run the same operation
 * on both sizes and require them to agree.
 */
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/MemoryInputStream.h"
#include "tests/support/ExpectVertexNear.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/Printed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kTolerance = 1e-5f;

// Taking arrays by reference makes the lengths part of the types, so comparing 12 elements with 16
// does not compile. A braced list also works as the expected side.
template <std::size_t N>
void ExpectElementsNear(const float (&expected)[N], const float (&actual)[N], float tolerance = kTolerance)
{
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// Fills the elements in storage order. The list must not exceed 12 values; a shorter one leaves
// the remaining elements of the identity in place.
Matrix34 Rows34(std::initializer_list<float> values)
{
    Matrix34 a;
    std::copy(values.begin(), values.end(), a.m);
    return a;
}

Matrix44 Rows44(std::initializer_list<float> values)
{
    Matrix44 a;
    std::copy(values.begin(), values.end(), a.m);
    return a;
}

// A rotation with a translation, and a general affine matrix with scale and shear.
Matrix34 RigidSample()
{
    // The rotation goes in first and the translation column after it, since setting that column
    // leaves the other three alone.
    Matrix34 a;
    a.SetRotationAxis({1, 2, 3}, 0.7f);
    a.SetTranslationColumn({4, -5, 6});
    return a;
}

// Its 3 x 3 part has determinant 2 * (12 - 0) - 0.5 * (1 + 1) = 23, so it can be inverted but is
// no rotation. Column 3 holds the translation (1, 2, -3).
const Matrix34 kGeneral = Rows34({2, 0.5f, 0, 1, 0.25f, 3, -1, 2, 1, 0, 4, -3});

} // namespace

// ---- building ----

TEST(MatrixTest, ConstructionAndColumns)
{
    // The constructor takes columns, so the x axis (1, 2, 3) lands in elements 0, 4 and 8.
    const Matrix34 a({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    EXPECT_EQ(Rows34({1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}), a);
    EXPECT_EQ(Vertex3(4, 5, 6), a.GetYAxis());
    EXPECT_EQ(Vertex3(7, 8, 9), a.GetZAxis());

    Matrix34 b;
    b.SetXAxis(1, 2, 3);
    b.SetYAxis(Vertex3(4, 5, 6));
    b.SetZAxis(7, 8, 9);
    b.SetOrigin(10, 11, 12);
    EXPECT_EQ(a, b);

    // SetTranslation replaces the whole matrix, resetting the axes to the identity, whereas
    // SetTranslationColumn below keeps them.
    b.SetTranslation(Vertex3(-1, -2, -3));
    EXPECT_EQ(Rows34({1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3}), b);
    Matrix34 c = a;
    c.SetTranslationColumn({0, 0, 5});
    EXPECT_EQ(Rows34({1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 5}), c);
    c.SetIdentity();
    EXPECT_EQ(Matrix34(), c);

    const Matrix44 wide(a);
    EXPECT_EQ(Rows44({1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12, 0, 0, 0, 1}), wide);

    Matrix44 d = Rows44({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    d.SetXAxis(1, 2, 3, 4);
    d.SetYAxis(Vertex4(5, 6, 7, 8));
    d.SetZAxis(9, 10, 11, 12);
    // The w of 99 must be dropped: the corner element becomes 1. The axis setters, by contrast, do
    // store their fourth component in row 3.
    d.SetOrigin(Vertex4(13, 14, 15, 99));
    EXPECT_EQ(Rows44({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 1}), d);
    d.SetTranslation(1, 2, 3);
    EXPECT_EQ(Rows44({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}), d);
}

// ---- rotations ----

TEST(MatrixTest, RotationsTurnCounterClockwise)
{
    struct Case {
        const char* name;
        // Member function pointers let one loop run the same checks for each axis and both matrix
        // sizes.
        void (Matrix34::*set34)(float);
        void (Matrix44::*set44)(float);
        Vertex3 from, to;
    };
    const Case cases[] = {
        {"x", &Matrix34::SetRotationX, &Matrix44::SetRotationX, {0, 1, 0}, {0, 0, 1}},
        {"y", &Matrix34::SetRotationY, &Matrix44::SetRotationY, {0, 0, 1}, {1, 0, 0}},
        {"z", &Matrix34::SetRotationZ, &Matrix44::SetRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nines shows that the setter writes the whole matrix; an element it
        // skipped, translation included, would keep its 9.
        Matrix34 a = Rows34({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        (a.*c.set34)(kHalfPi);
        ExpectVertexNear(c.to, a.TransformPoint(c.from), kTolerance);
        EXPECT_EQ(0.0f, a.m[3]);
        EXPECT_EQ(0.0f, a.m[7]);
        EXPECT_EQ(0.0f, a.m[11]);

        Matrix44 b = Rows44({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        (b.*c.set44)(kHalfPi);
        EXPECT_EQ(Matrix44(a), b);
    }
}

TEST(MatrixTest, TheFlipIsAnExactHalfTurnAboutXAndItsOwnInverse)
{
    // Being constexpr, the flip must be computable at compile time. Its entries are exact, so it
    // can be compared without tolerance, unlike the rotation by a rounded pi below.
    constexpr Matrix34 flip = FlipMatrix();
    EXPECT_EQ(flip.TransformPoint({1, 2, 3}), (Vertex3{1, -2, -3}));
    EXPECT_EQ(flip.Multiply(flip), Matrix34());
    Matrix34 turned;
    turned.SetRotationX(std::numbers::pi_v<float>);
    ExpectElementsNear(turned.m, flip.m);
}

TEST(MatrixTest, AxisRotation)
{
    Matrix34 a, z;
    z.SetRotationZ(0.3f);
    // The axis is normalised first.
    a.SetRotationAxis({0, 0, 5}, 0.3f);
    ExpectElementsNear(z.m, a.m);

    // A third of a turn about the diagonal cycles the axes.
    a.SetRotationAxis({1, 1, 1}, 2.0f * std::numbers::pi_v<float> / 3.0f);
    ExpectVertexNear({0, 1, 0}, a.TransformPoint({1, 0, 0}), kTolerance);
    ExpectVertexNear({0, 0, 1}, a.TransformPoint({0, 1, 0}), kTolerance);

    // A zero axis is used as it is: only the cosine terms remain.
    a.SetRotationAxis({0, 0, 0}, 0.5f);
    const float c = std::cos(0.5f);
    EXPECT_EQ(Rows34({c, 0, 0, 0, 0, c, 0, 0, 0, 0, c, 0}), a);

    Matrix44 b, z44;
    z44.SetRotationZ(0.3f);
    b.SetRotationAxis(Vertex4(0, 0, 5, 0), 0.3f);
    ExpectElementsNear(z44.m, b.m);
    // The 4-D axis is normalised over all four components, w included.
    b.SetRotationAxis(Vertex4(0, 0, 1, 1), kHalfPi);
    // Normalising (0, 0, 1, 1) gives z = sqrt(0.5). At a quarter turn the cosine terms vanish,
    // which leaves z itself in the sine places and z * z = 0.5 on the diagonal.
    const float h = std::sqrt(0.5f);
    ExpectElementsNear({0, -h, 0, 0, h, 0, 0, 0, 0, 0, h * h, 0, 0, 0, 0, 1}, b.m);
}

TEST(MatrixTest, RotateInPlaceTurnsTheTranslationToo)
{
    Matrix34 a;
    a.SetTranslation(1, 0, 0);
    // The quarter turn carries the translation (1, 0, 0) to (0, 1, 0): the rotation is applied
    // after the existing transform, not before it.
    a.RotateZ(kHalfPi);
    ExpectElementsNear({0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, a.m);

    struct Case {
        const char* name;
        void (Matrix34::*rotate)(float);
        void (Matrix34::*set)(float);
        void (Matrix44::*rotate44)(float);
    };
    const Case cases[] = {
        {"x", &Matrix34::RotateX, &Matrix34::SetRotationX, &Matrix44::RotateX},
        {"y", &Matrix34::RotateY, &Matrix34::SetRotationY, &Matrix44::RotateY},
        {"z", &Matrix34::RotateZ, &Matrix34::SetRotationZ, &Matrix44::RotateZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix34 rotation;
        (rotation.*c.set)(0.4f);
        Matrix34 turned = kGeneral;
        (turned.*c.rotate)(0.4f);
        // The in-place form must equal rotation times matrix; with the factors swapped the
        // translation would stay unturned.
        ExpectElementsNear(rotation.Multiply(kGeneral).m, turned.m);

        // Matrix44 combines rows 0..2 alone: row 3 stays as it was.
        Matrix44 wide(kGeneral);
        // Row 3 gets values other than 0, 0, 0, 1, so that a rotation touching it would be
        // noticed.
        wide.m[12] = 1;
        wide.m[13] = 2;
        wide.m[14] = 3;
        wide.m[15] = 4;
        (wide.*c.rotate44)(0.4f);
        const Matrix44 expected(rotation.Multiply(kGeneral));
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(expected.m[i], wide.m[i], kTolerance) << i;
        EXPECT_EQ(1.0f, wide.m[12]);
        EXPECT_EQ(2.0f, wide.m[13]);
        EXPECT_EQ(3.0f, wide.m[14]);
        EXPECT_EQ(4.0f, wide.m[15]);
    }

    Matrix34 axisRotation;
    axisRotation.SetRotationAxis({1, -2, 0.5f}, 1.1f);
    Matrix34 turned = kGeneral;
    turned.RotateAxis({1, -2, 0.5f}, 1.1f);
    ExpectElementsNear(axisRotation.Multiply(kGeneral).m, turned.m);

    Matrix44 wide(kGeneral);
    // With w = 0 the four-component normalisation gives the same axis as the three-component one,
    // so the results can be compared.
    wide.RotateAxis(Vertex4(1, -2, 0.5f, 0), 1.1f);
    ExpectElementsNear(Matrix44(axisRotation.Multiply(kGeneral)).m, wide.m);
}

TEST(MatrixTest, LookAtFramesTheViewerAlongMinusZ)
{
    const Vertex3 eye(5, 1, 2), target(0, 1, 2), up(0, 0, 1);
    Matrix34 a;
    a.SetLookAt(eye, target, up);
    // The viewer looks along -x with z up. The columns are right (0, 1, 0), up (0, 0, 1), backward
    // (1, 0, 0) and the eye, so the matrix takes viewer coordinates to world ones.
    ExpectElementsNear({0, 0, 1, 5, 1, 0, 0, 1, 0, 1, 0, 2}, a.m);
    // The point five units ahead of the viewer is the target.
    ExpectVertexNear(target, a.TransformPoint({0, 0, -5}), kTolerance);

    Matrix44 b;
    b.SetLookAt(eye, target, up);
    EXPECT_EQ(Matrix44(a), b);
}

// ---- products and inverses ----

TEST(MatrixTest, TransformAndRotateVector)
{
    const Matrix34 a = RigidSample();
    EXPECT_EQ(Vertex3(a.m[3], a.m[7], a.m[11]), a.TransformPoint({0, 0, 0}));
    EXPECT_EQ(Vertex3(0, 0, 0), a.RotateVector({0, 0, 0}));

    // Column 3 counts for points only.
    EXPECT_EQ(Vertex3(3.5f, 6.25f, 13), kGeneral.RotateVector({1, 3, 3}));
    // The rotated vector (3.5, 6.25, 13) plus the translation (1, 2, -3) gives this point.
    EXPECT_EQ(Vertex3(4.5f, 8.25f, 10), kGeneral.TransformPoint({1, 3, 3}));

    // The input w scales column 3 in a full transform, so w = 2 adds 4 * 2 = 8 to the first
    // component. RotateVector ignores both the given w of 7 and column 3, and returns w = 1.
    const Matrix44 wide = Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(Vertex4(1 + 4 + 9 + 8, 5 + 12 + 21 + 16, 9 + 20 + 33 + 24, 13 + 28 + 45 + 32),
              wide.Transform({1, 2, 3, 2}));
    EXPECT_EQ(Vertex4(1 + 4 + 9, 5 + 12 + 21, 9 + 20 + 33, 1), wide.RotateVector({1, 2, 3, 7}));
}

TEST(MatrixTest, MultiplyComposesAffineMaps)
{
    Matrix34 a;
    a.SetRotationZ(kHalfPi);
    a.SetTranslationColumn({1, 2, 3});
    Matrix34 b;
    b.SetTranslation(4, 5, 6);
    // Translation of a x b is a's rotation of b's translation plus a's translation.
    const Matrix34 ab = a.Multiply(b);
    // The rotation turns (4, 5, 6) into (-5, 4, 6), and adding (1, 2, 3) gives the translation
    // (-4, 6, 9).
    ExpectElementsNear({0, -1, 0, -4, 1, 0, 0, 6, 0, 0, 1, 9}, ab.m);

    const Matrix34 c = RigidSample().Multiply(kGeneral);
    const Vertex3 p(0.5f, -2, 3);
    // The right-hand factor acts first: transforming by the product equals transforming by the
    // general matrix and then by the rigid one.
    ExpectVertexNear(RigidSample().TransformPoint(kGeneral.TransformPoint(p)), c.TransformPoint(p), kTolerance);

    const Matrix44 x = Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const Matrix44 y = Rows44({2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0});
    // Rows of x meet columns of y: the first element is 1 * 2 + 4 * 1 = 6, which the reversed
    // product would not give.
    EXPECT_EQ(Rows44({6, 2, 9, 1, 18, 6, 21, 5, 30, 10, 33, 9, 42, 14, 45, 13}), x.Multiply(y));
    EXPECT_EQ(Matrix44(RigidSample()).Multiply(Matrix44(kGeneral)), Matrix44(RigidSample().Multiply(kGeneral)));
}

TEST(MatrixTest, DeterminantsAndTranspose)
{
    EXPECT_FLOAT_EQ(23.0f, kGeneral.Determinant3());
    // Only the 3 x 3 part counts, so a rotation gives 1 whatever its translation.
    EXPECT_FLOAT_EQ(1.0f, RigidSample().Determinant3());

    EXPECT_FLOAT_EQ(120.0f, Rows44({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5}).Determinant());
    // Swapping two rows flips the sign.
    EXPECT_FLOAT_EQ(-120.0f, Rows44({0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5}).Determinant());
    // The rows are evenly spaced, so the first plus the third is twice the second, and the
    // determinant is zero.
    EXPECT_FLOAT_EQ(0.0f, Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).Determinant());
    // Reversing four rows takes two swaps, so the sign stays positive: 1 * 2 * 3 * 4 = 24.
    EXPECT_FLOAT_EQ(24.0f, Rows44({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 0}).Determinant());

    EXPECT_EQ(Rows44({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}),
              Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).Transpose());
}

TEST(MatrixTest, InversesUndoTheMatrix)
{
    const Matrix34 rigid = RigidSample();
    ExpectElementsNear(rigid.Inverse().m, rigid.InverseRigid().m);
    ExpectElementsNear(Matrix34().m, rigid.Multiply(rigid.InverseRigid()).m);
    ExpectElementsNear(Matrix34().m, kGeneral.Multiply(kGeneral.Inverse()).m);
    // Multiplying from both sides catches an inverse that has its translation right for one order
    // only.
    ExpectElementsNear(Matrix34().m, kGeneral.Inverse().Multiply(kGeneral).m);

    const Matrix44 rigid44(rigid);
    ExpectElementsNear(rigid44.Inverse().m, rigid44.InverseRigid().m);
    EXPECT_EQ(Matrix44(rigid.InverseRigid()), rigid44.InverseRigid());
    // The last row is not 0, 0, 0, 1, so this needs a full 4 x 4 inverse; an affine shortcut would
    // fail.
    const Matrix44 general44 = Rows44({2, 0.5f, 0, 1, 0.25f, 3, -1, 2, 1, 0, 4, -3, 0.5f, -1, 0.25f, 2});
    ExpectElementsNear(Matrix44().m, general44.Multiply(general44.Inverse()).m);
    ExpectElementsNear(Matrix44().m, general44.Inverse().Multiply(general44).m);

    // The rigid form is only a transpose: on a scaled matrix it differs from the true inverse.
    Matrix34 scaled;
    scaled.Scale(2.0f);
    EXPECT_EQ(scaled, scaled.InverseRigid());
    ExpectElementsNear(Rows34({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0}).m, scaled.Inverse().m);
}

TEST(MatrixTest, DivideAndScaleChangeInPlaceAndReturnACopy)
{
    Matrix34 a = kGeneral;
    const Matrix34 doubled = a.Scale(2.0f);
    EXPECT_EQ(doubled, a);
    // Scaling covers all twelve elements, so the translation doubles too: -3 becomes -6. Dividing
    // by 2 restores the values exactly, as powers of two cause no rounding here.
    EXPECT_EQ(4.0f, a.m[0]);
    EXPECT_EQ(-6.0f, a.m[11]);
    EXPECT_EQ(kGeneral, a.Divide(2.0f));
    EXPECT_EQ(kGeneral, a);

    Matrix44 b;
    EXPECT_EQ(Rows44({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3}), b.Scale(3.0f));
    EXPECT_EQ(Rows44({1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.5f}), b.Divide(2.0f));
    // The corner element is scaled like the others, 1 * 3 / 2 = 1.5, and is not held at 1.
    EXPECT_EQ(1.5f, b.m[15]);
}

// ---- projections ----

TEST(MatrixTest, FrustumMapsNearAndFarPlanes)
{
    Matrix44 p;
    p.SetFrustum(-1, 1, -1, 1, 1, 10);
    // Depths -1 and -10 give w = 1 and w = 10. Dividing z by w then puts the near plane at -1 and
    // the far plane at +1.
    const Vertex4 nearPoint = p.Transform({0, 0, -1, 1});
    EXPECT_FLOAT_EQ(1.0f, nearPoint.w);
    EXPECT_FLOAT_EQ(-1.0f, nearPoint.z);
    const Vertex4 farPoint = p.Transform({0, 0, -10, 1});
    EXPECT_FLOAT_EQ(10.0f, farPoint.w);
    EXPECT_FLOAT_EQ(10.0f, farPoint.z);

    // Every element for an off-centre volume.
    p.SetFrustum(-1, 3, -2, 2, 2, 6);
    // Here the x scale is 2 * 2 / 4 = 1, the x offset (3 - 1) / 4 = 0.5, and the depth terms are
    // -(6 + 2) / 4 = -2 and -2 * 6 * 2 / 4 = -6.
    EXPECT_EQ(Rows44({1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, -2, -6, 0, 0, -1, 0}), p);
    Matrix44 q;
    q.SetFrustumInverse(-1, 3, -2, 2, 2, 6);
    EXPECT_EQ(Rows44({1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, -1.0f / 6.0f, 1.0f / 3.0f}), q);
    ExpectElementsNear(Matrix44().m, p.Multiply(q).m);
    ExpectElementsNear(Matrix44().m, q.Multiply(p).m);
}

TEST(MatrixTest, OrthoAndItsInverse)
{
    Matrix44 p;
    // Bottom is 480 and top is 0, so the y scale is negative: y = 0 maps to +1 and y = 480 to -1.
    // The depth offset is (3 + 1) / (3 - 1) = 2.
    p.SetOrtho(0, 640, 480, 0, 1, 3);
    // The depth offset is +(f+n)/(f-n).
    EXPECT_EQ(Rows44({2.0f / 640, 0, 0, -1, 0, 2.0f / -480, 0, 1, 0, 0, -1, 2, 0, 0, 0, 1}), p);
    Matrix44 q;
    q.SetOrthoInverse(0, 640, 480, 0, 1, 3);
    // Mapping x back gives 320 * x + 320, so -1 returns to 0 and +1 to 640. The depth row is the
    // same as in the forward matrix because -z + 2 undoes itself.
    EXPECT_EQ(Rows44({320, 0, 0, 320, 0, -240, 0, 240, 0, 0, -1, 2, 0, 0, 0, 1}), q);
    ExpectElementsNear(Matrix44().m, p.Multiply(q).m);
    ExpectElementsNear(Matrix44().m, q.Multiply(p).m);

    // The 2-D set-up: no depth offset.
    p.SetOrtho(0, 640, 480, 0, -1, 1);
    // Near and far are opposite, so their sum, and with it the offset, is zero, while the scale is
    // -2 / 2 = -1.
    EXPECT_EQ(0.0f, p.m[11]);
    EXPECT_EQ(-1.0f, p.m[10]);
}

// ---- binary forms ----

TEST(MatrixTest, BinaryFormsAreTheFloatsInStorageOrder)
{
    // The bytes of 1.0f, lowest first; building the expected data by hand fixes the byte order
    // independently of the writer.
    const Bytes one{0, 0, 0x80, 0x3F}, zero{0, 0, 0, 0};
    Bytes identity34, identity44;
    for (int i = 0; i < 16; ++i) {
        // In rows of four the diagonal sits at indices 0, 5, 10 and 15. The 3 x 4 identity is the
        // first 12 elements of the same sequence.
        const Bytes& element = (i % 5 == 0) ? one : zero;
        if (i < 12)
            identity34.insert(identity34.end(), element.begin(), element.end());
        identity44.insert(identity44.end(), element.begin(), element.end());
    }
    ASSERT_EQ(48u, identity34.size());
    EXPECT_EQ(identity34, Written(Matrix34()));
    EXPECT_EQ(identity44, Written(Matrix44()));

    // Element i holds the float i + 1: row by row, translation in elements 3, 7 and 11.
    Bytes counting;
    for (int i = 0; i < 16; ++i) {
        // Writing a two-component vertex puts out x first, so its first four bytes serve as the
        // encoded form of one float.
        const Bytes le = Written(Vertex2(static_cast<float>(i + 1), 0));
        counting.insert(counting.end(), le.begin(), le.begin() + 4);
    }
    EXPECT_EQ(counting, Written(Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})));

    MemoryInputStream in(counting);
    Matrix34 a;
    a.Read(in);
    EXPECT_EQ(Rows34({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), a);
    EXPECT_EQ(Vertex3(4, 8, 12), a.TransformPoint({0, 0, 0}));
    // Twelve floats of four bytes: the read must stop exactly there and leave the rest of the
    // stream for the next reader.
    EXPECT_EQ(48, in.Tell());
    in.Seek(0);
    Matrix44 b;
    b.Read(in);
    EXPECT_EQ(Rows44({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), b);
}

TEST(MatrixTest, ShortReadThrowsAndKeepsTheMatrix)
{
    // Each buffer is one byte short of the 48 or 64 needed. The filler makes floats of about 3, so
    // a matrix that was partly filled before the throw would fail the comparison.
    const Bytes forty(47, 0x40), sixty(63, 0x40);
    MemoryInputStream in34(forty, "cut.kiv");
    Matrix34 a = kGeneral;
    EXPECT_THROW(a.Read(in34), KivError);
    EXPECT_EQ(kGeneral, a);

    MemoryInputStream in44(sixty, "cut.kiv");
    Matrix44 b;
    // The error must carry the stream's name, so that a damaged file can be identified.
    EXPECT_THAT(KivErrorText([&] { b.Read(in44); }), ::testing::HasSubstr("cut.kiv"));
    EXPECT_EQ(Matrix44(), b);
}

// ---- text forms ----

TEST(MatrixTest, PrintFormsUseWidthNine)
{
    Matrix34 a;
    // The large value prints as 1.23457e+06, which is 11 characters: nine is a minimum width, and
    // longer numbers push the line out instead of being cut.
    a.SetOrigin(5, -0.5f, 1234567);
    a.m[1] = 1.0f / 3.0f;
    a.m[8] = -1.5e-7f;
    EXPECT_EQ("        1, 0.333333,        0,        5\n"
              "        0,        1,        0,     -0.5\n"
              " -1.5e-07,        0,        1,1.23457e+06\n",
              Printed(a));

    // The stream operator must give the same layout with four rows, each ending in a newline, the
    // last one included.
    std::ostringstream out;
    out << Matrix44();
    EXPECT_EQ("        1,        0,        0,        0\n"
              "        0,        1,        0,        0\n"
              "        0,        0,        1,        0\n"
              "        0,        0,        0,        1\n",
              out.str());
}
