/*
 * Pins down how a mover is stored and how it moves. The record tests compare its serialized bytes
 * with a record built by hand, so a change in field order or size fails there. The motion tests
 * check how a start time, a velocity and the two turn rates give a transform or position at a
 * later time, and what committing a rotation changes. The rest turn, tilt, right and re-frame a
 * mover, checking that its axes stay a proper rotation and its translation changes only when a
 * matrix is applied.
 */
#include "ObjectTestSupport.h"

#include "core/BlockTypes.h"
#include "objects/Mover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The matrix holds three rows of four floats, so a column's entries lie four apart. Columns 0 to 2
// are the heading, side and up axes and column 3 is the translation.
Vertex3 Column(const Matrix34& m, int c)
{
    return {m.m[c], m.m[4 + c], m.m[8 + c]};
}

void ExpectNear(const Vertex3& actual, const Vertex3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// These values must match MovingMoverRecord field by field; change both together. No linked object
// is set, which the record shows as id -1.
Mover MovingMover()
{
    Mover m;
    m.room = 2;
    m.startTime = 1000;
    m.yawRate = 0.001f;
    m.pitchRate = -0.002f;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.acceleration = {0.5f, 0.25f, -1};
    m.velocity = {0.01f, 0, 0.02f};
    m.input = {1, 0, 0};
    m.groundNormal = {0, 0, 1};
    m.wakeTime = 1040;
    return m;
}

// Three leading ints (12 bytes) come before the payload, whose 120 bytes the third int announces:
// three ints (12), two floats (8), the matrix (48), four vectors (48) and a last int (4).
std::string MovingMoverRecord(std::int32_t linkedId)
{
    Matrix34 t;
    t.SetTranslationColumn({1, 2, 3});
    return Bytes()
        .I(71)
        .I(16)
        .I(120)
        .I(2)
        .I(linkedId)
        .I(1000)
        .F(0.001f)
        .F(-0.002f)
        .M34(t)
        .V3(0.5f, 0.25f, -1)
        .V3(0.01f, 0, 0.02f)
        .V3(1, 0, 0)
        .V3(0, 0, 1)
        .I(1040)
        .str();
}

// A mover whose rotation is given by its heading, side and up columns.
Mover WithAxes(const Vertex3& heading, const Vertex3& side, const Vertex3& up)
{
    Mover m;
    m.transform = Matrix34(heading, side, up, {4, 5, 6});
    return m;
}

bool Finite(const Matrix34& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

using MoverRecordTest = ObjectBlockTest;

TEST_F(MoverRecordTest, WritesAndReadsItsRecordByteForByte)
{
    const std::string record = MovingMoverRecord(-1);
    ASSERT_EQ(record.size(), 132u);
    const Mover mover = MovingMover();
    EXPECT_EQ(WrittenBytes(mover), record);
    EXPECT_EQ(mover.goSize(), 120);

    // Writing the mover that was read must give the same bytes again, which shows that reading
    // lost no field.
    auto read = ReadAs<Mover>(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->TypeId(), BlockType::Mover);
    EXPECT_EQ(WrittenBytes(*read), record);
}

TEST_F(MoverRecordTest, WritesItsLinkedObjectsIdAndReadsNoLink)
{
    class Linked : public ActiveObjectBase {
    public:
        void Dump(std::ostream&) const override { }
        std::int32_t TypeId() const override { return 29; }
    } linked;
    linked.objectId = 7;
    Mover mover = MovingMover();
    mover.linkedObject = &linked;
    EXPECT_EQ(WrittenBytes(mover), MovingMoverRecord(7));

    // Reading drops the id instead of resolving it: a record holding 7 gives a null link, and
    // writing that mover again stores -1.
    auto read = ReadAs<Mover>(MovingMoverRecord(7));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->linkedObject, nullptr);
    EXPECT_EQ(WrittenBytes(*read), MovingMoverRecord(-1));
}

TEST_F(MoverRecordTest, AShortRecordIsAnError)
{
    const std::string record = MovingMoverRecord(-1);
    // The cut at 100 bytes leaves 88 of the payload's 120, ending inside the velocity, although
    // the size field still announces all 120.
    EXPECT_THAT(ErrorOf(record.substr(0, 100)), ::testing::HasSubstr("unexpected end of data"));
}

TEST(Mover, TransformWaitsThreeMillisecondsWhilePositionMovesAtOnce)
{
    Mover m;
    m.startTime = 1000;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.velocity = {0.01f, 0, 0};
    m.yawRate = 0.001f;
    m.pitchRate = 0.002f;

    // Two milliseconds after the start the whole stored transform comes back, translation
    // included, while PositionAt has already added 0.01 * 2 = 0.02. A time before the start
    // extrapolates backwards: 10 ms earlier gives 1 - 0.1 = 0.9.
    EXPECT_EQ(m.TransformAt(1002), m.transform);
    ExpectNear(m.PositionAt(1002), {1.02f, 2, 3});
    ExpectNear(m.PositionAt(990), {0.9f, 2, 3});

    // Pitched about the heading first (0.04 rad), then turned about Z (0.02 rad).
    const Matrix34 at = m.TransformAt(1020);
    const float yaw = 0.02f;
    const float pitch = 0.04f;
    ExpectNear(Column(at, 0), {std::cos(yaw), std::sin(yaw), 0});
    // This column depends on the order of the rotations: tilting first gives (0, -sin, cos) of the
    // pitch, which the yaw then swings about Z. In the opposite order its x would be 0.
    ExpectNear(Column(at, 2), {std::sin(yaw) * std::sin(pitch), -std::cos(yaw) * std::sin(pitch), std::cos(pitch)});
    ExpectNear(Column(at, 3), {1.2f, 2, 3});
    ExpectNear(m.PositionAt(1020), {1.2f, 2, 3});
    EXPECT_EQ(m.startTime, 1000);
}

TEST(Mover, CommitRotationKeepsTheStoredTranslationAndRestartsTheClock)
{
    Mover m;
    m.startTime = 1000;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.velocity = {0.01f, 0, 0};
    // A quarter turn in 20 ms, so the heading committed at 1020 points along Y.
    m.yawRate = Pi / 2 / 20;

    m.CommitRotation(1020);
    EXPECT_EQ(m.startTime, 1020);
    // The 0.2 travelled since 1000 is not folded into the translation. As the clock restarts at
    // 1020, the position at 1030 counts only 10 ms of velocity: 1 + 0.1 = 1.1.
    ExpectNear(m.Translation(), {1, 2, 3});
    ExpectNear(m.HeadingAxis(), {0, 1, 0});
    ExpectNear(m.PositionAt(1030), {1.1f, 2, 3});
    // Committed at once, without the 3 ms wait of TransformAt.
    m.CommitRotation(1021);
    ExpectNear(m.HeadingAxis(), {-std::sin(Pi / 40), std::cos(Pi / 40), 0});
}

TEST(Mover, GetHeadingTable)
{
    // The angle is not normalized to run from zero to a full turn: (0.8, -0.6) gives about -0.64,
    // while (0.6, -0.8) gives about 5.36. Code comparing headings has to allow for both forms.
    const struct {
        Vertex3 heading;
        float expected;
    } cases[] = {
        {{1, 0, 0}, 0},
        {{0.8f, -0.6f, 0}, std::asin(-0.6f)},
        {{-0.8f, -0.6f, 0}, Pi - std::asin(-0.6f)},
        {{0.8f, 0.6f, 0}, std::asin(0.6f)},
        {{-1, 0, 0}, Pi},
        {{0, 1, 0}, Pi / 2},
        {{0, -1, 0}, 3 * Pi / 2},
        {{0.6f, -0.8f, 0}, 2 * Pi - std::acos(0.6f)},
        {{-0.6f, 0.8f, 0}, std::acos(-0.6f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.heading.x) + "," + ::testing::PrintToString(c.heading.y));
        Mover m;
        m.transform.SetXAxis(c.heading);
        EXPECT_NEAR(m.GetHeading(), c.expected, 1e-5f);
    }
}

TEST(Mover, TurnsKeepTheirPosition)
{
    Mover m;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.Turn(Pi / 2);
    ExpectNear(m.HeadingAxis(), {0, 1, 0});
    ExpectNear(m.Translation(), {1, 2, 3});

    // Pitch turns about the heading axis, so the heading stays put and only the side and up axes
    // swing.
    m.Pitch(0.3f);
    ExpectNear(m.HeadingAxis(), {0, 1, 0});
    ExpectNear(Column(m.transform, 2), {std::sin(0.3f), 0, std::cos(0.3f)});
    ExpectNear(m.Translation(), {1, 2, 3});

    // SetHeading discards the tilt as well: the up axis returns to vertical.
    m.SetHeading(Pi);
    ExpectNear(m.HeadingAxis(), {-1, 0, 0});
    ExpectNear(Column(m.transform, 2), {0, 0, 1});
    ExpectNear(m.Translation(), {1, 2, 3});
}

// Mouse look's sequences of turns (about world Z) and tilts: the heading and tilt they end at, the
// tilt held short of straight up or down, and never a roll (the first axis exactly level).
TEST(Mover, TurnAndPitchSequencesKeepTheHorizonLevel)
{
    struct Step {
        bool turn;
        float angle;
    };
    struct SequenceCase {
        const char* what;
        std::vector<Step> steps;
        float heading;
        float pitch;
    };
    // Even steps turn and odd ones tilt, by one to five times 0.37 or -0.21. The tilt at i = 9 is
    // 1.85, enough to run into the pitch limit.
    const std::vector<Step> zigzag = [] {
        std::vector<Step> steps;
        for (int i = 0; i < 20; ++i)
            steps.push_back({i % 2 == 0, (i % 3 == 0 ? 0.37f : -0.21f) * static_cast<float>(i % 5 + 1)});
        return steps;
    }();
    float zigzagHeading = 0.0f;
    float zigzagPitch = 0.0f;
    // The expected tilt is clamped after each step, since clamping only the final sum gives
    // another answer: -3 then +0.5 must end at 0.5 - MaxPitch, not at -MaxPitch.
    for (const Step& step : zigzag) {
        if (step.turn)
            zigzagHeading += step.angle;
        else
            zigzagPitch = std::clamp(zigzagPitch + step.angle, -Mover::MaxPitch, Mover::MaxPitch);
    }
    for (const SequenceCase& c : {
             SequenceCase{"TurnAndBack", {{true, 0.4f}, {true, -0.4f}}, 0.0f, 0.0f},
             SequenceCase{"TiltAndBack", {{false, 0.4f}, {false, -0.4f}}, 0.0f, 0.0f},
             SequenceCase{"TurnWhileTilted", {{false, -0.6f}, {true, 1.0f}, {true, 0.5f}}, 1.5f, -0.6f},
             SequenceCase{
                 "TiltHeldShortOfStraightDown", {{false, 1.2f}, {false, 1.2f}, {true, 0.3f}}, 0.3f, Mover::MaxPitch},
             SequenceCase{"TiltHeldShortOfStraightUp", {{false, -3.0f}, {false, 0.5f}}, 0.0f, 0.5f - Mover::MaxPitch},
             SequenceCase{"TwentyMixedMoves", zigzag, zigzagHeading, zigzagPitch},
         }) {
        Mover m;
        m.transform.SetTranslationColumn({1, 2, 3});
        for (const Step& step : c.steps) {
            if (step.turn)
                m.Turn(step.angle);
            else
                m.Pitch(step.angle);
            // Compared exactly, after every step: this is the z part of the first axis, and any
            // drift in it would be a roll. The next check, on the up axis's z, rules out tipping
            // over.
            EXPECT_EQ(m.transform.m[8], 0.0f) << c.what;
            EXPECT_GT(m.transform.m[10], 0.0f) << c.what;
        }
        // atan2 gives an angle within half a turn of zero, while the expected heading is a plain
        // sum, so remainder removes whole turns from the difference.
        const float heading = std::atan2(m.transform.m[4], m.transform.m[0]);
        EXPECT_NEAR(std::remainder(heading - c.heading, 2.0f * Pi), 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(m.PitchAngle(), c.pitch, 1e-5f) << c.what;
        ExpectNear(m.Translation(), {1, 2, 3});
        // Still a rotation: the axes unit length and at right angles.
        EXPECT_NEAR(m.transform.Determinant3(), 1.0f, 1e-5f) << c.what;
        // A sheared frame can also have determinant 1, so the right angle is checked separately.
        EXPECT_NEAR(Column(m.transform, 0).Dot(Column(m.transform, 1)), 0.0f, 1e-6f) << c.what;
    }
}

TEST(Mover, KeepUprightRightsAnUpsideDownFrameAndKeepsTheHeading)
{
    // A half turn about the heading: side and up are both reversed, and the heading is already
    // level.
    Mover upsideDown = WithAxes({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
    upsideDown.KeepUpright();
    ExpectNear(Column(upsideDown.transform, 0), {1, 0, 0});
    ExpectNear(Column(upsideDown.transform, 1), {0, 1, 0});
    ExpectNear(Column(upsideDown.transform, 2), {0, 0, 1});
    ExpectNear(upsideDown.Translation(), {4, 5, 6});

    // Pitched down but upright: left as it is.
    const Mover pitched = WithAxes({0.6f, 0, -0.8f}, {0, 1, 0}, {0.8f, 0, 0.6f});
    Mover kept = pitched;
    kept.KeepUpright();
    EXPECT_EQ(kept.transform, pitched.transform);

    // Upright levels the heading.
    kept.Upright();
    ExpectNear(Column(kept.transform, 0), {1, 0, 0});
    ExpectNear(Column(kept.transform, 2), {0, 0, 1});
}

TEST(Mover, AVerticalHeadingKeepsItsRotationAndStaysFinite)
{
    // Pitched past the vertical: the up axis dips below the horizon while the heading points up.
    Mover m = WithAxes({0, 0, 1}, {0, 1, 0}, {1, 0, -1e-7f});
    // The heading has no horizontal part to level, and scaling a zero vector to unit length would
    // give NaN. Both calls must therefore leave the matrix exactly as it was.
    const Matrix34 before = m.transform;
    m.KeepUpright();
    EXPECT_TRUE(Finite(m.transform));
    EXPECT_EQ(m.transform, before);
    m.Upright();
    EXPECT_EQ(m.transform, before);

    // Turned nose up through a tilted frame: float rounding leaves the up axis just below zero.
    Mover tilted;
    Matrix34 noseUp;
    noseUp.SetRotationY(-Pi / 2);
    tilted.SetTransform(noseUp, 0);
    // Guards the setup: if rounding left this at zero or above, the frame would not count as
    // upside down and the checks below would prove nothing.
    ASSERT_LT(Column(tilted.transform, 2).z, 0.0f);
    tilted.CommitRotation(10);
    EXPECT_TRUE(Finite(tilted.transform));
    tilted.Upright();
    EXPECT_TRUE(Finite(tilted.transform));
}

TEST(Mover, ApplyMatrixCarriesTheMotionIntoTheOtherFrame)
{
    Mover m;
    m.startTime = 0;
    m.transform.SetTranslationColumn({1, 0, 0});
    m.velocity = {1, 0, 0};
    m.acceleration = {0, 0, -1};
    m.yawRate = 0.001f;
    Matrix34 portal;
    portal.SetRotationZ(Pi / 2);
    portal.SetTranslationColumn({10, 0, 0});

    // The position is rotated and then shifted: (1, 0, 0) becomes (0, 1, 0), then (10, 1, 0).
    // Velocity and acceleration are directions, so they only rotate. The time equals the start
    // time, so neither velocity nor yaw rate adds anything.
    m.ApplyMatrix(portal, 0);
    ExpectNear(m.Translation(), {10, 1, 0});
    ExpectNear(m.velocity, {0, 1, 0});
    ExpectNear(m.acceleration, {0, 0, -1});
    ExpectNear(m.HeadingAxis(), {0, 1, 0});
}
