/*
 * Checks the saved form and the state rules of CharacterInfo. Spelled builds an object and
 * SpelledRecord builds by hand the bytes it should save as, so reading and writing are compared
 * with bytes the class did not produce. The error tests damage such bytes and compare the message.
 * The state tests set up a character, make calls with a time, and look at several fields together,
 * because one setter can change stance, condition, move code and animation code at once. The aim
 * test depends on a seeded random sequence, so its calls must keep their order.
 */
#include "ObjectTestSupport.h"

#include "core/BlockTypes.h"
#include "core/KivRand.h"
#include "objects/CharacterInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every field away from its default, so a swapped pair shows.
CharacterInfo Spelled(const std::string& name = "Ann")
{
    CharacterInfo c;
    c.accuracy = 90;
    c.shields = 40;
    // SetHealth can also change stance, condition and animation code, so it runs before the direct
    // assignments below, which then have the last word. At 85 it does not wound; that starts at
    // 80.
    c.SetHealth(85, 0);
    c.maxHealth = 110;
    c.morale = 30;
    c.maxMorale = 60;
    c.speed = 55;
    c.observation = 45;
    c.stamina = 35;
    c.experience = 20;
    c.leadership = 65;
    c.riskTaking = 70;
    c.dependability = 75;
    c.SetName(name);
    c.typeFile = "Trooper.kof";
    c.tag = 5;
    c.shotTime = 6;
    // Stance n owns bit 1 << (n - 1), so 6 is 2 + 4: kneeling (2) and prone (3) are allowed,
    // standing (1) and flying (4) are not.
    c.allowedStances = 6;
    // The stance, condition, pose and move code set below would build 0x21140. The stored value
    // differs in its stance digit, so a read that rebuilt the code instead of keeping it would be
    // caught.
    c.animCode = 0x11140;
    c.animTime = 8;
    c.team = 2;
    c.squad = 3;
    c.moveCode = 4;
    c.stance = 2;
    c.condition = 1;
    c.pose = 1;
    c.kills = 1;
    c.killsSecond = 2;
    c.thirdCounter = 3;
    return c;
}

// Health is a parameter so that a test can vary that one float while the stored stance and
// condition stay as they are.
std::string SpelledRecord(const std::string& name = "Ann", float health = 85)
{
    const std::string typeFile = "Trooper.kof";
    // After three leading integers come 13 floats (52 bytes), two lengths (8), seven integers
    // (28), four single bytes and three floats (12): 104 bytes plus the strings. The third integer
    // holds 92 plus the strings, so it is not the count of bytes that follow it. Strings have a
    // length in front and no terminator.
    return Bytes()
        .I(70)
        .I(16)
        .I(92 + static_cast<std::int32_t>(name.size() + typeFile.size()))
        .F(90)
        .F(40)
        .F(health)
        .F(110)
        .F(30)
        .F(60)
        .F(55)
        .F(45)
        .F(35)
        .F(20)
        .F(65)
        .F(70)
        .F(75)
        .I(static_cast<std::int32_t>(name.size()))
        .Raw(name)
        .I(static_cast<std::int32_t>(typeFile.size()))
        .Raw(typeFile)
        .I(5)
        .I(6)
        .I(6)
        .I(0x11140)
        .I(8)
        .I(2)
        .I(3)
        .Raw(std::vector<std::uint8_t>{4, 2, 1, 1})
        .F(1)
        .F(2)
        .F(3)
        .str();
}

} // namespace

using CharacterInfoRecordTest = ObjectBlockTest;

TEST_F(CharacterInfoRecordTest, WritesAndReadsItsRecordByteForByte)
{
    const CharacterInfo c = Spelled();
    const std::string record = SpelledRecord();
    // 12 bytes of leading integers and 104 of fields make 116; "Ann" adds 3 and "Trooper.kof" 11.
    // Checking the hand-built record first keeps a slip in it from looking like a fault in the
    // class.
    ASSERT_EQ(record.size(), 116u + 3 + 11);
    EXPECT_EQ(WrittenBytes(c), record);
    EXPECT_EQ(c.goSize(), 92 + 3 + 11);

    auto read = ReadAs<CharacterInfo>(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->TypeId(), BlockType::CharacterInfo);
    EXPECT_EQ(read->Name(), "Ann");
    // Writing the object back covers the many fields that are not compared one by one above.
    EXPECT_EQ(WrittenBytes(*read), record);
}

// Health goes through SetHealth on the way in; the stored state is what the read ends with.
TEST_F(CharacterInfoRecordTest, ReadingKeepsTheStoredStateAndClampsHealth)
{
    // Setting health to 20 would by itself wound the character, yet the record says condition 1.
    // The stored state has to be restored after the health for these values to survive.
    auto wounded = ReadAs<CharacterInfo>(SpelledRecord("Ann", 20));
    ASSERT_TRUE(wounded);
    EXPECT_EQ(wounded->Health(), 20.0f);
    EXPECT_EQ(wounded->stance, 2);
    EXPECT_EQ(wounded->condition, 1);
    EXPECT_EQ(wounded->animCode, 0x11140);
    EXPECT_EQ(wounded->animTime, 8);
    EXPECT_EQ(wounded->allowedStances, 6);

    // The cap is the fixed 200, not the maxHealth of 110 held in the same record.
    auto strong = ReadAs<CharacterInfo>(SpelledRecord("Ann", 250));
    ASSERT_TRUE(strong);
    EXPECT_EQ(strong->Health(), 200.0f);
}

// The limit works differently on the two sides: reading a longer name fails with an error, while
// SetName silently cuts it to 127 bytes.
TEST_F(CharacterInfoRecordTest, NamesUpTo127BytesRoundTripAndLongerOnesAreRefused)
{
    const std::string longest(127, 'x');
    const std::string record = SpelledRecord(longest);
    EXPECT_EQ(WrittenBytes(Spelled(longest)), record);
    auto read = ReadAs<CharacterInfo>(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Name(), longest);
    EXPECT_EQ(WrittenBytes(*read), record);
    // The gap is 116 - 92 = 24 bytes, the same for this long name as for "Ann".
    EXPECT_EQ(read->goSize() + 24, static_cast<std::int32_t>(record.size()));

    // All 128 bytes are present in the record, so it is the name limit that refuses them and not a
    // shortage of data.
    EXPECT_EQ(ErrorOf(SpelledRecord(std::string(128, 'x'))), "room.kiv: character name of 128 bytes");

    CharacterInfo named;
    named.SetName(std::string(200, 'y'));
    EXPECT_EQ(named.Name(), std::string(127, 'y'));
}

TEST_F(CharacterInfoRecordTest, LengthsBeyondTheBytesLeftAreRefused)
{
    // Everything that precedes the name length: three integers and 13 zero floats. Each case below
    // appends its own ending.
    const std::string stats = Bytes().I(70).I(16).I(92).Raw(std::string(13 * 4, '\0')).str();
    EXPECT_EQ(ErrorOf(Bytes().Raw(stats).I(-1).str()), "room.kiv: character name of -1 bytes");
    EXPECT_EQ(ErrorOf(Bytes().Raw(stats).I(5).Raw("Ann").str()),
              "room.kiv: character name 5 does not fit in the 3 bytes left");
    // A name length of 0 is valid, so reading goes on to the type file name. 0x7FFFFFFF is the
    // largest signed 32-bit value: adding it to a signed 32-bit offset would overflow, while
    // comparing it with the bytes left does not.
    EXPECT_EQ(ErrorOf(Bytes().Raw(stats).I(0).I(0x7FFFFFFF).Raw("abc").str()),
              "room.kiv: character type file name 2147483647 does not fit in the 3 bytes left");
    EXPECT_EQ(ErrorOf(Bytes().Raw(stats).I(0).I(-7).str()), "room.kiv: character type file name of -7 bytes");
}

// The defaults of Case in StateRules repeat these values, so a change here has to be made there
// too.
TEST(CharacterInfo, Defaults)
{
    const CharacterInfo c;
    EXPECT_EQ(c.Name(), "Pelmar");
    EXPECT_EQ(c.Health(), 100.0f);
    EXPECT_EQ(c.maxHealth, 100.0f);
    EXPECT_EQ(c.team, -1);
    EXPECT_EQ(c.squad, -1);
    EXPECT_EQ(c.allowedStances, 15);
    EXPECT_EQ(c.moveCode, 7);
    EXPECT_EQ(c.stance, 1);
    EXPECT_EQ(c.condition, 1);
    EXPECT_EQ(c.pose, 1);
    // Zero means that no code has been built yet, so the first UpdateAnimCode counts as a change.
    EXPECT_EQ(c.animCode, 0);
}

// Every row makes one call at time 500 and compares the whole outcome, so a side effect on a field
// the call does not name shows as well.
TEST(CharacterInfo, StateRules)
{
    enum Action { Health, Stance, Move };
    // Rows use designated initializers: they must follow the declaration order, and what they
    // leave out stays healthy, standing and still with all four stances allowed.
    struct Case {
        const char* name;
        float health = 100;
        std::int32_t stance = 1;
        std::int32_t condition = 1;
        std::int32_t moveCode = 7;
        std::int32_t pose = 1;
        // A stance mask. 11 is 8 + 2 + 1 and lacks the 4 of stance 3; 7 lacks the 8 of stance 4.
        std::int32_t allowed = 15;
        Action action = Health;
        // Health, stance or move code, depending on action. The last two are small whole numbers,
        // which a float holds exactly.
        float value = 0;
        float expectHealth;
        std::int32_t expectStance;
        std::int32_t expectCondition;
        std::int32_t expectMove;
        // Hex digits from the left are stance, condition, pose, move code and a 0: 0x12170 is
        // standing, wounded, pose 1, still. Conditions 3 and 4 leave the last three digits 0, as
        // in 0x33000. Pose 2 shows condition 1 and move 7 whatever the fields hold, as in 0x11270.
        // An expected 0 means that the call builds no code.
        std::int32_t expectCode;
    };
    // Refusals come in two kinds. A stance that is unknown or lacks its bit leaves everything
    // untouched, with code 0. A stance refused for low health still rebuilds the code, and a
    // runner asked to kneel drops from 4 to 2 even then, giving 0x31120. The health limits are
    // exact: 80 already wounds, and 60 is still enough to stand while 59 is not.
    const Case cases[] = {
        {.name = "health is capped at 200",
         .value = 250,
         .expectHealth = 200,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "80 wounds",
         .value = 80,
         .expectHealth = 80,
         .expectStance = 1,
         .expectCondition = 2,
         .expectMove = 7,
         .expectCode = 0x12170},
        {.name = "rising above 80 does not heal",
         .condition = 2,
         .value = 90,
         .expectHealth = 90,
         .expectStance = 1,
         .expectCondition = 2,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "below 60 a standing character kneels",
         .value = 50,
         .expectHealth = 50,
         .expectStance = 2,
         .expectCondition = 2,
         .expectMove = 7,
         .expectCode = 0x22170},
        {.name = "dead from standing ends prone",
         .moveCode = 4,
         .value = 0,
         .expectHealth = 0,
         .expectStance = 3,
         .expectCondition = 3,
         .expectMove = 2,
         .expectCode = 0x33000},
        {.name = "kneeling at 59 cannot stand",
         .health = 59,
         .stance = 2,
         .action = Stance,
         .value = 1,
         .expectHealth = 59,
         .expectStance = 2,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0x21170},
        {.name = "kneeling at 60 stands",
         .health = 60,
         .stance = 2,
         .action = Stance,
         .value = 1,
         .expectHealth = 60,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0x11170},
        {.name = "prone needs its bit, even at full health",
         .allowed = 11,
         .action = Stance,
         .value = 3,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "flying needs its bit",
         .allowed = 7,
         .action = Stance,
         .value = 4,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "an unknown stance is ignored",
         .action = Stance,
         .value = 5,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "a runner who kneels walks",
         .moveCode = 4,
         .action = Stance,
         .value = 2,
         .expectHealth = 100,
         .expectStance = 2,
         .expectCondition = 1,
         .expectMove = 2,
         .expectCode = 0x21120},
        {.name = "too weak to kneel, a runner still walks",
         .health = 31,
         .stance = 3,
         .moveCode = 4,
         .action = Stance,
         .value = 2,
         .expectHealth = 31,
         .expectStance = 3,
         .expectCondition = 1,
         .expectMove = 2,
         .expectCode = 0x31120},
        {.name = "a wounded character asked to run walks",
         .condition = 2,
         .action = Move,
         .value = 4,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 2,
         .expectMove = 2,
         .expectCode = 0x12120},
        {.name = "a dead one asked to walk stays still",
         .condition = 3,
         .action = Move,
         .value = 2,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 3,
         .expectMove = 7,
         .expectCode = 0x13000},
        {.name = "a pose reads condition 1 and still",
         .condition = 2,
         .pose = 2,
         .action = Move,
         .value = 4,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 2,
         .expectMove = 2,
         .expectCode = 0x11270},
        {.name = "a pose with a run",
         .pose = 2,
         .action = Move,
         .value = 4,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 4,
         .expectCode = 0x11270},
        {.name = "being hit: stance and condition only",
         .condition = 4,
         .pose = 3,
         .action = Move,
         .value = 4,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 4,
         .expectMove = 7,
         .expectCode = 0x14000},
        {.name = "move code 16 is ignored",
         .action = Move,
         .value = 16,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
        {.name = "move code 0 is ignored",
         .action = Move,
         .value = 0,
         .expectHealth = 100,
         .expectStance = 1,
         .expectCondition = 1,
         .expectMove = 7,
         .expectCode = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterInfo info;
        // Health is set first because the setter may alter other fields: at 31 it would wound,
        // though that row starts in condition 1. The assignments after it fix the exact starting
        // state.
        info.SetHealth(c.health, 0);
        info.stance = c.stance;
        info.condition = c.condition;
        info.moveCode = c.moveCode;
        info.pose = c.pose;
        info.allowedStances = c.allowed;
        // Clears whatever the setup call built, so a code or time found afterwards comes from the
        // tested action.
        info.animCode = 0;
        info.animTime = 0;
        const std::int32_t value = static_cast<std::int32_t>(c.value);
        switch (c.action) {
        case Health:
            info.SetHealth(c.value, 500);
            break;
        case Stance:
            info.SetStance(value, 500);
            break;
        case Move:
            info.SetMoveCode(value, 500);
            break;
        }
        EXPECT_EQ(info.Health(), c.expectHealth);
        EXPECT_EQ(info.stance, c.expectStance);
        EXPECT_EQ(info.condition, c.expectCondition);
        EXPECT_EQ(info.moveCode, c.expectMove);
        EXPECT_EQ(info.animCode, c.expectCode) << std::hex << info.animCode;
        // The code starts at 0, so any code built is a change and takes the call's time.
        EXPECT_EQ(info.animTime, c.expectCode == 0 ? 0 : 500);
    }
}

// animTime holds the time of the last change of code. The second update builds 0x11170 again and
// must keep 100; move code 2 gives 0x11120 and takes 300.
TEST(CharacterInfo, AnimationTimeMovesOnlyWhenTheCodeChanges)
{
    CharacterInfo info;
    info.UpdateAnimCode(100);
    EXPECT_EQ(info.animCode, 0x11170);
    EXPECT_EQ(info.animTime, 100);
    info.UpdateAnimCode(200);
    EXPECT_EQ(info.animTime, 100);
    info.SetMoveCode(2, 300);
    EXPECT_EQ(info.animCode, 0x11120);
    EXPECT_EQ(info.animTime, 300);
}

// Neighbouring healths sit on both sides of each step: 99 and 98, 60 and 59, 32 and 31. The scale
// does not move steadily with health: at accuracy 100 it is 0.004 at 60, about 0.00126 at 59 and
// 0.0028 at 32. The last two rows lower accuracy at full health, which raises it.
TEST(CharacterInfo, AimErrorScaleAtTheHealthThresholds)
{
    const struct {
        float accuracy;
        float health;
        float expected;
    } cases[] = {
        {100, 100, 0.004f}, {100, 99, 0.004f}, {100, 98, 0.0028307692f}, {100, 60, 0.004f}, {100, 59, 0.0012571429f},
        {100, 32, 0.0028f}, {100, 31, 0.004f}, {50, 100, 0.0075f},       {20, 100, 0.015f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.accuracy) + " " + ::testing::PrintToString(c.health));
        CharacterInfo info;
        info.accuracy = c.accuracy;
        info.SetHealth(c.health, 0);
        // The tolerance is this small because the values themselves are only thousandths.
        EXPECT_NEAR(info.AimErrorScale(), c.expected, 1e-8f);
    }
}

TEST(CharacterInfo, AimErrorTurnsTheShotByTwoDraws)
{
    CharacterInfo info;
    // k turns a draw's distance from 16384 into an angle, so draws below and above that middle
    // turn opposite ways: 41 gives -16343 and 18467 gives +2083.
    const float k = info.AimErrorScale() * 0.0003834952f;
    // The draws written out below hold only from this seed and in this call order; within a shot
    // the first draw goes with axis a and the second with b.
    KivSeedRand(1);
    // A steep shot turns about the y-based axes: a = (-1, 0, 0), b = (0, -1, 0).
    const Vertex3 steep = info.ApplyAimError({0, 0, 5});
    EXPECT_NEAR(steep.x, -5 * std::sin((41 - 16384) * k), 1e-6f);
    EXPECT_NEAR(steep.y, -5 * std::sin((18467 - 16384) * k), 1e-6f);
    EXPECT_FLOAT_EQ(steep.z, 5);

    // A level shot turns about the z-based axes: a = (0, -1, 0), b = (0, 0, -1).
    const Vertex3 level = info.ApplyAimError({2, 0, 0});
    EXPECT_FLOAT_EQ(level.x, 2);
    EXPECT_NEAR(level.y, -2 * std::sin((6334 - 16384) * k), 1e-6f);
    EXPECT_NEAR(level.z, -2 * std::sin((26500 - 16384) * k), 1e-6f);

    // A zero direction has no length to keep: it stays zero and draws nothing.
    EXPECT_EQ(info.ApplyAimError({0, 0, 0}), Vertex3(0, 0, 0));
    // The two shots used 41, 18467, 6334 and 26500. Finding the fifth number of seed 1 here shows
    // that the zero direction left the sequence alone.
    EXPECT_EQ(KivRand(), 19169);
}
