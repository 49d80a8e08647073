// Squad selection by walking distance over the three hand-built rooms: the nearest and farthest
// members, the crossings extremes, the rearmost in a room, the teammate to help or call, the
// target to pursue and the charge to escort.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Places small squads by hand in the three rooms and asks the controller which member, target or
// charge it selects. Most tests run a table of cases: clear the registry, add members with ids
// counted up from 1, call one selection and compare the id it answers. Answers depend on walking
// distance or on the number of room crossings, and both can come from values cached in the NPC
// records, so several cases plant such values to show when they are believed. Tests that search
// routes end by checking that the game got back what was placed in it.
constexpr std::int32_t Goal = 300;
constexpr std::int32_t Move = static_cast<std::int32_t>(NpcTask::MoveCover);

std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

class SquadSelectionTest : public ThreeRoomsTest {
protected:
    // A member of squad 1 of team 50 on the goal's move task.
    NpcRecord& Member(std::int32_t id, std::int32_t room, const Vertex3& at, std::uint32_t flags = 0)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.squadId = 1;
        npc.goal = Goal;
        npc.task = Move;
        npc.control = 1;
        npc.flags = flags;
        return npc;
    }
    static TaskRecord& AddTask(NpcRecord& npc, std::int32_t code, const std::vector<std::int32_t>& params)
    {
        const auto count = static_cast<std::int32_t>(params.size());
        auto record = std::make_unique<TaskRecord>(code, npc.goal, count, 16);
        for (std::int32_t i = 0; i < count; ++i)
            record->SetParam(i, params[static_cast<std::size_t>(i)]);
        // Taken before the move: afterwards the list owns the record and the local pointer is
        // empty.
        TaskRecord& kept = *record;
        EXPECT_EQ(npc.taskList.Insert(std::move(record)), nullptr);
        return kept;
    }
    AIController& Controller() { return context_->controller; }
    // Parameter 0 of a task record (77 before) after the pick.
    std::int32_t Picked(void (AIController::*pick)(NpcRecord&, TaskRecord&), NpcRecord& npc)
    {
        TaskRecord task(Code(NpcTask::Support), Goal, 1, 4);
        // 77 is no id used in these tests, so a pick that leaves the parameter alone can be told
        // from one that writes 0 for nobody.
        task.SetParam(0, 77);
        (Controller().*pick)(npc, task);
        return task.GetParam(0);
    }
    // Compares totals over the whole test, so one call after the last case covers the searches of
    // all the cases before it.
    void ExpectHandedBack()
    {
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        ExpectAtRest();
    }
};

TEST_F(SquadSelectionTest, NearestCountsTheUnreachableButNeverPicksIt)
{
    const ThreeRooms& r = rooms_;
    // The NPC belongs to its own squad here: it is counted, and it can be the nearest. The 3
    // expected below are NPC 1 itself, member 2 and the unreachable member 3.
    NpcRecord& npc = Member(1, 1, r.h0->position);
    Member(2, 1, r.h2->position);
    Member(3, 3, r.o3->position); // no way out of its corner
    // Members 4 to 6 stand on the very point asked for and would win at distance 0, but being
    // pinned, disabled or in another squad keeps them out of both the count and the choice.
    Member(4, 1, r.h1->position, kFlagPinned);
    Member(5, 1, r.h1->position, kFlagDisabled);
    Member(6, 1, r.h1->position).squadId = 2;
    Vertex3 out = kUnsetPoint;
    // 1 and 2 stand 10 from H1: the first of equals wins.
    EXPECT_EQ(Controller().NearestSquadmateByPath(npc, r.h1->position, 1, out), 3);
    EXPECT_EQ(out, r.h0->position);

    out = kUnsetPoint;
    // Nobody reaches room 4, yet the count is still 3. A caller therefore cannot take a positive
    // count as proof that the point was filled in; here it keeps what it held before.
    EXPECT_EQ(Controller().NearestSquadmateByPath(npc, r.o3->position, 4, out), 3);
    EXPECT_EQ(out, kUnsetPoint);
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, FarthestTakesTheOverwatchMark)
{
    const ThreeRooms& r = rooms_;
    NpcRecord& near = Member(1, 1, r.h0->position);
    NpcRecord& cached = Member(2, 2, r.c2->position, kFlagCovering);
    // A cache entry is a target room and the route distance to it. This one says 35 to room 1, the
    // room asked for, so it is used as it stands.
    cached.pathValues = {1, 35};
    cached.moveState = 2;
    NpcRecord& stored = Member(3, 2, r.c0->position);
    // A distance already stored in moveProgress is used directly. The comparison is then 20 for
    // member 1, 35 for member 2 and 30 for member 3, so member 2 is the farthest.
    stored.moveProgress = 30;
    Controller().FarthestSquadmateByPath(near, r.h2->position, 1);
    EXPECT_EQ(near.moveProgress, 20);
    EXPECT_EQ(cached.moveProgress, 35);
    // An exact comparison: the covering flag it started with must be gone, not merely joined by
    // the new one.
    EXPECT_EQ(cached.flags, kFlagOverwatchBound);
    EXPECT_EQ(cached.destination, kUnsetPoint);
    // The room it stands in, not room 1 that the distances lead to.
    EXPECT_EQ(cached.markedRoom, 2);
    EXPECT_EQ(stored.flags, 0u);
    EXPECT_EQ(near.flags, 0u);

    // A stale cache entry for another room is replaced.
    near.moveProgress = 0;
    // Planted to show that a member already in the target room neither reads nor refreshes its
    // cache: 999 must survive the call.
    near.pathValues = {2, 999};
    // Back to 0, or the distance stored by the first call would be used and the cache never looked
    // at.
    cached.moveProgress = 0;
    // An entry for room 3 says nothing about room 1, so both the room and the false distance of 1
    // must be overwritten.
    cached.pathValues = {3, 1};
    Controller().FarthestSquadmateByPath(near, r.h2->position, 1);
    EXPECT_EQ(cached.pathValues[0], 1);
    EXPECT_NE(cached.pathValues[1], 1);
    EXPECT_EQ(near.pathValues[1], 999); // its own room: no route asked
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, PathExtremes)
{
    const ThreeRooms& r = rooms_;
    struct Case {
        std::string name;
        std::vector<std::pair<std::int32_t, Vertex3>> members; // room, position; ids 1, 2, ...
        // The call answers with the id of the member most crossings away, or 0 for none, and fills
        // in the room and id of the nearest one. A member already in the target room can be the
        // nearest but not the farthest, which is why a lone NPC there gives 0 and still names
        // itself as nearest.
        std::int32_t targetRoom;
        std::int32_t farthest;
        std::int32_t outRoom;
        std::int32_t outId;
    };
    const Case cases[] = {
        {"a lone NPC is both ends", {{2, r.c0->position}}, 1, 1, 2, 1},
        // From room 3 no route reaches room 1 without a point in it.
        {"a member without a route is neither end", {{3, r.o2->position}, {2, r.c0->position}}, 1, 2, 2, 2},
        {"one already in the target room", {{1, r.h0->position}, {2, r.c0->position}}, 1, 2, 1, 1},
        {"a lone NPC in the target room", {{1, r.h0->position}}, 1, 0, 1, 1},
        {"nobody reaches the room", {{1, r.h0->position}}, 4, 0, -1, -1},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        std::int32_t id = 0;
        for (const auto& [room, at] : k.members)
            Member(++id, room, at);
        // Stays at -1 when no member has a route, as in the last case, which tells an untouched
        // output from a filled one.
        std::int32_t outRoom = -1;
        std::int32_t outId = -1;
        EXPECT_EQ(Controller().SquadPathExtremes(*context_->registry.Find(1), k.targetRoom, outRoom, outId), k.farthest)
            << k.name;
        EXPECT_EQ(outRoom, k.outRoom) << k.name;
        EXPECT_EQ(outId, k.outId) << k.name;
    }
    ExpectHandedBack();
}

// Member 1 waits in room 1, the target (the nearest, no count); member 2 is one crossing away in
// room 2 until it stands at O2 in room 3, from which no route to room 1 is known.
TEST_F(SquadSelectionTest, CrossingsAreCachedPerTargetRoomUntilThePathIsCleared)
{
    const ThreeRooms& r = rooms_;
    Member(1, 1, r.h0->position);
    NpcRecord& crossing = Member(2, 2, r.c0->position);
    // Also checks at every call that member 1 is still the nearest, so that a change in the answer
    // is due to member 2 alone.
    auto farthest = [this] {
        std::int32_t outRoom = -1;
        std::int32_t outId = -1;
        const std::int32_t id = Controller().SquadPathExtremes(*context_->registry.Find(1), 1, outRoom, outId);
        EXPECT_EQ(outId, 1);
        return id;
    };
    EXPECT_EQ(farthest(), 2);
    // Target room 1, one crossing. Member 1 stands in that room already, is not counted, and keeps
    // an empty cache.
    EXPECT_EQ(crossing.hopValues, (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(context_->registry.Find(1)->hopValues, (std::array<std::int32_t, 2>{}));
    // Kept apart from the route distance, which a crossing count must never stand in for.
    EXPECT_EQ(crossing.pathValues, (std::array<std::int32_t, 2>{}));

    // Moved without a new path: the count for room 1 is not searched again.
    crossing.room = 3;
    // From O2 a fresh search would find no route and answer 0, as it does after ClearPath below.
    // The unchanged answer 2 therefore proves that the cached count was used.
    crossing.position = r.o2->position;
    EXPECT_EQ(farthest(), 2);

    // Clearing the path drops the count as well, so whoever moves an NPC has to clear or replace
    // its path before the crossings are right again.
    crossing.ClearPath();
    EXPECT_EQ(farthest(), 0);
    // A failed search is stored too, as 0 for room 1. The next test shows that such a 0 does not
    // stop a new search.
    EXPECT_EQ(crossing.hopValues, (std::array<std::int32_t, 2>{1, 0}));
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, CachedCrossings)
{
    const ThreeRooms& r = rooms_;
    struct Mate {
        std::int32_t room;
        Vertex3 at;
        // Target room and crossing count, as left by an earlier call; empty braces mean nothing is
        // cached.
        std::array<std::int32_t, 2> cache;
    };
    struct Case {
        std::string name;
        std::vector<Mate> members; // ids 1, 2, ...
        std::int32_t farthest;
        std::int32_t outId;
        std::array<std::int32_t, 2> lastCache; // the last member's cache afterwards
    };
    // Toward room 1: one crossing from room 2, no route known from O2 in room 3.
    const Case cases[] = {
        {"an entry for another room is replaced", {{1, r.h0->position, {}}, {3, r.o2->position, {2, 1}}}, 0, 1, {1, 0}},
        {"a cached 0 is searched again", {{1, r.h0->position, {}}, {2, r.c0->position, {1, 0}}}, 2, 1, {1, 1}},
        {"a higher cached count makes the farthest",
         {{2, r.c0->position, {}}, {2, r.c2->position, {1, 3}}},
         2,
         1,
         {1, 3}},
        // Member 1's cached count ties with member 2's, so member 1 is both ends and the second
        // pass counts afresh: member 1 has no route.
        {"the second pass looks past the cache", {{3, r.o2->position, {1, 1}}, {2, r.c0->position, {}}}, 2, 2, {1, 1}},
    };
    // In the third case both members really are one crossing away, but the 3 cached for member 2
    // beats the 1 searched for member 1, so member 2 is the farthest.
    for (const Case& k : cases) {
        context_->registry.Clear();
        std::int32_t id = 0;
        for (const Mate& m : k.members)
            Member(++id, m.room, m.at).hopValues = m.cache;
        std::int32_t outRoom = -1;
        std::int32_t outId = -1;
        EXPECT_EQ(Controller().SquadPathExtremes(*context_->registry.Find(1), 1, outRoom, outId), k.farthest) << k.name;
        EXPECT_EQ(outId, k.outId) << k.name;
        // After the loop above id is that of the last member added, the one whose cache the case
        // describes.
        EXPECT_EQ(context_->registry.Find(id)->hopValues, k.lastCache) << k.name;
    }
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, RearmostInRoom)
{
    const ThreeRooms& r = rooms_;
    // Distances to H2 decide, against the NPC's own 10. At H0 the other is 20 away and farther
    // back; 5 short of H2 it is ahead. Standing on H2 it would be at 0, but its stored 40 counts
    // instead.
    struct Case {
        std::string name;
        Vertex3 other;
        std::int32_t otherRoom;
        std::int32_t otherStored;
        bool rearmost;
    };
    // The NPC stands at H1, 10 from H2.
    const Case cases[] = {
        {"another farther back", r.h0->position, 1, 0, false},
        {"another ahead", r.h2->position + Vertex3{-5, 0, 0}, 1, 0, true},
        {"a stored distance decides", r.h2->position, 1, 40, false},
        {"a farther one in another room does not count", r.c2->position, 2, 90, true},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        Member(2, k.otherRoom, k.other).moveProgress = k.otherStored;
        EXPECT_EQ(Controller().IsRearmostInRoom(npc, r.h2->position, 1), k.rearmost) << k.name;
        // The call leaves the NPC's own distance in its record whatever the answer is, and later
        // selections can pick it up from there.
        EXPECT_EQ(npc.moveProgress, 10) << k.name;
    }
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, HelpTargetIsCalledOnlyFromBeyondReach)
{
    const ThreeRooms& r = rooms_;
    // Radius 1.0 gives a reach of 5 x 2 x 1.0 = 10, and a teammate at exactly 10 is within it, so
    // nobody is called. Radius 0.9 gives 9, and the same teammate is now too far away and gets
    // chosen.
    struct Case {
        std::string name;
        float radius;
        std::int32_t chosen;
    };
    // The nearest teammate stands 10 away: reach is five times twice the radius.
    const Case cases[] = {
        {"within reach", 1.0f, 0},
        {"just beyond reach", 0.9f, 3},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        npc.radius = k.radius;
        Member(2, 2, r.c2->position);
        Member(3, 1, r.h2->position);
        Member(4, 1, r.h0->position).teamId = 100;
        // Nobody to call is written as 0 over the starting 77, unlike the needy pick, which leaves
        // the parameter unchanged.
        EXPECT_EQ(Picked(&AIController::PickHelpTarget, npc), k.chosen) << k.name;
    }
}

TEST_F(SquadSelectionTest, UnderAlertTheHelpTargetIsTheTeammateFarthestFromItsEnemy)
{
    const ThreeRooms& r = rooms_;
    // What counts here is the distance between teammate and enemy. Both teammates are 10 from the
    // NPC, which is just its reach, so measuring from the NPC would give 0 in every case.
    struct Case {
        std::string name;
        Vertex3 enemyAt;
        std::int32_t chosen;
    };
    // Teammates at H0 and H2, the NPC at H1; reach is 10 (radius 1).
    const Case cases[] = {
        {"the enemy by H0: the one at H2", {2, 0, 0}, 3},
        {"the enemy by H2: the one at H0", {18, 0, 0}, 2},
        {"the farthest still within reach", {10, 3, 0}, 0},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        npc.radius = 1.0f;
        Member(2, 1, r.h0->position);
        Member(3, 1, r.h2->position);
        // The alert flag sits on the enemy; the NPC and its teammates carry no flags.
        NpcRecord& enemy = Member(9, 1, k.enemyAt, kFlagAlert);
        enemy.teamId = 100;
        EXPECT_EQ(Picked(&AIController::PickHelpTarget, npc), k.chosen) << k.name;
    }
}

TEST_F(SquadSelectionTest, FlaggedSquadmateWithinTheCallbackWindow)
{
    const ThreeRooms& r = rooms_;
    // Fixes the age of a callback: 100000 - 70000 is 30000 and still counts, while 100000 - 69999
    // is 30001 and does not.
    game_.SetClock(100000);
    struct Case {
        std::string name;
        std::uint32_t flags;
        std::uint8_t health;
        std::int32_t wakeTime;
        // Member 2 is the one under test. A 3 means it was passed over in the first pass and the
        // fallback member was taken.
        std::int32_t chosen;
    };
    const Case cases[] = {
        {"exactly 30000 ms old", kFlagPinned, 100, 70000, 2},
        {"30001 ms old", kFlagPinned, 100, 69999, 3},
        {"no callback", kFlagPinned, 100, 0, 2},
        {"a callback ahead", kFlagPinned, 100, 150000, 2},
        {"no flag behaviour", 0, 100, 0, 3},
        {"panic waits for the last pass", kFlagPanic, 100, 0, 3},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        NpcRecord& first = Member(2, 1, r.h0->position, k.flags);
        first.health = k.health;
        // A wake time of 0 means no callback at all, not one that is 100000 old, so it does not
        // rule the member out. One that lies ahead of the clock does not either.
        first.wakeTime = k.wakeTime;
        // A later pick: a dead, pinned member, taken from the second pass on.
        NpcRecord& later = Member(3, 1, r.h2->position, kFlagPinned);
        later.health = 0;
        EXPECT_EQ(Picked(&AIController::PickFlaggedSquadmate, npc), k.chosen) << k.name;
    }
}

TEST_F(SquadSelectionTest, NeedySquadmate)
{
    const ThreeRooms& r = rooms_;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> health; // ids 2, 3, ...
        std::int32_t chosen;
    };
    const Case cases[] = {
        {"the hurt before the dead", {100, 0, 60}, 4},
        {"the dead when nobody is hurt", {100, 0}, 3},
        {"nobody: unchanged", {100, 100}, 77},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        // The NPC is itself the worst hurt of the living, which shows that it does not pick
        // itself.
        npc.health = 10;
        // Counted up before use, so the first mate gets id 2 and the healths 100, 0, 60 belong to
        // ids 2, 3 and 4.
        std::int32_t id = 1;
        for (std::uint8_t health : k.health)
            Member(++id, 1, r.h0->position).health = health;
        EXPECT_EQ(Picked(&AIController::PickNeedySquadmate, npc), k.chosen) << k.name;
    }
}

TEST_F(SquadSelectionTest, NearestTargetPrefersItsRoom)
{
    const ThreeRooms& r = rooms_;
    // Three numbers are in play: the list names targets by objectNumber, the answer is a character
    // id counted from 11, and the room decides before the distance does.
    struct Target {
        std::int32_t objectNumber;
        std::int32_t room;
        Vertex3 at;
        std::uint32_t flags;
    };
    struct Case {
        std::string name;
        std::vector<Target> targets; // ids 11, 12, ...
        // The order matters on a tie. With 501 at H0 and 502 at H2, both 10 away, the list {502,
        // 501} gives 502, which is id 12. A 0 closes the list, so in {0, 502} the second entry is
        // never considered.
        std::vector<std::int32_t> list;
        std::int32_t chosen;
    };
    const Case cases[] = {
        {"in the room beats a nearer one elsewhere",
         {{501, 2, r.c0->position, 0}, {502, 1, r.h0->position, 0}},
         {501, 502},
         12},
        {"equal distances: the first listed",
         {{501, 1, r.h0->position, 0}, {502, 1, r.h2->position, 0}},
         {502, 501},
         12},
        {"the nearest by route", {{501, 3, r.o2->position, 0}, {502, 2, r.c2->position, 0}}, {501, 502}, 12},
        {"unreachable in the room: the one elsewhere",
         {{501, 1, {200, 0, 0}, 0}, {502, 2, r.c2->position, 0}},
         {501, 502},
         12},
        {"the list ends at 0", {{501, 1, r.h0->position, 0}, {502, 1, r.h2->position, 0}}, {0, 502}, 0},
        {"not in the game yet", {{501, 1, r.h0->position, kFlagNotInGame}}, {501}, 0},
        {"no target list", {}, {}, 0},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        std::int32_t id = 10;
        for (const Target& t : k.targets) {
            NpcRecord& target = Member(++id, t.room, t.at, t.flags);
            target.teamId = 100;
            target.objectNumber = t.objectNumber;
        }
        // The case without targets gets no task record at all, which must give no target just as
        // an exhausted list does.
        if (!k.targets.empty())
            AddTask(npc, Code(NpcTask::Targets), k.list);
        // Null means no target, and is turned into 0 for the comparison.
        const NpcRecord* chosen = Controller().PickNearestTarget(npc);
        EXPECT_EQ(chosen ? chosen->characterId : 0, k.chosen) << k.name;
    }
    ExpectHandedBack();
}

TEST_F(SquadSelectionTest, EscortCharge)
{
    const ThreeRooms& r = rooms_;
    struct Case {
        std::string name;
        std::uint8_t escortControl;
        // The task is what makes an NPC a charge: waiting for an escort, running away and avoiding
        // qualify in these cases, the plain move task does not.
        std::int32_t candidateTask;
        std::uint32_t candidateFlags;
        // Parameter 0 of the escort's own record, the id of the charge it has taken. It matters
        // once the candidate is flagged as escorted: 0 or the candidate's id 2 lets the NPC take
        // it, while 9 means it is bound to someone else.
        std::int32_t ownParam0;
        std::int32_t candidateRoom;
        Vertex3 candidateAt;
        bool ownTask;
        std::int32_t charge;
    };
    // Kept apart from 0, which is the answer when the NPC has no escort record of its own. A
    // caller has to tell the two apart.
    const std::int32_t none = AIController::NoEscortCharge;
    const Case cases[] = {
        {"a waiting charge in the room", 1, Code(NpcTask::WaitEscort), 0, 0, 1, r.h0->position, true, 2},
        {"a charge in the next room", 1, Code(NpcTask::RunAway), 0, 0, 2, r.c2->position, true, 2},
        {"a charge on another task", 1, Move, 0, 0, 1, r.h0->position, true, none},
        {"an unreachable charge", 1, Code(NpcTask::Avoid), 0, 0, 4, {75, 30, 0}, true, none},
        {"already escorted, free to take", 1, Code(NpcTask::Avoid), kFlagEscorted, 0, 1, r.h0->position, true, 2},
        {"already escorted, taken by name", 1, Code(NpcTask::Avoid), kFlagEscorted, 2, 1, r.h0->position, true, 2},
        {"escorted by another", 1, Code(NpcTask::Avoid), kFlagEscorted, 9, 1, r.h0->position, true, none},
        {"the player's escort with teammates", 0, Code(NpcTask::Avoid), 0, 0, 1, r.h0->position, true, none},
        {"no task record", 1, Code(NpcTask::Avoid), 0, 0, 1, r.h0->position, false, 0},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 1, r.h1->position);
        npc.task = Code(NpcTask::Escort);
        // Control 0 makes the escort the player's record; with teammates in the squad it is given
        // no charge, although the same candidate would suit another NPC.
        npc.control = k.escortControl;
        NpcRecord& charge = Member(2, k.candidateRoom, k.candidateAt, k.candidateFlags);
        charge.task = k.candidateTask;
        charge.objectNumber = 601;
        Member(3, 1, r.h2->position).objectNumber = 602; // not listed
        // Separate from the NPC's own record: this one is handed to the call, while the one added
        // below goes into the NPC's task list.
        TaskRecord escort(Code(NpcTask::Escort), Goal, 2, 4);
        escort.SetParam(0, 602);
        escort.SetParam(1, 601);
        if (k.ownTask)
            AddTask(npc, Code(NpcTask::Escort), {k.ownParam0});
        EXPECT_EQ(Controller().PickEscortCharge(npc, escort), k.charge) << k.name;
    }
    ExpectHandedBack();
}

} // namespace
