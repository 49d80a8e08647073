/*
 * Checks that the snapshots handed to the AI keep what they were built from: their type, a
 * position that can be worked out for a given time, up to three weapon ranges and a character
 * copied by value. A helper supplies a moving object whose path gives the expected positions. Each
 * test builds its own snapshots and shares no state with the others.
 */
#include "aibridge/GameObjInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands at (1, 2, 3) at time 40 and moves 0.5 along x per unit of time, so at time 100 its x is 1
// + 60 * 0.5 = 31.
Mover MovingMover()
{
    Mover m;
    m.room = 3;
    m.startTime = 40;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.velocity = {0.5f, 0, 0};
    return m;
}

} // namespace

TEST(GameObjInfo, EachKindAnswersItsType)
{
    const Mover m = MovingMover();
    const GameObjInfo plain(100, 2, 6, m, 39, 12);
    // The type id given, 66, differs from the kind, 54, so mixing up the two would show.
    const DestroyableObjInfo destroyable(100, 2, 6, m, 66, 12, 1, {});
    const TroopObjInfo troop(100, 2, 6, m, 31, 12, CharacterInfo(), WeaponSummary());
    const GameObjInfo* kinds[] = {&plain, &destroyable, &troop};
    const std::int32_t expected[] = {29, 54, 31};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kinds[i]->GetType(), expected[i]);

    EXPECT_EQ(plain.time, 100);
    EXPECT_EQ(plain.width, 2.0f);
    EXPECT_EQ(plain.height, 6.0f);
    EXPECT_EQ(plain.typeId, 39);
    EXPECT_EQ(plain.targetId, 12);
    EXPECT_EQ(plain.mover.room, 3);
    EXPECT_EQ(plain.mover.PositionAt(100), Vertex3(31, 2, 3));
}

TEST(GameObjInfo, WeaponSummaryKeepsThreeRangesAndCountsEveryWeapon)
{
    const WeaponSummary none{std::vector<float>{}};
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.ranges, (std::array<float, 3>{0, 0, 0}));

    const WeaponSummary five{std::vector<float>{100, 200, 300, 400, 500}};
    EXPECT_EQ(five.count, 5);
    EXPECT_EQ(five.ranges, (std::array<float, 3>{100, 200, 300}));

    const WeaponSummary one{std::vector<float>{50}};
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.ranges, (std::array<float, 3>{50, 0, 0}));
}

TEST(GameObjInfo, TroopSnapshotCopiesTheCharacter)
{
    CharacterInfo character;
    character.SetName("Ann");
    character.typeFile = "Trooper.kof";
    character.SetHealth(50, 7);
    const TroopObjInfo troop(100, 2, 6, MovingMover(), 31, 12, character,
                             WeaponSummary(std::vector<float>{100, 200, 300, 400, 500}));
    // Changed after the snapshot was built, to show that the snapshot holds its own copy.
    character.SetName("Bob");
    EXPECT_EQ(troop.character.Name(), "Ann");
    EXPECT_EQ(troop.character.typeFile, "Trooper.kof");
    EXPECT_EQ(troop.character.Health(), 50.0f);
    EXPECT_EQ(troop.character.stance, 2);
    EXPECT_EQ(troop.weapons.count, 5);
}

// Whatever the object's own start time, the AI finds the box centre at the snapshot time.
TEST(GameObjInfo, DestroyableStandsAtItsBoxCentreAtTheSnapshotTime)
{
    const DestroyableObjInfo snapshot(100, 2, 6, MovingMover(), 54, 12, 3, {5, 6, 10});
    // The mover given starts at 40 and has a velocity; had the start stayed 40, the centre would
    // be 30 off in x at time 100.
    EXPECT_EQ(snapshot.mover.startTime, 100);
    EXPECT_EQ(snapshot.mover.PositionAt(100), Vertex3(5, 6, 10));
    EXPECT_EQ(snapshot.state, 3);
}
