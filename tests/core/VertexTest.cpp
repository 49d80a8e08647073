/*
 * Fixes the behaviour of the vertex types: arithmetic, comparison, clipping and segment geometry,
 * then their binary and text forms. Most tests walk a table of cases that sit on or just beside a
 * limit, because many of the rules turn on a strict comparison with GeomEpsilon or with zero.
 * Exact results use EXPECT_EQ; computed ones allow a small rounding error. The stream tests also
 * check what stays unchanged after a failed read or after printing.
 */
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/Vertex3.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/Printed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compares each component with gtest's tolerance of four units in the last place, which absorbs
// rounding in square roots and divisions.
void ExpectVertexEq(const Vertex3& expected, const Vertex3& actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

// A locale whose decimal point is ',' and that groups thousands, built in place so the test
// needs no installed system locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits, so 1234567 would print as 1.234.567 if this locale were obeyed.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

// ---- Vertex3 arithmetic ----

TEST(VertexTest, NormalizedAndDivisionLeaveZeroCasesUnchanged)
{
    EXPECT_EQ(Vertex3(0, 0, 0), Vertex3(0, 0, 0).Normalized());
    // Dividing by zero returns the vector as it was, not infinities.
    EXPECT_EQ(Vertex3(1, -2, 3), Vertex3(1, -2, 3) / 0.0f);
    EXPECT_EQ(Vertex3(0.5f, -1, 1.5f), Vertex3(1, -2, 3) / 2.0f);

    // The length is 5, so the components become 3/5 and -4/5.
    ExpectVertexEq({0.6f, 0, -0.8f}, Vertex3(3, 0, -4).Normalized());
    // Underflowing length squared counts as zero length rather than dividing by zero.
    EXPECT_EQ(Vertex3(1e-30f, 0, 0), Vertex3(1e-30f, 0, 0).Normalized());
}

TEST(VertexTest, CrossIsRightHanded)
{
    EXPECT_EQ(Vertex3(0, 0, 1), Vertex3(1, 0, 0).Cross({0, 1, 0}));
    EXPECT_EQ(Vertex3(1, 0, 0), Vertex3(0, 1, 0).Cross({0, 0, 1}));
    EXPECT_EQ(Vertex3(0, 1, 0), Vertex3(0, 0, 1).Cross({1, 0, 0}));
    // Worked out: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. The axis cases above fix the
    // sign, this one the mixing of components.
    EXPECT_EQ(Vertex3(-3, 6, -3), Vertex3(1, 2, 3).Cross({4, 5, 6}));
}

TEST(VertexTest, NearlyEqualsBandIsStrict)
{
    // The band edge is this exact single; a near neighbour would move which cases fall inside.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(GeomEpsilon), 0x3727C5ACu);

    struct Case {
        Vertex3 a;
        bool expected;
    };
    // A difference equal to GeomEpsilon is already too large. The last case is about 0.0000127
    // long, more than the band, yet counts as near because components are compared one by one.
    const Case cases[] = {
        {{0, 0, 0}, true},
        {{0.000005f, 0, 0}, true},
        {{-0.000005f, 0, 0}, true},
        {{GeomEpsilon, 0, 0}, false},
        {{-GeomEpsilon, 0, 0}, false},
        {{0, GeomEpsilon, 0}, false},
        {{0, 0, -GeomEpsilon}, false},
        {{0, 0.000009f, -0.000009f}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.a.NearlyEquals({0, 0, 0})) << c.a;
        // Swapping the operands must give the same answer.
        EXPECT_EQ(c.expected, Vertex3(0, 0, 0).NearlyEquals(c.a)) << c.a;
    }

    EXPECT_TRUE(Vertex4(1, 2, 3, 4).NearlyEquals({1.000005f, 2, 3, 4}));
    EXPECT_FALSE(Vertex4(0, 0, 0, 0).NearlyEquals({0, 0, 0, GeomEpsilon}));
    EXPECT_FALSE(Vertex4(0, 0, 0, 0).NearlyEquals({GeomEpsilon, 0, 0, 0}));
}

TEST(VertexTest, LessOrdersFromTheLastComponent)
{
    struct Case {
        Vertex3 a, b;
        bool expected;
    };
    const Case cases[] = {
        {{9, 9, 1}, {0, 0, 2}, true}, // z decides before y and x
        {{0, 0, 2}, {9, 9, 1}, false}, {{9, 1, 5}, {0, 2, 5}, true}, // equal z: y decides
        {{0, 2, 5}, {9, 1, 5}, false}, {{1, 5, 5}, {2, 5, 5}, true}, // equal z and y: x decides
        {{2, 5, 5}, {1, 5, 5}, false}, {{1, 2, 3}, {1, 2, 3}, false}, // equal: strict
    };
    for (const Case& c : cases) {
        const Vertex3 a3 = c.a, b3 = c.b;
        EXPECT_EQ(c.expected, a3.Less(b3)) << a3 << " < " << b3;
        // Both sides get w = 7, so the decision falls through to z, y and x and has to match the
        // Vertex3 result.
        EXPECT_EQ(c.expected, Vertex4(c.a.x, c.a.y, c.a.z, 7).Less({c.b.x, c.b.y, c.b.z, 7})) << a3 << " < " << b3;
    }
    // Vertex4 puts w above z.
    EXPECT_TRUE(Vertex4(9, 9, 9, 1).Less({0, 0, 0, 2}));
    EXPECT_FALSE(Vertex4(0, 0, 0, 2).Less({9, 9, 9, 1}));

    EXPECT_TRUE(Vertex2(9, 1).Less({0, 2}));
    EXPECT_FALSE(Vertex2(0, 2).Less({9, 1}));
    EXPECT_TRUE(Vertex2(1, 5).Less({2, 5}));
    EXPECT_FALSE(Vertex2(1, 5).Less({1, 5}));
}

TEST(VertexTest, ClosestPointOnSegment)
{
    struct Case {
        Vertex3 p, a, b, expected;
    };
    // The foot of the perpendicular is held between a and b. For (4, 3, 7) it lies at 4/10 of the
    // way, giving (4, 0, 0). When a equals b there is no direction to project on and that point
    // itself is returned.
    const Case cases[] = {
        {{-5, 3, 0}, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, // before a
        {{15, 3, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, // beyond b
        {{10, 3, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, // level with b
        {{4, 3, 7}, {0, 0, 0}, {10, 0, 0}, {4, 0, 0}}, // foot of the perpendicular
        {{2, 2, 0}, {0, 0, 0}, {4, 4, 0}, {2, 2, 0}}, // on the segment
        {{1, 2, 3}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, // a == b
    };
    for (const Case& c : cases)
        ExpectVertexEq(c.expected, c.p.ClosestPointOnSegment(c.a, c.b));
}

// ---- Vertex4 ----

TEST(VertexTest, Vertex4ConstructionAndDivision)
{
    EXPECT_EQ(Vertex4(0, 0, 0, 1), Vertex4());
    EXPECT_EQ(Vertex4(1, 2, 3, 1), Vertex4(Vertex3(1, 2, 3)));
    // 1 + 4 + 9 + 16 = 30, so w counts towards the length.
    EXPECT_FLOAT_EQ(30.0f, Vertex4(1, 2, 3, 4).LengthSquared());

    Vertex4 v(2, 4, 6, 8);
    // The result is checked both as returned and in v, since the call changes the vertex itself; a
    // zero divisor leaves it alone.
    EXPECT_EQ(Vertex4(2, 4, 6, 8), v.DivideInPlace(0.0f));
    EXPECT_EQ(Vertex4(2, 4, 6, 8), v);
    EXPECT_EQ(Vertex4(1, 2, 3, 4), v.DivideInPlace(2.0f));
    EXPECT_EQ(Vertex4(1, 2, 3, 4), v);
}

TEST(VertexTest, OutcodeBitsFollowTheClipPlanes)
{
    struct Case {
        Vertex4 v;
        int expected;
    };
    // The bits are 1 for x < -w, 2 for x > w, 4 for y > w, 8 for y < -w, 16 for z < 0 and 32 for z
    // > w. With w = -1 the origin is beyond both x faces and both y faces and has z > w, but z is
    // not below 0, so 16 stays clear.
    const Case cases[] = {
        {{0, 0, 0.5f, 1}, 0},
        {{2, 0, 0.5f, 1}, 2},
        {{-2, 0, 0.5f, 1}, 1},
        {{0, 2, 0.5f, 1}, 4},
        {{0, -2, 0.5f, 1}, 8},
        {{0, 0, -0.5f, 1}, 16},
        {{0, 0, 2, 1}, 32},
        {{1, -1, 0, 1}, 0}, // on the faces is inside
        {{0, 0, 1, 1}, 0},
        {{2, 2, -1, 1}, 2 | 4 | 16},
        {{-3, -3, 3, 1}, 1 | 8 | 32},
        {{0, 0, 0, -1}, 1 | 2 | 4 | 8 | 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.v.Outcode()) << c.v;
}

TEST(VertexTest, ProjectDividesByPositiveW)
{
    EXPECT_EQ(Vertex3(1, -2, 0.5f), Vertex4(2, -4, 1, 2).Project());
    // A w of zero or less gives the origin rather than a division.
    EXPECT_EQ(Vertex3(0, 0, 0), Vertex4(2, -4, 1, 0).Project());
    EXPECT_EQ(Vertex3(0, 0, 0), Vertex4(2, -4, 1, -1).Project());
    // The threshold is strict.
    EXPECT_EQ(Vertex3(0, 0, 0), Vertex4(2, -4, 1, GeomEpsilon).Project());
}

// ---- SegmentsIntersect2D ----

TEST(VertexTest, SegmentsIntersect2D)
{
    struct Case {
        const char* name;
        Vertex2 a0, a1, b0, b1;
        bool expected;
        Vertex2 point;
    };
    // Parallel segments report no crossing, even when they overlap on one line. Ends may miss by
    // less than epsilon: a gap of 0.000005 counts, and the point is then (1.000005, 0), on b's
    // line and not pulled back to a's end. A gap of 0.0001 does not count.
    const Case cases[] = {
        {"crossing diagonals", {0, 0}, {1, 1}, {0, 1}, {1, 0}, true, {0.5f, 0.5f}},
        {"crossing off centre", {0, 0}, {4, 2}, {1, 2}, {3, 0}, true, {2, 1}},
        {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, {}},
        {"parallel apart", {0, 0}, {2, 1}, {0, 0.5f}, {2, 1.5f}, false, {}},
        {"touching at an end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true, {1, 0}},
        {"end within epsilon", {0, 0}, {1, 0}, {1.000005f, 0}, {1.000005f, 1}, true, {1.000005f, 0}},
        {"end beyond epsilon", {0, 0}, {1, 0}, {1.0001f, 0}, {1.0001f, 1}, false, {}},
        {"vertical a", {2, -1}, {2, 3}, {0, 1}, {4, 1}, true, {2, 1}},
        {"horizontal a", {0, 1}, {4, 1}, {2, -1}, {2, 3}, true, {2, 1}},
        {"crossing at a0", {0, 0}, {1, 1}, {-1, 1}, {1, -1}, true, {0, 0}},
        {"lines cross outside both", {0, 0}, {1, 1}, {0.9f, 0}, {2, 0.5f}, false, {}},
        {"boxes apart in y", {0, 0}, {1, 1}, {0, 2}, {1, 3}, false, {}},
    };
    for (const Case& c : cases) {
        // Values far from every expected point make the check below fail if a hit is reported
        // without storing its point.
        Vertex2 out{-99, -99};
        EXPECT_EQ(c.expected, SegmentsIntersect2D(c.a0, c.a1, c.b0, c.b1, out)) << c.name;
        if (c.expected) {
            EXPECT_NEAR(c.point.x, out.x, 1e-6f) << c.name;
            EXPECT_NEAR(c.point.y, out.y, 1e-6f) << c.name;
        }
    }
}

// ---- binary forms ----

TEST(VertexTest, BinaryFormsAreRawLittleEndianFloats)
{
    // 1.0 is 0x3F800000, stored lowest byte first. In the Vertex4 line the 0x80 that ends the
    // third group is the sign of -0.0, which has to survive.
    EXPECT_EQ((Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}), Written(Vertex3(1, 0, 0)));
    EXPECT_EQ((Bytes{0, 0, 0xC0, 0xBF, 0, 0, 0x20, 0x41}), Written(Vertex2(-1.5f, 10)));
    EXPECT_EQ((Bytes{0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0x80, 0x3F}), Written(Vertex4(2, 0, -0.0f, 1)));

    // Holds 1, 2, 3, 4 and one extra byte. The three types read the same bytes after a rewind, and
    // the final position of 16 shows that the extra byte is left.
    const Bytes bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40, 0xAA};
    MemoryInputStream in(bytes);
    Vertex3 v3;
    v3.Read(in);
    EXPECT_EQ(Vertex3(1, 2, 3), v3);
    in.Seek(0);
    Vertex2 v2;
    v2.Read(in);
    EXPECT_EQ(Vertex2(1, 2), v2);
    in.Seek(0);
    Vertex4 v4;
    v4.Read(in);
    EXPECT_EQ(Vertex4(1, 2, 3, 4), v4);
    EXPECT_EQ(16, in.Tell());
}

TEST(VertexTest, ShortReadThrowsAndKeepsTheValue)
{
    // One byte short of two, three and four floats, so all components but the last could be read.
    // The old value has to stay whole, not half replaced.
    const Bytes seven(7, 0x11), eleven(11, 0x11), fifteen(15, 0x11);
    {
        MemoryInputStream in(seven, "short.bin");
        Vertex2 v(5, 6);
        EXPECT_THROW(v.Read(in), KivError);
        EXPECT_EQ(Vertex2(5, 6), v);
    }
    {
        MemoryInputStream in(eleven, "short.bin");
        Vertex3 v(5, 6, 7);
        EXPECT_THAT(KivErrorText([&] { v.Read(in); }), ::testing::HasSubstr("short.bin"));
        EXPECT_EQ(Vertex3(5, 6, 7), v);
    }
    {
        MemoryInputStream in(fifteen, "short.bin");
        Vertex4 v(5, 6, 7, 8);
        EXPECT_THROW(v.Read(in), KivError);
        EXPECT_EQ(Vertex4(5, 6, 7, 8), v);
    }
}

// ---- text forms ----

TEST(VertexTest, PrintForms)
{
    EXPECT_EQ("(1,2,3)", Printed(Vertex3(1, 2, 3)));
    EXPECT_EQ("(1,2.5,-3)", Printed(Vertex3(1, 2.5f, -3)));
    // Numbers have six significant digits and switch to an exponent when very large or small:
    // 1234567 becomes 1.23457e+06.
    EXPECT_EQ("(1.23457e+06,0.0001,1e-05)", Printed(Vertex3(1234567, 0.0001f, 0.00001f)));
    EXPECT_EQ("(0.333333,123456,-0)", Printed(Vertex3(1.0f / 3.0f, 123456, -0.0f)));
    // Vertex4 puts no comma between z and w, so 3 and 4 print as 34.
    EXPECT_EQ("(1,2,34)", Printed(Vertex4(1, 2, 3, 4)));
    EXPECT_EQ("(0,0,01)", Printed(Vertex4()));

    std::ostringstream out;
    PrintVertex3(out, 0.5f, -1, 1e10f);
    out << ' ' << Vertex3(7, 8, 9) << ' ' << Vertex4(1, 2, 3, 4);
    EXPECT_EQ("(0.5,-1,1e+10) (7,8,9) (1,2,34)", out.str());
}

TEST(VertexTest, PrintIgnoresTheStreamLocaleAndFlags)
{
    std::ostringstream out;
    // The locale takes ownership of the facet and deletes it, so the plain new needs no matching
    // delete.
    out.imbue(std::locale(std::locale::classic(), new CommaDecimal));
    // Any one of these settings would change the output if Print obeyed it: 1.5 would come out as
    // +1,50.
    out << std::fixed << std::setprecision(2) << std::showpos;
    Vertex3(1.5f, 1234567, -3).Print(out);
    Vertex4(0.25f, 1000, 2, 3).Print(out);
    EXPECT_EQ("(1.5,1.23457e+06,-3)(0.25,1000,23)", out.str());

    // The caller's settings survive.
    out.str("");
    // str("") clears just the text. The sign, the comma and the two decimals below show that
    // flags, locale and precision are all back in force.
    out << 1.5;
    EXPECT_EQ("+1,50", out.str());
}
