/*
 * Exercises the queries an AI context's message receiver answers about an NPC's team, squad,
 * escorts, targets and enemies, plus a few free predicates on a record. Tests describe characters
 * as rows, turn them into records owned by the context's registry, hang task records under each
 * record's goal, and then call the receiver directly. A fake game supplies the snapshots from
 * which some queries refresh positions or read movement. Several queries write to the records as
 * well as answer, so the order of calls inside a test matters and later expectations build on
 * earlier ones.
 */
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t Blue = 50;
constexpr std::uint8_t Red = 100;
constexpr std::int32_t BlueGoal = 300;
constexpr std::int32_t RedGoal = 400;
// Shared by most rows, so that members differ in the one field a query looks at and not by
// accident in their task.
constexpr std::int32_t Move = static_cast<std::int32_t>(NpcTask::MoveCover);

// One record of a registry: who it is, its group, where it stands and its state.
struct Member {
    std::int32_t id;
    std::uint8_t team;
    std::uint8_t squad;
    std::uint8_t fireTeam;
    std::int32_t goal;
    std::int32_t task;
    std::int32_t room;
    Vertex3 position;
    std::uint8_t health;
    std::uint32_t flags;
};

std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

// Sets the move code alone; a troop snapshot built from it still needs its own velocity, which the
// movement test varies separately.
CharacterInfo Moving(std::int32_t moveCode)
{
    CharacterInfo character;
    character.moveCode = moveCode;
    return character;
}

class NpcGroupQueriesTest : public ::testing::Test {
protected:
    // Ids must be unique within a test. Insert hands back a record it refuses, so a repeated id
    // fails the expectation, and the returned reference is good only for a record that was
    // accepted.
    NpcRecord& Add(const Member& m)
    {
        auto record = std::make_unique<NpcRecord>();
        record->characterId = m.id;
        record->teamId = m.team;
        record->squadId = m.squad;
        record->fireTeamId = m.fireTeam;
        record->goal = m.goal;
        record->task = m.task;
        record->room = m.room;
        record->position = m.position;
        record->health = m.health;
        record->flags = m.flags;
        // Control 1 is the neutral value here: GroupHasUncontrolledMember finds nobody until a
        // test sets a member's control to 0.
        record->control = 1;
        // Taken before the move, which empties the pointer. The record itself stays at its
        // address, so the reference remains good while the registry holds it.
        NpcRecord& kept = *record;
        EXPECT_EQ(context_->registry.Insert(std::move(record)), nullptr);
        return kept;
    }
    void AddAll(std::initializer_list<Member> members)
    {
        for (const Member& m : members)
            Add(m);
    }
    // Dereferences the lookup unchecked: the id must have been added first. Disabled members can
    // be reached this way too.
    NpcRecord& Npc(std::int32_t id) { return *context_->registry.Find(id); }
    // The record's task of that code under its goal, with the parameters in use.
    static TaskRecord& AddTask(NpcRecord& npc, NpcTask task, const std::vector<std::int32_t>& params,
                               std::int32_t capacity = 16)
    {
        const auto count = static_cast<std::int32_t>(params.size());
        // The record is filed under the goal the NPC has at this moment, so a test that changes
        // the goal must do so first. Capacity never falls below the parameter count: {901, 900}
        // gives 2 in use out of 16, while {900} with capacity 1 gives a record of a single slot.
        auto record = std::make_unique<TaskRecord>(Code(task), npc.goal, count, std::max(capacity, count));
        for (std::int32_t i = 0; i < count; ++i)
            record->SetParam(i, params[static_cast<std::size_t>(i)]);
        // As in Add, the reference is bound before ownership goes to the task list. It dies with
        // the record, for example when a test clears the list.
        TaskRecord& kept = *record;
        EXPECT_EQ(npc.taskList.Insert(std::move(record)), nullptr);
        return kept;
    }
    static std::int32_t Param0(const NpcRecord& npc, NpcTask task)
    {
        // The lookup takes the goal first and the task code second, the reverse of the TaskRecord
        // constructor. Both are plain integers, so a swap would compile.
        const TaskRecord* record = npc.taskList.Find(npc.goal, Code(task));
        // A missing record gives -1, which keeps it apart from a record whose first parameter is
        // 0.
        return record ? record->GetParam(0) : -1;
    }

    // Declared ahead of the context, which is created from this game's owner: members are built
    // top down and destroyed bottom up, so the fake game outlives the context.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    // Refers into the context, so it has to come after context_ in the declaration order.
    MessageReceiver& receiver_ = context_->receiver;
};

// Blue: squad 1 moving under goal 300 (fire teams 1 and 2) with a watcher, a pinned, a dead, a
// disabled and a waiting member, and one of squad 2. Red: alert, captured, class-20, quiet and
// disabled enemies.
class TwoTeamsTest : public NpcGroupQueriesTest {
protected:
    void SetUp() override
    {
        // The extra members each fail one condition. Among blue, 5 is pinned, 6 has no health, 7
        // is disabled and 8 is not in the game, which leaves 1, 2, 3, 4 and 9 as the five active
        // teammates; without 9, whose squad and goal differ, four goal squadmates remain. Among
        // red, 21 and 24 drop out and 20, 22 and 23 count.
        AddAll({
            {1, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, kFlagSpotted},
            {2, Blue, 1, 1, BlueGoal, Move, 1, {10, 0, 0}, 100, kFlagOverwatchBound},
            {3, Blue, 1, 2, BlueGoal, Move, 2, {40, 0, 0}, 100, kFlagBoundingMover},
            {4, Blue, 1, 1, BlueGoal, Code(NpcTask::Overwatch), 1, {5, 5, 0}, 100, kFlagInView},
            {5, Blue, 1, 1, BlueGoal, Move, 1, {6, 0, 0}, 60, kFlagPinned},
            {6, Blue, 1, 1, BlueGoal, Move, 3, {7, 0, 0}, 0, kFlagBoundingMover},
            {7, Blue, 1, 1, BlueGoal, Move, 4, {8, 0, 0}, 100, kFlagDisabled},
            {8, Blue, 1, 1, BlueGoal, Move, 4, {9, 0, 0}, 100, kFlagNotInGame},
            {9, Blue, 2, 1, 500, Move, 1, {1, 1, 0}, 100, 0},
            {20, Red, 1, 1, RedGoal, Code(NpcTask::Search), 1, {50, 0, 0}, 100, kFlagAlert},
            {21, Red, 1, 1, RedGoal, Code(NpcTask::Search), 1, {5, 0, 0}, 0, kFlagAlert | kFlagCaptured},
            {22, Red, 1, 1, RedGoal, Code(NpcTask::Search), 1, {3, 0, 0}, 100, kFlagAlert},
            {23, Red, 1, 1, RedGoal, Code(NpcTask::Search), 2, {2, 0, 0}, 100, kFlagSpotted},
            {24, Red, 1, 1, RedGoal, Code(NpcTask::Search), 1, {1, 0, 0}, 100, kFlagAlert | kFlagDisabled},
        });
        // The class decides whether a need check answers at all: the rally check applies to 1 with
        // class 1, the repair check to 4 with class 2.
        Npc(1).classId = 1;
        Npc(4).classId = 2;
        // Enemy 22 is alert and only 3 away from the origin, so without its class it would beat 20
        // as the nearest.
        Npc(22).classId = 20;
        // Targets tasks name their targets by object number and not by character id: 901 leads to
        // 23 and 900 to 20.
        Npc(23).objectNumber = 901;
        Npc(20).objectNumber = 900;
        // The player's character is dead but still counts as a member; a disabled one does not.
        Npc(6).control = 0;
        Npc(7).control = 0;
        AddTask(Npc(1), NpcTask::Targets, {901, 900});
        AddTask(Npc(3), NpcTask::Targets, {0, 901});
        // The game sees the alert enemy elsewhere now, and squadmate 2 walking.
        game_.AddTroop(20, {2, {60, 0, 0}});
        // The last field is the velocity, 1 along x. That is what makes this plain snapshot count
        // as moving.
        game_.AddTroop(2, {1, {10, 0, 0}, GameObjInfo::Kind, {}, {1, 0, 0}});
    }
};

TEST_F(TwoTeamsTest, EveryQueryFromBothSides)
{
    // Each output starts at the opposite of what is expected, so a call that writes nothing cannot
    // pass by luck.
    bool rallyNeed = false;
    bool rallyApplies = false;
    bool repairNeed = false;
    bool repairApplies = false;
    bool untouchedNeed = true;
    bool untouchedApplies = false;
    receiver_.CheckRallyNeed(Npc(1), rallyNeed, rallyApplies);
    receiver_.CheckRepairNeed(Npc(4), repairNeed, repairApplies);
    // Both calls use the same two outputs, for characters whose class the check does not answer
    // for. The pair must come through both as true and false.
    receiver_.CheckRallyNeed(Npc(23), untouchedNeed, untouchedApplies);
    receiver_.CheckRepairNeed(Npc(1), untouchedNeed, untouchedApplies);
    // Neither distance can come back as -1, so the table also shows that the failing search writes
    // its output, as 0.
    std::int32_t distance = -1;
    std::int32_t noDistance = -1;
    // Has to run before the table is built. The search refreshes 20 from the game, moving it from
    // room 1 to room 2 and to 60 along x, and the row saying that no target of 1 shares its room
    // relies on 20, its second target, having left room 1.
    const std::int32_t alerted = receiver_.FindNearestAlertedEnemy(Blue, {0, 0, 0}, 7, 7, &distance);
    const std::int32_t noneAlerted = receiver_.FindNearestAlertedEnemy(Red, {0, 0, 0}, 7, 7, &noDistance);

    struct Case {
        std::string name;
        // Wide enough to hold counts, ids, booleans and unsigned flag bits in one column without
        // loss.
        std::int64_t got;
        std::int64_t expected;
    };
    // A braced list is evaluated from left to right, so the rows on the spotted flag see what the
    // query in the row above them did: 1 keeps its flag because an enemy is alert, while 23 loses
    // its own because none is. Moving a flag row ahead of its query would change the result.
    const Case cases[] = {
        {"live blue: 1-4 and squad 2's", receiver_.CountActiveTeammates(Npc(1)), 5},
        {"live red: the captured one is dead, the disabled one out", receiver_.CountActiveTeammates(Npc(23)), 3},
        {"live blue of squad 1 under goal 300", receiver_.CountGoalSquadmates(Npc(1)), 4},
        {"blue sees an alert enemy", receiver_.IsAnyEnemyAlerted(Npc(1)), true},
        {"its spotted flag stays", Npc(1).flags & kFlagSpotted, kFlagSpotted},
        {"red sees none", receiver_.IsAnyEnemyAlerted(Npc(23)), false},
        {"its spotted flag goes", Npc(23).flags & kFlagSpotted, 0},
        {"nearest alert enemy: captured, class 20 and disabled skipped", alerted, 20},
        {"at its refreshed position", distance, 60},
        {"the refresh moved it", Npc(20).room, 2},
        {"no alert blue", noneAlerted, MessageReceiver::NoAlertedEnemy},
        {"no distance", noDistance, 0},
        {"rally: a pinned squadmate", rallyNeed, true},
        {"rally applies", rallyApplies, true},
        {"repair: the pinned and the dead are hurt", repairNeed, true},
        {"repair applies", repairApplies, true},
        {"neither applies to the others", untouchedNeed && !untouchedApplies, true},
        {"a squadmate is pinned", receiver_.SquadmateInBehaviourFlag(Npc(1)), true},
        {"the pinned one itself sees none", receiver_.SquadmateInBehaviourFlag(Npc(5)), false},
        {"the first target lives", receiver_.HasLiveTarget(Npc(1)), true},
        {"a leading zero ends the targets", receiver_.HasLiveTarget(Npc(3)), false},
        {"no targets task", receiver_.HasLiveTarget(Npc(2)), false},
        {"target 901 is in room 2, not 1", receiver_.IsTargetInRoom(Npc(1)), false},
        {"a zero is passed over: 901 is in 3's room", receiver_.IsTargetInRoom(Npc(3)), true},
        {"4 watches over squad 1", receiver_.HasSquadOverwatch(Npc(1)), true},
        {"no one watches over the watcher", receiver_.HasSquadOverwatch(Npc(4)), false},
        {"2 shares fire team 1's task", receiver_.HasSquadmateOnSameTask(Npc(1)), true},
        {"fire team 2 is alone", receiver_.HasSquadmateOnSameTask(Npc(3)), false},
        {"2 is walking", receiver_.IsSquadmateStillMoving(Npc(1)), true},
        {"the walker's own mates do not bound", receiver_.IsSquadmateStillMoving(Npc(2)), false},
        {"3 is in room 2", receiver_.IsGroupInOneRoom(Npc(1)), false},
        {"a group of one", receiver_.IsGroupInOneRoom(Npc(4)), true},
        {"the dead player's character is a member", receiver_.GroupHasUncontrolledMember(Npc(1)), true},
        {"a group of one has none", receiver_.GroupHasUncontrolledMember(Npc(4)), false},
        {"the first live bounding mover", receiver_.FindGroupMemberWithFlag(Npc(1)), 3},
        {"none in a group of one", receiver_.FindGroupMemberWithFlag(Npc(4)), 0},
        {"3 at 40 is the farthest", receiver_.PickGroupMemberByDistance(Npc(1), {0, 0, 0}), 3},
        {"no escorts", receiver_.AreEscortsElsewhere(Npc(1)), false},
        {"no extra escort", receiver_.FindExtraEscort(Npc(1)) == nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    // Snapshots taken from the game have to be given back; none may still be alive after all these
    // queries.
    EXPECT_EQ(game_.Snapshots().live, 0);
}

// Also covers the other free predicates, which need no registry and work on a bare record.
TEST_F(NpcGroupQueriesTest, IsWeaponReadyReadsTheCurrentWeaponsStateWord)
{
    struct Case {
        std::string name;
        std::vector<WeaponEntry> weapons;
        bool ready;
    };
    // The second number of an entry is the state. In these rows 1, 12 and -1 are ready while 0, 13
    // and 400 are not, so the upper bound is 12 and negative values pass. The lookup stops at the
    // first entry with the current weapon's id: with {2, 5}, {1, 0}, {1, 5} it reads state 0 and
    // never reaches the 5.
    const Case cases[] = {
        {"state 1", {{1, 1, 100}}, true},
        {"state 12", {{1, 12, 100}}, true},
        {"state 0", {{1, 0, 100}}, false},
        {"state 13", {{1, 13, 100}}, false},
        {"a real range", {{1, 400, 100}}, false},
        {"negative", {{1, -1, 100}}, true},
        {"the first entry of the id decides", {{2, 5, 0}, {1, 0, 0}, {1, 5, 0}}, false},
        {"no entry of the id", {{2, 5, 0}}, false},
        {"no weapons", {}, false},
    };
    NpcRecord npc;
    npc.currentWeapon = 1;
    for (const Case& c : cases) {
        npc.weapons = c.weapons;
        EXPECT_EQ(IsWeaponReady(npc), c.ready) << c.name;
    }
    // Any one of the three flags is enough, and the alert flag set beside it does not disturb the
    // test.
    for (const std::uint32_t flag : {kFlagPinned, kFlagPanic, kFlagBerserk}) {
        npc.flags = flag | kFlagAlert;
        EXPECT_TRUE(HasBehaviourFlag(npc)) << flag;
    }
    // The reverse check: every bit except those three is set, so no other flag can count as a
    // behaviour flag.
    npc.flags = ~(kFlagPinned | kFlagPanic | kFlagBerserk);
    EXPECT_FALSE(HasBehaviourFlag(npc));
    EXPECT_TRUE(AlwaysTrue(0, -1));
}

// Parameter 0 of an escort task names the escorted character. The rows are consumed step by step:
// the escorts first leave the room one after another and then each stops counting for a reason of
// its own.
TEST_F(NpcGroupQueriesTest, EscortsAreCountedInCharacterIdOrder)
{
    const std::int32_t escortTask = Code(NpcTask::Escort);
    AddAll({
        {1, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, 0},
        {10, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, 0},
        {11, Blue, 2, 1, BlueGoal, escortTask, 2, {0, 0, 0}, 100, 0},
        {12, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, 0},
        {13, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, 0},
        // Escorting another, dead, panicking and of the other team: never counted.
        {14, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, 0},
        {15, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 0, 0},
        {16, Blue, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, kFlagPanic},
        {17, Red, 1, 1, BlueGoal, escortTask, 1, {0, 0, 0}, 100, 0},
    });
    // 15, 16 and 17 get a matching task record too, so that just their health, their panic and
    // their team keep them out.
    for (const std::int32_t id : {10, 11, 12, 13, 15, 16, 17})
        AddTask(Npc(id), NpcTask::Escort, {1});
    AddTask(Npc(14), NpcTask::Escort, {2});
    NpcRecord& escorted = Npc(1);

    // Three in the room: the second; then one: none.
    EXPECT_EQ(receiver_.FindExtraEscort(escorted), &Npc(12));
    // One escort in the escorted character's room is enough to make this false; here 10, 12 and 13
    // are all in room 1.
    EXPECT_FALSE(receiver_.AreEscortsElsewhere(escorted));
    for (const std::int32_t id : {10, 13})
        Npc(id).room = 3;
    // Only 12 is left in room 1, and a lone escort is not a surplus one.
    EXPECT_EQ(receiver_.FindExtraEscort(escorted), nullptr);
    EXPECT_FALSE(receiver_.AreEscortsElsewhere(escorted));
    // All elsewhere.
    Npc(12).room = 3;
    // 11 began in room 2 and the other three are now in room 3, so no countable escort shares room
    // 1.
    EXPECT_TRUE(receiver_.AreEscortsElsewhere(escorted));
    // An escort whose task record is missing or that has moved on to another task.
    Npc(10).taskList.Clear();
    Npc(11).task = Move;
    Npc(12).flags |= kFlagDisabled;
    Npc(13).health = 0;
    // All four have dropped out: no record, another task, disabled, no health. The answer is false
    // although nobody is in the room, because the query needs at least one escort that counts.
    EXPECT_FALSE(receiver_.AreEscortsElsewhere(escorted));
}

// The need checks have two sources: the state of the squad and, failing that, parameter 0 of the
// asker's own support task. The table varies the second source while the squad stays quiet.
TEST_F(NpcGroupQueriesTest, NeedsReadTheSupportTasksWhenNoSquadmateAsks)
{
    AddAll({
        {1, Blue, 1, 1, BlueGoal, Code(NpcTask::Rally), 1, {0, 0, 0}, 100, 0},
        {2, Blue, 1, 1, BlueGoal, Code(NpcTask::Repair), 1, {0, 0, 0}, 100, 0},
        {3, Blue, 2, 1, BlueGoal, Move, 1, {0, 0, 0}, 0, kFlagPinned},
    });
    NpcRecord& rallier = Npc(1);
    NpcRecord& repairer = Npc(2);
    rallier.classId = 11;
    repairer.classId = 12;
    // Squad 3 has no other member, so the repairer's own health is the one squad reason its check
    // can find.
    repairer.squadId = 3;
    // The references stay good while the task lists hold the records, which lets each row rewrite
    // parameter 0 in place.
    TaskRecord& rally = AddTask(rallier, NpcTask::Rally, {0});
    TaskRecord& repair = AddTask(repairer, NpcTask::Repair, {0});

    struct Case {
        std::string name;
        std::uint8_t rallyClass;
        std::int32_t param;
        std::int32_t rallierHealth;
        bool rallyNeed;
        bool repairNeed;
    };
    // The dead pinned squadmate of squad 2 is no reason: its health is 0 and it is elsewhere.
    const Case cases[] = {
        {"parameters 0, all well", 11, 0, 100, false, false},
        {"parameters set", 11, 1, 100, true, true},
        {"the repairer itself hurt", 11, 0, 98, false, true},
        {"class 3: outputs untouched", 3, 1, 100, true, true},
    };
    for (const Case& c : cases) {
        rallier.classId = c.rallyClass;
        rally.SetParam(0, c.param);
        repair.SetParam(0, c.param);
        // The row's health goes to the repairer, while the rallier stays at 100. With 98, just
        // below the limit of 99, the repairer becomes its own reason for a repair although its
        // parameter is 0.
        repairer.health = static_cast<std::uint8_t>(c.rallierHealth);
        // For class 3 the check leaves its outputs alone, so they start as true and must still be
        // true afterwards. In the other rows they start as false, and a true has to come from the
        // call.
        bool rallyNeed = c.rallyClass == 3;
        bool rallyApplies = c.rallyClass == 3;
        // The repairer keeps class 12 in every row, so its check always applies and false is the
        // right start.
        bool repairNeed = false;
        bool repairApplies = false;
        receiver_.CheckRallyNeed(rallier, rallyNeed, rallyApplies);
        receiver_.CheckRepairNeed(repairer, repairNeed, repairApplies);
        EXPECT_EQ(rallyNeed, c.rallyNeed) << c.name;
        EXPECT_TRUE(rallyApplies) << c.name;
        EXPECT_EQ(repairNeed, c.repairNeed) << c.name;
        EXPECT_TRUE(repairApplies) << c.name;
    }
    // A pinned squadmate with health calls for a rally; a dead one (health 0, below 99) for a
    // repair, which counts the asker itself too.
    Npc(3).squadId = 1;
    // Now in the rallier's squad, pinned and without health: ignored by the behaviour flag query,
    // counted by the repair query.
    Npc(3).health = 0;
    rally.SetParam(0, 0);
    repair.SetParam(0, 0);
    EXPECT_FALSE(receiver_.SquadmateInBehaviourFlag(rallier));
    EXPECT_TRUE(receiver_.SquadmateNeedsRepair(rallier));
    // One point of health is enough for the pinned flag to count.
    Npc(3).health = 1;
    EXPECT_TRUE(receiver_.SquadmateInBehaviourFlag(rallier));
    // Takes 3 out of both queries, so the rallier's own health of 50 is the only reason left for
    // the repair.
    Npc(3).flags |= kFlagNotInGame;
    rallier.health = 50;
    EXPECT_FALSE(receiver_.SquadmateInBehaviourFlag(rallier));
    EXPECT_TRUE(receiver_.SquadmateNeedsRepair(rallier));
}

// The two target queries treat a zero differently: the live search ends there, while the room test
// passes over it and is bounded by the number of parameters in use.
TEST_F(NpcGroupQueriesTest, TargetsStopAtTheFirstZero)
{
    AddAll({
        {1, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, 0},
        {20, Red, 1, 1, RedGoal, Move, 1, {0, 0, 0}, 100, 0},
        {21, Red, 1, 1, RedGoal, Move, 2, {0, 0, 0}, 100, kFlagDisabled},
    });
    Npc(20).objectNumber = 900;
    Npc(21).objectNumber = 901;
    NpcRecord& npc = Npc(1);
    TaskRecord& targets = AddTask(npc, NpcTask::Targets, {901, 0, 900});
    // The disabled target is passed over, the zero ends the search before the live one.
    EXPECT_FALSE(receiver_.HasLiveTarget(npc));
    // 901 is in room 2, but the test goes on past the zero to 900, whose character stands in room
    // 1 with the NPC.
    EXPECT_TRUE(receiver_.IsTargetInRoom(npc));
    // No record has object number 902, so the slot is no longer an end mark but merely a target
    // that is not found, and the search reaches 900.
    targets.SetParam(1, 902);
    EXPECT_TRUE(receiver_.HasLiveTarget(npc));
    // A target only beyond the parameters in use is not read by the room test.
    targets.usedCount = 2;
    // Slots 0 and 1 hold 901, in room 2, and 902, which nobody has; 900 sits in slot 2, beyond the
    // count.
    EXPECT_FALSE(receiver_.IsTargetInRoom(npc));
    targets.usedCount = 0;
    EXPECT_FALSE(receiver_.IsTargetInRoom(npc));
    // All 16 in use and none live; a short record reads as zeros beyond its capacity.
    for (std::int32_t i = 0; i < 16; ++i)
        targets.SetParam(i, 1000 + i);
    // 1000 to 1015 belong to no record and no zero ends the list, so the search has to stop by
    // itself after the last slot.
    EXPECT_FALSE(receiver_.HasLiveTarget(npc));
    npc.taskList.Clear();
    AddTask(npc, NpcTask::Targets, {900}, 1);
    // The live target fills the record's only slot, so the end of a short record must not hide it.
    EXPECT_TRUE(receiver_.HasLiveTarget(npc));
}

// Distances are compared as whole numbers, and 0 means on the point, which rules an enemy out
// instead of making it the nearest.
TEST_F(NpcGroupQueriesTest, NearestAlertedEnemyIgnoresOneOnThePoint)
{
    AddAll({
        {20, Red, 1, 1, RedGoal, Move, 1, {0, 0, 0}, 100, kFlagAlert},
        {21, Red, 1, 1, RedGoal, Move, 1, {0, 0.5f, 0}, 100, kFlagAlert},
        {22, Red, 1, 1, RedGoal, Move, 1, {30, 0, 0}, 100, kFlagAlert},
        {23, Red, 1, 1, RedGoal, Move, 1, {20, 0, 0}, 100, kFlagAlert},
    });
    std::int32_t distance = -1;
    // Both on the point (truncated distance 0) are ignored; the first of two equal is kept.
    Npc(23).position = {-30, 0, 0};
    // 20 at 0 and 21 at 0.5 both truncate to 0 and are ignored. 22 at 30 and 23 at -30 tie at 30,
    // and 22 wins because it comes first by id.
    EXPECT_EQ(receiver_.FindNearestAlertedEnemy(Blue, {0, 0, 0}, 0, 0, &distance), 22);
    EXPECT_EQ(distance, 30);
    // Without an out distance; a NaN position is at distance 0.
    Npc(22).position = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    // With 22 now counted as on the point, 23 at distance 30 is the only candidate left.
    EXPECT_EQ(receiver_.FindNearestAlertedEnemy(Blue, {0, 0, 0}, 0, 0), 23);
    EXPECT_EQ(receiver_.FindNearestAlertedEnemy(Red, {0, 0, 0}, 0, 0, &distance), MessageReceiver::NoAlertedEnemy);
    // The earlier 30 must not survive a search that finds nobody.
    EXPECT_EQ(distance, 0);
}

TEST_F(NpcGroupQueriesTest, SquadmateMovingAsTheGameSeesIt)
{
    AddAll({
        {1, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, 0},
        {2, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, kFlagOverwatchBound},
    });
    const NpcRecord& npc = Npc(1);
    // The game has no troop for 2 yet, so despite its bounding flag there is no movement to read
    // and the answer is false.
    EXPECT_FALSE(receiver_.IsSquadmateStillMoving(npc)) << "unknown to the game";
    struct Case {
        std::string name;
        FakeGame::Troop troop;
        bool moving;
    };
    // A plain snapshot moves when its velocity is not zero; -0.5 along one axis is enough. A troop
    // snapshot needs both a moving code and a velocity: walking at 1 counts, but a velocity
    // without the code does not, nor does running at velocity 0.
    const Case cases[] = {
        {"velocity of a plain snapshot", {1, {}, GameObjInfo::Kind, {}, {0, 0, -0.5f}}, true},
        {"standing", {1, {}, GameObjInfo::Kind, {}, {0, 0, 0}}, false},
        {"a troop walking", {1, {}, TroopObjInfo::Kind, Moving(CharacterInfo::Walk), {1, 0, 0}}, true},
        {"a troop still, though its velocity is not 0", {1, {}, TroopObjInfo::Kind, {}, {1, 0, 0}}, false},
        {"a troop running in place", {1, {}, TroopObjInfo::Kind, Moving(CharacterInfo::Run), {0, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        // The troop is always entered under id 2, the bounding squadmate, so each row changes what
        // the same query sees.
        game_.AddTroop(2, c.troop);
        EXPECT_EQ(receiver_.IsSquadmateStillMoving(npc), c.moving) << c.name;
        EXPECT_EQ(game_.Snapshots().live, 0) << c.name;
    }
    // A squadmate that does not bound is not asked about.
    game_.AddTroop(2, {1, {}, GameObjInfo::Kind, {}, {1, 0, 0}});
    Npc(2).flags = 0;
    // The troop under 2 now has a velocity, so the cleared flag alone makes the answer false. The
    // unchanged number of snapshots made shows that the flag is tested before the game is asked.
    const int made = game_.Snapshots().made;
    EXPECT_FALSE(receiver_.IsSquadmateStillMoving(npc));
    EXPECT_EQ(game_.Snapshots().made, made);
}

TEST_F(NpcGroupQueriesTest, GroupTaskParameterAndCaptureHandOver)
{
    const std::int32_t capture = Code(NpcTask::Capture);
    // The NPC under test is 1, in room 5. 3 stands in room 4, which becomes the room 1 came from;
    // 4 is dead, 5 pinned, 6 disabled and 7 in another squad.
    AddAll({
        {1, Blue, 1, 1, BlueGoal, capture, 5, {0, 0, 0}, 100, 0},
        {2, Blue, 1, 2, BlueGoal, capture, 5, {0, 0, 0}, 100, 0},
        {3, Blue, 1, 1, BlueGoal, capture, 4, {0, 0, 0}, 100, 0},
        {4, Blue, 1, 1, BlueGoal, capture, 5, {0, 0, 0}, 0, 0},
        {5, Blue, 1, 1, BlueGoal, capture, 5, {0, 0, 0}, 100, kFlagPinned},
        {6, Blue, 1, 1, BlueGoal, capture, 5, {0, 0, 0}, 100, kFlagDisabled},
        {7, Blue, 2, 1, BlueGoal, capture, 5, {0, 0, 0}, 100, 0},
    });
    // Everyone gets a capture record, including those who must not be written to, so an untouched
    // member reads as 0.
    for (std::int32_t id = 1; id <= 7; ++id)
        AddTask(Npc(id), NpcTask::Capture, {0}, 6);
    NpcRecord& npc = Npc(1);
    npc.lastRoom = 4;
    TaskRecord& own = *npc.taskList.Find(BlueGoal, capture);
    // Entry i of the list belongs to character i + 1, so the expected vectors below can be read
    // against the rows above.
    const auto params = [&] {
        std::vector<std::int32_t> values;
        for (std::int32_t id = 1; id <= 7; ++id)
            values.push_back(Param0(Npc(id), NpcTask::Capture));
        return values;
    };

    // Every active member with health, the pinned one and the NPC itself included.
    receiver_.SetGroupTaskParam(npc, 9);
    // 2 is in another fire team and still gets the value: the group is formed without regard to
    // it.
    EXPECT_EQ(params(), (std::vector<std::int32_t>{9, 9, 9, 0, 9, 0, 0}));

    // Its own hand-over to room 8 goes to the live squadmates; the room comes out.
    std::int32_t room = 0;
    // Room 8 differs from the NPC's own room 5, which makes it a hand-over.
    own.SetParam(0, 8);
    EXPECT_TRUE(receiver_.ShareCaptureRoom(npc, own, room));
    EXPECT_EQ(room, 8);
    // 5 keeps its 9: sharing a hand-over leaves out the pinned member that SetGroupTaskParam
    // includes.
    EXPECT_EQ(params(), (std::vector<std::int32_t>{8, 8, 8, 0, 9, 0, 0}));

    // Already in the handed room: a squadmate's hand-over to room 8 is taken instead.
    own.SetParam(0, 5);
    // Cleared so that the 8 expected below has to come from the second call.
    room = 0;
    EXPECT_TRUE(receiver_.ShareCaptureRoom(npc, own, room));
    EXPECT_EQ(room, 8);
    EXPECT_EQ(own.GetParam(0), 8);

    // No hand-over left; squadmate 3 is still in the room the NPC came from: the group is called
    // into the NPC's room.
    for (std::int32_t id = 1; id <= 7; ++id)
        Npc(id).taskList.Find(BlueGoal, capture)->SetParam(0, 0);
    // A value no call would produce, to show that the output is left alone when there is no
    // hand-over.
    room = -1;
    EXPECT_FALSE(receiver_.ShareCaptureRoom(npc, own, room));
    EXPECT_EQ(room, -1);
    // The NPC's room 5 goes out to the same members as SetGroupTaskParam reached, the pinned one
    // included.
    EXPECT_EQ(params(), (std::vector<std::int32_t>{5, 5, 5, 0, 5, 0, 0}));
    // A squadmate naming the NPC's own room is no hand-over, and nobody is left behind: only the
    // NPC's own parameter is cleared.
    Npc(3).room = 5;
    // The squadmates still hold 5, but that is the room the NPC is in, so there is nothing to take
    // over and its own parameter drops to 0.
    EXPECT_FALSE(receiver_.ShareCaptureRoom(npc, own, room));
    EXPECT_EQ(params(), (std::vector<std::int32_t>{0, 5, 5, 0, 5, 0, 0}));
}

TEST_F(NpcGroupQueriesTest, PickGroupMemberByDistance)
{
    AddAll({
        {1, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 0}, 100, 0},
        {2, Blue, 1, 1, BlueGoal, Move, 1, {19.9f, 0, 0}, 100, 0},
        {3, Blue, 1, 1, BlueGoal, Move, 1, {4, 3, 0}, 100, 0},
        {4, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 300}, 0, 0},
        {5, Blue, 1, 1, BlueGoal, Move, 1, {0, 0, 300}, 100, kFlagBerserk},
    });
    // Measured from here, 1 is at 1, 2 at about 19.9 and 3 at about 5.1. 4 and 5 are 299 away and
    // would always be the farthest, but one is dead and the other berserk.
    const Vertex3 point{0, 0, 1};
    NpcRecord& npc = Npc(1);
    // All within 19 of the point: the nearest, the NPC itself at 1.
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 1);
    // 49 from the point is beyond 19, which switches the choice from the nearest member to the
    // farthest.
    npc.position = {0, 0, 50};
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 1) << "the farthest, itself";
    // Now 10 away, so everybody is within 19 again and 3, at 5, is the nearest.
    npc.position = {0, 0, 11};
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 3) << "all within 19";
    // 20.5 truncates to 20, the first whole distance beyond the limit, so the farthest is picked.
    // The earlier 19.9 truncated to 19 and stayed inside.
    Npc(2).position = {20.5f, 0, 1};
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 2) << "one at 20";
    // A member standing in its objective area is not picked.
    AddTask(Npc(2), NpcTask::Objectives, {20, 0, 1}, 19).SetParam(18, 1);
    // Slots 2 and 18 now lie beyond the count in use, and the area must be recognised all the
    // same.
    Npc(2).taskList.Find(BlueGoal, Code(NpcTask::Objectives))->usedCount = 2;
    // Gives 2 a body size. It stands at x 20.5, half a unit from the area's 20, and so drops out;
    // of the others, 3 at 5 is nearer than 1 at 10.
    Npc(2).radius = 2;
    Npc(2).halfHeight = 4;
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 3);
    // Nobody counted: the NPC itself.
    for (const std::int32_t id : {1, 3})
        Npc(id).flags |= kFlagPanic;
    // With 1 and 3 panicking and 2 in its area no candidate remains, and the asker's id comes back
    // instead of 0, although it is panicking itself.
    EXPECT_EQ(receiver_.PickGroupMemberByDistance(npc, point), 1);
}

} // namespace
