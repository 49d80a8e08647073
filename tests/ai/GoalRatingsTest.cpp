// The rating rules of the combat goals: each rule is a table of (inputs, message) -> the priorities
// it writes, with the sentry, rally-class and repair-class variants; then the goal step that works
// the inputs out on the fake game, in the rule's order, and leaves every rating alone without a
// message.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace goalratings {

using Inputs = AIController::RatingInputs;
using T = NpcTask;

// One id ties the records together: the goal is stored under it, the NPC points to it, and each
// task is built with it, so Priority can find a task by this id and its code.
constexpr std::int32_t Goal = 400;
// The priority a task has before the step: a rule that leaves a task alone leaves this.
constexpr std::int32_t Untouched = 2;
// Short names for the two flag bits keep the tables readable. A row that sets neither describes an
// NPC that is neither in view nor spotted.
constexpr std::uint32_t InView = kFlagInView;
constexpr std::uint32_t Spotted = kFlagSpotted;

// TaskRecord, npc.task and the task list lookup take plain integer codes, so an enumerator goes
// through here before it is stored or compared.
std::int32_t Code(NpcTask task)
{
    return static_cast<std::int32_t>(task);
}

using Ratings = std::vector<std::pair<NpcTask, std::int32_t>>;

// An aggregate, filled by position in the tables. The starting priority comes last because it has
// a default, so a row names it only when the result depends on it.
struct Row {
    std::string name;
    // Rows fill this with designated initializers, which C++ accepts only in the order the fields
    // are declared. A field left out keeps its default, so {} is the quiet case, and overwatch
    // counts as allowed unless a row says otherwise.
    Inputs in;
    // Row names tell the codes apart: broadly 1 is seen, 3 shot at, 4 spotted, 6 arrived, 7
    // blocked and 9 hit. The quiet rows use 6 as well.
    std::int32_t message;
    // Only the tasks listed here are checked. A task that the rule must leave alone has to be
    // listed with Untouched, or nothing is asserted about it.
    Ratings expected;
    // Every task's priority before the step.
    std::int32_t before = Untouched;
};

// Each row is rated under every goal code that shares the rule.
void ExpectRule(std::initializer_list<NpcGoal> goals, const std::vector<Row>& rows)
{
    // Goals are the outer loop, so a table for two goals runs in full for the first and then again
    // for the second, and both must give identical ratings.
    for (const NpcGoal goal : goals) {
        for (const Row& row : rows) {
            for (const auto& [code, priority] : row.expected) {
                // A fresh record for each expected pair keeps one rating from feeding the next, so
                // the order of pairs in a row does not matter.
                TaskRecord task(Code(code), Goal, 0, 20);
                // The starting priority has to be set before the call, because a rule that leaves
                // the task alone gives this value back.
                task.priority = row.before;
                // The rating is read from the return value, not from the record. EXPECT rather
                // than ASSERT lets the remaining rows run after a mismatch, and the text names the
                // goal, row and task that failed.
                EXPECT_EQ(AIController::RateTask(static_cast<std::int32_t>(goal), row.in, row.message, task), priority)
                    << "goal " << static_cast<int>(goal) << ", " << row.name << ": task " << Code(code);
            }
        }
    }
}

// Distance is judged against twice the NPC's sight: with a sight of 10 the limit is 20. Seen at
// 30, circling rates 5. At 15 it rates 9, which the step test further down checks with the same
// message. A safe room or a ready weapon gives 9 even at 50 or 100.
TEST(GoalRatingRules, Defend)
{
    // Both sentry rows put the enemy at 5, well inside the limit of 20, yet circling stays at 5,
    // so the class outweighs the distance. The medic rows rate Rally 9 out of view, 8 in view and
    // 6 when shot at; the technician rows rate Repair 9 in view and 8 out of view.
    const std::vector<Row> rows = {
        {"no enemy alert",
         {},
         6,
         {{T::MoveCover, 6},
          {T::ShootCover, 6},
          {T::CircleStrafe, 4},
          {T::Pursue, 5},
          {T::Patrol, 8},
          {T::Rally, 6},
          {T::Repair, 6},
          {T::Formation, Untouched},
          {T::Support, Untouched},
          {T::Recharge, Untouched},
          {T::Reload, Untouched},
          {T::Objectives, Untouched}}},
        {"seen by an alert enemy beyond twice its sight",
         {.flags = InView, .enemyAlert = true, .alertDistance = 30, .observation = 10},
         1,
         {{T::MoveCover, 9}, {T::ShootCover, 8}, {T::CircleStrafe, 5}, {T::Pursue, 7}, {T::Patrol, 6}}},
        {"arrived in view, engaged, within twice its sight",
         {.flags = InView, .enemyAlert = true, .alertDistance = 15, .observation = 10, .engaged = true},
         6,
         {{T::MoveCover, 8}, {T::ShootCover, Untouched}, {T::CircleStrafe, 9}, {T::Pursue, 7}, {T::Patrol, 6}}},
        {"arrived out of view, engaged, no enemy to measure",
         {.enemyAlert = true, .engaged = true},
         6,
         {{T::MoveCover, 7}, {T::ShootCover, 7}, {T::CircleStrafe, 5}, {T::Pursue, 8}, {T::Patrol, 6}}},
        {"spotted in a safe room",
         {.flags = InView, .enemyAlert = true, .alertDistance = 50, .roomSafe = true, .observation = 10},
         4,
         {{T::MoveCover, 6}, {T::ShootCover, 6}, {T::CircleStrafe, 9}, {T::Pursue, 7}, {T::Patrol, 6}}},
        {"hit far away with the weapon ready",
         {.flags = InView, .enemyAlert = true, .alertDistance = 100, .weaponReady = true, .observation = 10},
         9,
         {{T::MoveCover, 7}, {T::ShootCover, Untouched}, {T::CircleStrafe, 9}, {T::Pursue, 7}, {T::Patrol, Untouched}}},
        {"a sentry shot at",
         {.flags = InView, .enemyAlert = true, .alertDistance = 5, .observation = 10, .classId = 9},
         3,
         {{T::MoveCover, 8}, {T::ShootCover, 5}, {T::CircleStrafe, 5}, {T::Pursue, 5}, {T::Patrol, Untouched}}},
        {"a sentry seen",
         {.flags = InView, .enemyAlert = true, .alertDistance = 5, .observation = 10, .classId = 19},
         1,
         {{T::MoveCover, 6}, {T::ShootCover, 5}, {T::CircleStrafe, 5}, {T::Pursue, 5}}},
        {"a medic needed out of view", {.rallyNeed = true, .rallyClass = true, .classId = 1}, 6, {{T::Rally, 9}}},
        {"a medic needed in view", {.flags = InView, .rallyNeed = true, .rallyClass = true}, 1, {{T::Rally, 8}}},
        {"a medic needed under fire", {.rallyNeed = true, .rallyClass = true}, 3, {{T::Rally, 6}}},
        {"a technician needed in view",
         {.flags = InView, .repairNeed = true, .repairClass = true},
         9,
         {{T::Repair, 9}, {T::Rally, 6}}},
        {"a technician needed out of view", {.repairNeed = true, .repairClass = true}, 3, {{T::Repair, 8}}},
    };
    // Defending an area and defending rooms share one rule, so a change to either goal's ratings
    // has to keep this whole table true for both.
    ExpectRule({NpcGoal::Defend, NpcGoal::DefendRooms}, rows);
}

// Range matters here as well as sight: an enemy beyond half the weapon's range lowers ShootCover.
// With a range of 100 the limit is 50, so a distance of 10 gives 9 and 60 gives 6. Without a range
// the check is skipped, and 60 gives 9 again.
TEST(GoalRatingRules, Attack)
{
    // The medic and technician rows without a need show the class alone changing the result. When
    // seen close by, an ordinary NPC gets MoveCover 6 and ShootCover 9, while the technician gets
    // 8 and 6. Forbidding overwatch drops Overwatch, Bounding, crawling and crouching to 1 and
    // leaves running at 8.
    const std::vector<Row> rows = {
        {"quiet outside with the squad",
         {.outsideRoom = true},
         6,
         {{T::MoveCover, 6},
          {T::ShootCover, 7},
          {T::CircleStrafe, 4},
          {T::Overwatch, 7},
          {T::Pursue, 6},
          {T::Rally, 6},
          {T::Repair, 6},
          {T::Support, 4},
          {T::MoveRun, 5},
          {T::MoveCrawl, 5},
          {T::MoveCrouch, 5},
          {T::Bounding, 8},
          {T::Formation, Untouched},
          {T::Recharge, Untouched},
          {T::Reload, Untouched}}},
        {"quiet inside, alone",
         {.alone = true},
         6,
         {{T::Overwatch, 7}, {T::MoveRun, 8}, {T::MoveCrawl, 5}, {T::MoveCrouch, 5}, {T::Bounding, 5}}},
        {"overwatch not allowed",
         {.overwatchAllowed = false},
         6,
         {{T::Overwatch, 1},
          {T::MoveRun, 8},
          {T::MoveCrawl, 1},
          {T::MoveCrouch, 1},
          {T::Bounding, 1},
          {T::Support, 4}}},
        {"seen by an alert enemy within reach",
         {.flags = InView, .enemyAlert = true, .alertDistance = 10, .weaponRange = 100, .observation = 10},
         1,
         {{T::MoveCover, 6}, {T::ShootCover, 9}, {T::CircleStrafe, 9}, {T::Overwatch, 6}, {T::Pursue, 6}}},
        {"alone in view of an enemy beyond half the weapon's range",
         {.flags = InView,
          .enemyAlert = true,
          .alertDistance = 60,
          .alone = true,
          .weaponRange = 100,
          .observation = 10},
         6,
         {{T::ShootCover, 6},
          {T::CircleStrafe, 5},
          {T::Overwatch, 7},
          {T::MoveRun, 5},
          {T::MoveCrawl, 8},
          {T::MoveCrouch, 5}}},
        {"no weapon record: no range check",
         {.flags = InView, .enemyAlert = true, .alertDistance = 60, .observation = 10},
         6,
         {{T::ShootCover, 9}}},
        {"in view with the weapon ready",
         {.flags = InView, .enemyAlert = true, .alertDistance = 60, .weaponReady = true, .observation = 10},
         6,
         {{T::CircleStrafe, 9}}},
        {"alone out of view of an alert enemy",
         {.enemyAlert = true, .alertDistance = 10, .alone = true, .observation = 10},
         6,
         {{T::CircleStrafe, 6}, {T::MoveCrawl, 5}, {T::MoveCrouch, 8}, {T::Overwatch, 7}}},
        {"shot at out of view in a clear area",
         {.enemyAlert = true, .alertDistance = 40, .inArea = true, .areaClear = true, .observation = 10},
         3,
         {{T::ShootCover, 9}, {T::CircleStrafe, 5}, {T::Overwatch, 7}, {T::Pursue, 7}}},
        {"arrived in the area with an alert enemy",
         {.enemyAlert = true, .inArea = true},
         6,
         {{T::ShootCover, 7}, {T::Overwatch, 6}, {T::Pursue, 9}}},
        {"in view of no alert enemy in a safe room", {.flags = InView, .roomSafe = true}, 1, {{T::ShootCover, 6}}},
        {"a medic with nobody to tend, shot at in view",
         {.flags = InView, .enemyAlert = true, .rallyClass = true},
         3,
         {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::CircleStrafe, 5}, {T::Overwatch, 6}, {T::Pursue, 6}}},
        {"a medic needed, shot at in view in a clear area",
         {.flags = InView,
          .enemyAlert = true,
          .rallyNeed = true,
          .rallyClass = true,
          .inArea = true,
          .areaClear = true},
         3,
         {{T::MoveCover, 6}, {T::ShootCover, 6}, {T::Overwatch, 7}, {T::Pursue, 7}, {T::Rally, 6}}},
        {"a technician with nothing to mend, seen",
         {.flags = InView, .enemyAlert = true, .alertDistance = 5, .repairClass = true, .observation = 10},
         1,
         {{T::MoveCover, 8}, {T::ShootCover, 6}, {T::CircleStrafe, 9}}},
        {"a technician, quiet", {.repairClass = true}, 6, {{T::CircleStrafe, 4}}},
    };
    // The table runs once for each of the two attack goals, with the same inputs and the same
    // expected priorities.
    ExpectRule({NpcGoal::Attack, NpcGoal::AttackRooms}, rows);
}

// This rule separates a pressed NPC from one that merely has an alert enemy. Pressure needs a
// measured distance above 0 and a room that is not safe; without it cover keeps its quiet ratings
// of 7 and 6. The coin then decides between shooting and pursuing for a spotted NPC.
TEST(GoalRatingRules, SeekAndDestroy)
{
    // At 30 the enemy is beyond twice the sight of 10, so these rows are pressed but not close.
    // The rows with a distance of 15 cover the close case, where circling rises from 5 to 8 with
    // the coin or 9 without it.
    const Inputs pressed{.enemyAlert = true, .alertDistance = 30, .observation = 10};
    Inputs spottedCoin = pressed;
    spottedCoin.flags = Spotted;
    spottedCoin.coin = true;
    // Copied after the flag and the coin are set, so the two variants differ in the coin alone.
    // Any change in rating between their rows is therefore the coin's doing: ShootCover 9 and
    // Pursue 7 with it, 8 and 9 without.
    Inputs spottedNoCoin = spottedCoin;
    spottedNoCoin.coin = false;
    // The row about a pursuit dropping is the one that starts every task at 9 instead of 2. A drop
    // from 9 to 8 can only be seen from a higher start.
    const std::vector<Row> rows = {
        {"quiet",
         {},
         6,
         {{T::MoveCover, 7},
          {T::ShootCover, 6},
          {T::CircleStrafe, 4},
          {T::Overwatch, 8},
          {T::Pursue, 7},
          {T::Rally, 6},
          {T::Repair, 6},
          {T::MoveCrawl, 5},
          {T::MoveCrouch, 5},
          {T::Bounding, 5},
          {T::Targets, Untouched},
          {T::Support, Untouched}}},
        {"an alert enemy at distance 0",
         {.enemyAlert = true},
         6,
         {{T::MoveCover, 7}, {T::ShootCover, 6}, {T::CircleStrafe, 5}, {T::Overwatch, 6}, {T::Pursue, 8}}},
        {"pressed, arrived in view",
         {.flags = InView, .enemyAlert = true, .alertDistance = 30, .observation = 10},
         6,
         {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::CircleStrafe, 5}, {T::Pursue, 7}}},
        {"pressed, arrived spotted, the coin set",
         spottedCoin,
         6,
         {{T::MoveCover, 7}, {T::ShootCover, 9}, {T::Pursue, 7}}},
        {"pressed, arrived spotted, no coin", spottedNoCoin, 6, {{T::ShootCover, 8}, {T::Pursue, 9}}},
        {"pressed, arrived unseen", pressed, 6, {{T::ShootCover, 6}, {T::Pursue, 7}}},
        {"pressed, blocked: cover keeps its ratings",
         pressed,
         7,
         {{T::MoveCover, Untouched}, {T::ShootCover, Untouched}, {T::Pursue, Untouched}}},
        {"spotted close, the coin set",
         {.enemyAlert = true, .alertDistance = 15, .coin = true, .observation = 10},
         4,
         {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::CircleStrafe, 8}, {T::Pursue, 7}}},
        {"spotted close, no coin",
         {.enemyAlert = true, .alertDistance = 15, .observation = 10},
         4,
         {{T::CircleStrafe, 9}}},
        {"hit close: a pursuit at 9 drops to 8",
         {.enemyAlert = true, .alertDistance = 15, .observation = 10},
         9,
         {{T::MoveCover, 9}, {T::ShootCover, 9}, {T::CircleStrafe, 9}, {T::Overwatch, 6}, {T::Pursue, 8}},
         9},
        {"a safe room is no pressure",
         {.flags = InView, .enemyAlert = true, .alertDistance = 15, .roomSafe = true, .observation = 10},
         4,
         {{T::MoveCover, 7}, {T::ShootCover, 6}, {T::CircleStrafe, 9}, {T::Pursue, 7}}},
        {"in view outside", {.flags = InView, .outsideRoom = true}, 6, {{T::Bounding, 8}, {T::Overwatch, 8}}},
        {"overwatch not allowed",
         {.flags = InView, .outsideRoom = true, .overwatchAllowed = false},
         6,
         {{T::Bounding, 1}, {T::Overwatch, 1}}},
    };
    ExpectRule({NpcGoal::SeekDestroy}, rows);
}

// No row here gives a distance, so the alert, the flags and the message decide. Being seen gives
// 8, 9 and 7 for cover, shooting and pursuit even without the in-view flag, the same as arriving
// in view.
TEST(GoalRatingRules, GetItem)
{
    // The hit row separates two kinds of rating: cover and pursuit ignore that message and keep
    // their priority, while Overwatch still falls from 8 to 6 because an enemy is alert.
    const std::vector<Row> rows = {
        {"quiet",
         {},
         6,
         {{T::MoveCover, 7},
          {T::ShootCover, 6},
          {T::Overwatch, 8},
          {T::Pursue, 7},
          {T::CircleStrafe, Untouched},
          {T::Pickup, Untouched},
          {T::Targets, Untouched},
          {T::Rally, Untouched},
          {T::MoveCrawl, Untouched},
          {T::Bounding, Untouched}}},
        {"arrived in view of an alert enemy",
         {.flags = InView, .enemyAlert = true},
         6,
         {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::Overwatch, 6}, {T::Pursue, 7}}},
        {"arrived spotted",
         {.flags = Spotted, .enemyAlert = true},
         6,
         {{T::MoveCover, 7}, {T::ShootCover, 8}, {T::Pursue, 9}}},
        {"arrived unseen", {.enemyAlert = true}, 6, {{T::ShootCover, 6}, {T::Pursue, 8}}},
        {"seen", {.enemyAlert = true}, 1, {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::Pursue, 7}}},
        {"hit",
         {.enemyAlert = true},
         9,
         {{T::MoveCover, Untouched}, {T::ShootCover, Untouched}, {T::Pursue, Untouched}, {T::Overwatch, 6}}},
        {"overwatch not allowed", {.overwatchAllowed = false}, 6, {{T::Overwatch, 1}}},
    };
    ExpectRule({NpcGoal::GetItem}, rows);
}

// A target in the room matters most while out of view: StandShoot rises from 5 to 8, then returns
// to 5 once in view, where ShootCover takes over at 9.
TEST(GoalRatingRules, Destroy)
{
    // The last rows fix which condition wins for Bounding: being alone gives 7, being outside
    // raises that to 8, and forbidding overwatch pushes it to 1 even outside.
    const std::vector<Row> rows = {
        {"quiet inside with the squad",
         {},
         6,
         {{T::MoveCover, 6},
          {T::ShootCover, 5},
          {T::StandShoot, 5},
          {T::Overwatch, 8},
          {T::Rally, 6},
          {T::Repair, 6},
          {T::Bounding, 5},
          {T::Search, Untouched},
          {T::Pickup, Untouched},
          {T::Use, Untouched},
          {T::Targets, Untouched},
          {T::Support, Untouched}}},
        {"a target in the room, out of view",
         {.enemyAlert = true, .targetInRoom = true},
         6,
         {{T::MoveCover, 6}, {T::ShootCover, 7}, {T::StandShoot, 8}, {T::Overwatch, 6}, {T::Bounding, 5}}},
        {"a target in the room, in view",
         {.flags = InView, .enemyAlert = true, .targetInRoom = true},
         6,
         {{T::MoveCover, 8}, {T::ShootCover, 9}, {T::StandShoot, 5}}},
        {"seen", {.enemyAlert = true}, 4, {{T::MoveCover, 7}, {T::ShootCover, 9}}},
        {"quiet and alone", {.alone = true}, 6, {{T::Overwatch, 6}, {T::Bounding, 7}}},
        {"quiet with a target in the room", {.targetInRoom = true}, 6, {{T::Overwatch, 6}, {T::Bounding, 5}}},
        {"outside", {.alone = true, .outsideRoom = true}, 6, {{T::Bounding, 8}}},
        {"overwatch not allowed",
         {.outsideRoom = true, .overwatchAllowed = false},
         6,
         {{T::Bounding, 1}, {T::Overwatch, 1}}},
    };
    // This rule belongs to a single goal code, so the table runs once.
    ExpectRule({NpcGoal::Destroy}, rows);
}

// Three limits meet here. Cover rates 9 within half the weapon's range and 6 beyond it, so with a
// range of 100 a distance of 20 passes and 60 does not. Circling looks at twice the sight: with a
// sight of 5, a distance of 8 gives 9 and 20 gives 5.
TEST(GoalRatingRules, EnterArea)
{
    // Nearly every row sets control to 1, the value the fixture gives an AI-driven NPC. The row
    // that leaves it out is the one alone with the player, where Overwatch drops from 7 to 5 and
    // Bounding rises from 5 to 8.
    const std::vector<Row> rows = {
        {"quiet, the group not yet there",
         {.control = 1},
         6,
         {{T::Activate, 7},
          {T::MoveCover, 6},
          {T::ShootCover, 6},
          {T::CircleStrafe, 4},
          {T::Overwatch, 8},
          {T::Formation, 6},
          {T::Rally, 6},
          {T::Repair, 6},
          {T::Support, 4},
          {T::MoveRun, 5},
          {T::MoveCrawl, 7},
          {T::MoveCrouch, 5},
          {T::Bounding, 5},
          {T::Recharge, Untouched},
          {T::Reload, Untouched},
          {T::ChangeTeam, Untouched}}},
        {"the whole group in its area, in view",
         {.flags = InView, .groupInArea = true, .control = 1},
         6,
         {{T::Activate, 9}, {T::MoveCover, 8}, {T::Overwatch, 6}, {T::MoveCrawl, 5}}},
        {"shot at in view within half the range",
         {.flags = InView, .enemyAlert = true, .alertDistance = 20, .weaponRange = 100, .observation = 5, .control = 1},
         3,
         {{T::MoveCover, 9}, {T::ShootCover, 9}, {T::CircleStrafe, 5}, {T::MoveCrawl, 9}}},
        {"shot at in view beyond half the range",
         {.flags = InView, .enemyAlert = true, .alertDistance = 60, .weaponRange = 100, .observation = 5, .control = 1},
         3,
         {{T::MoveCover, 6}, {T::ShootCover, 6}}},
        {"hit out of view",
         {.enemyAlert = true, .control = 1},
         9,
         {{T::MoveCover, 6}, {T::ShootCover, 8}, {T::Overwatch, 8}}},
        {"a technician hit in view",
         {.flags = InView, .enemyAlert = true, .repairClass = true, .control = 1},
         9,
         {{T::MoveCover, 9}, {T::ShootCover, 6}, {T::CircleStrafe, 4}}},
        {"hit in view in a safe room",
         {.flags = InView, .enemyAlert = true, .alertDistance = 20, .roomSafe = true, .weaponRange = 100, .control = 1},
         3,
         {{T::MoveCover, 6}, {T::ShootCover, 6}, {T::CircleStrafe, 9}}},
        {"in view in a safe room, not hit", {.flags = InView, .roomSafe = true, .control = 1}, 6, {{T::MoveCover, 6}}},
        {"alone with the player", {.alone = true}, 6, {{T::Overwatch, 5}, {T::Bounding, 8}}},
        {"alone", {.alone = true, .control = 1}, 6, {{T::Overwatch, 7}, {T::Bounding, 5}}},
        {"the group in its area, shot at out of view",
         {.groupInArea = true, .control = 1},
         3,
         {{T::Overwatch, 5}, {T::MoveCrawl, 5}}},
        {"alert with a squadmate on overwatch",
         {.enemyAlert = true, .squadOverwatch = true, .control = 1},
         6,
         {{T::MoveCrawl, 9}}},
        {"alert without overwatch", {.enemyAlert = true, .control = 1}, 6, {{T::MoveCrawl, 6}}},
        {"in view close by",
         {.flags = InView, .enemyAlert = true, .alertDistance = 8, .observation = 5, .control = 1},
         6,
         {{T::CircleStrafe, 9}}},
        {"outside, unseen", {.outsideRoom = true, .control = 1}, 6, {{T::Bounding, 8}}},
        {"overwatch not allowed",
         {.outsideRoom = true, .overwatchAllowed = false, .control = 1},
         6,
         {{T::Overwatch, 1}, {T::MoveRun, 8}, {T::Bounding, 1}}},
    };
    // Entering an area and entering rooms are rated alike, so both goal codes go through the same
    // rows.
    ExpectRule({NpcGoal::EnterArea, NpcGoal::EnterRooms}, rows);
}

// A goal code without a rule must hand back the priority the task came with, not zero or some
// default.
TEST(GoalRatingRules, GoalsWithoutARuleKeepEveryPriority)
{
    // An alert enemy in view at a distance of 5, with message 1, is enough to move cover ratings
    // under the other rules, so an unchanged 2 shows that no rule ran.
    const Inputs in{.flags = InView, .enemyAlert = true, .alertDistance = 5};
    // Plain numbers are used because RateTask takes the goal code as an integer, so values such as
    // 0 and 250 can be passed directly.
    for (const std::int32_t goal : {199, 213, 217, 218, 0, 250}) {
        for (const NpcTask code : {T::MoveCover, T::ShootCover, T::Patrol, T::Activate}) {
            TaskRecord task(Code(code), Goal, 0, 20);
            task.priority = Untouched;
            EXPECT_EQ(AIController::RateTask(goal, in, 1, task), Untouched) << "goal " << goal;
        }
    }
}

// ---- the goal step on the fake game ----

constexpr std::int32_t NpcId = 1;
// The same id is used for the record in the registry and for the troop in the fake game, which is
// how the step matches one to the other.
constexpr std::int32_t EnemyId = 9;

// Each actor exists twice: as a record in the AI context and as a troop in the fake game. The
// helpers add both, so a test starts with the two in agreement and can then make them differ on
// purpose.
class GoalRatingsStepTest : public ThreeRoomsTest {
protected:
    AIController& Controller() { return context_->controller; }
    // The goal id is the same on every call, so a test that sets up more than one NPC clears the
    // goals first. Insert is expected to return null.
    void AddGoal(NpcGoal code)
    {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = Goal;
        goal->code = static_cast<std::uint8_t>(code);
        goal->team = 50;
        EXPECT_EQ(context_->goals.Insert(std::move(goal)), nullptr);
    }
    // An AI-driven NPC of team 50 on the goal, with one task of each code.
    NpcRecord& Npc(NpcGoal goal, std::initializer_list<NpcTask> codes)
    {
        // The goal goes in first, so the NPC's goal id already refers to a stored record by the
        // time it is set.
        AddGoal(goal);
        NpcRecord& npc = AddNpc(*context_, NpcId, 1, rooms_.h1->position);
        npc.control = 1;
        npc.squadId = 1;
        npc.goal = Goal;
        // The first code in the list becomes the current task, so the list must not be empty.
        // Tests put Patrol first when they want to see the step move to another task.
        npc.task = Code(*codes.begin());
        for (const NpcTask code : codes) {
            // The list takes ownership of each task. The key is the goal id with the code, so each
            // code should appear once in the list.
            auto task = std::make_unique<TaskRecord>(Code(code), Goal, 0, 20);
            task->priority = Untouched;
            EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        }
        // The troop repeats the record's room and position, so refreshing the NPC from the game
        // does not move it.
        FakeGame::Troop troop(1, rooms_.h1->position, TroopObjInfo::Kind);
        troop.character.moveCode = 7;
        game_.AddTroop(NpcId, troop);
        return npc;
    }
    // An alert enemy of team 100 in the room, offset from the NPC, as the game has it.
    NpcRecord& Enemy(std::int32_t room, const Vertex3& position)
    {
        // Team 100 against the NPC's 50 makes this an opponent, and the alert flag is added with
        // |= so that flags already on the record stay set.
        NpcRecord& enemy = AddNpc(*context_, EnemyId, room, position);
        enemy.teamId = 100;
        enemy.flags |= kFlagAlert;
        game_.AddTroop(EnemyId, FakeGame::Troop(room, position, TroopObjInfo::Kind));
        return enemy;
    }
    std::int32_t Priority(const NpcRecord& npc, NpcTask code) const
    {
        // The result of Find is used without a null check, so ask only for a code that was passed
        // to Npc.
        return npc.taskList.Find(Goal, Code(code))->priority;
    }
};

// The coin is drawn on the NPC's own seed after the alert distance and before the room test, which
// then forces it off in a safe room: the seed moves on by one draw either way.
TEST_F(GoalRatingsStepTest, TheCoinDrawsOnTheNpcsSeedAndASafeRoomForcesItOff)
{
    // One row per outcome of the draw, plus one where the room overrides it. The expected ratings
    // match the spotted rows of the SeekAndDestroy table.
    struct Case {
        std::string name;
        // The draw is odd.
        bool odd;
        // The enemy stands in the NPC's room (else the room is safe).
        bool sameRoom;
        std::int32_t pursue;
        std::int32_t shootCover;
    };
    // The third row draws odd, yet pursues at 9 like the even one, because the safe room turns the
    // coin off. ShootCover falls to 6 rather than 8, since a safe room also takes away the
    // pressure.
    const Case cases[] = {
        {"odd draw", true, true, 7, 9},
        {"even draw", false, true, 9, 8},
        {"odd draw in a safe room", true, false, 9, 6},
    };
    for (const Case& k : cases) {
        // Ids repeat in every case, so the old NPC, enemy and goal must go first. References from
        // the previous pass must not be used after this.
        context_->registry.Clear();
        context_->goals.Clear();
        NpcRecord& npc = Npc(NpcGoal::SeekDestroy, {T::Pursue, T::ShootCover});
        const Vertex3 at = rooms_.h1->position + Vertex3{30, 0, 0};
        // The NPC stands in room 1. An enemy in room 2 leaves that room without an opponent, which
        // is what makes it safe, while the position stays the same in every case.
        Enemy(k.sameRoom ? 1 : 2, at);
        npc.flags |= kFlagSpotted;
        // Picks a seed whose next draw up to 32767 is 1, which is odd and sets the coin, or 2,
        // which is even and leaves it off.
        npc.seed = SeedDrawing(32767, k.odd ? 1 : 2);
        // The copy has to be taken before the step runs. Advancing it by one draw gives the seed
        // the NPC must end with, so a skipped draw or an extra one would show up as a difference.
        std::uint16_t expectedSeed = npc.seed;
        RandomUpTo(32767, expectedSeed);
        // The enemy must not see the NPC, or the in-view ratings would apply. Those are ShootCover
        // 9 and Pursue 7, the same as the odd case, and would hide the coin.
        game_.SetVisible(EnemyId, NpcId, false);
        LiveCount count;
        // The step borrows the message: the temporary that owns it lives until the end of this
        // statement. PostStep is not needed, as the ratings are already written when StepGoal
        // returns.
        Controller().StepGoal(npc, Counted(count, 6).get());
        EXPECT_EQ(npc.seed, expectedSeed) << k.name;
        EXPECT_EQ(Priority(npc, T::Pursue), k.pursue) << k.name;
        EXPECT_EQ(Priority(npc, T::ShootCover), k.shootCover) << k.name;
    }
}

// A defender seen by an alert enemy within twice its sight circles it and takes cover: the distance
// comes from the enemy's place as the game reports it, not from the record's stale one.
TEST_F(GoalRatingsStepTest, ADefenderSeenByANearAlertEnemyCirclesIt)
{
    // Patrol comes first and is therefore the current task, so ending on CircleStrafe proves that
    // the step changed it.
    NpcRecord& npc = Npc(NpcGoal::Defend, {T::Patrol, T::MoveCover, T::ShootCover, T::CircleStrafe, T::Pursue});
    // Twice this sight is 20. The enemy's real distance of 15 is inside that and gives
    // CircleStrafe 9; the stale 80 would be outside it and give 5.
    npc.observation = 10;
    // The sight message has set the flag itself.
    npc.flags |= kFlagInView;
    NpcRecord& enemy = Enemy(1, rooms_.h1->position + Vertex3{15, 0, 0});
    // The record still has it far away in another room: the distance refreshes it before the room
    // test looks for opponents in the NPC's room.
    enemy.position = rooms_.h1->position + Vertex3{80, 0, 0};
    enemy.room = 2;
    std::vector<std::int32_t> ran;
    // Every routine is replaced by one that records the task code, so the test sees which task ran
    // without running any real behaviour.
    for (std::size_t i = 0; i < RoutineCount; ++i)
        Controller().SetRoutine(static_cast<Routine>(i),
                                [&](NpcRecord&, GoalRecord&, TaskRecord& task) { ran.push_back(task.code); });
    LiveCount count;
    // The rating happens in StepGoal, and PostStep must follow it: the chosen task and the list of
    // runs are checked only after both.
    Controller().StepGoal(npc, Counted(count, 1).get());
    Controller().PostStep(npc);
    EXPECT_EQ(Priority(npc, T::CircleStrafe), 9);
    EXPECT_EQ(Priority(npc, T::MoveCover), 9);
    EXPECT_EQ(Priority(npc, T::ShootCover), 8);
    EXPECT_EQ(Priority(npc, T::Patrol), 6);
    // Of equals, the higher code.
    EXPECT_EQ(npc.task, Code(T::CircleStrafe));
    // Comparing the whole list also checks that exactly one task ran, and ran once.
    EXPECT_EQ(ran, std::vector<std::int32_t>{Code(T::CircleStrafe)});
}

// A training mission plans every NPC with a step that carries no message: the other goals rate
// nothing then and draw nothing, and the NPC's current task still runs.
TEST_F(GoalRatingsStepTest, AStepWithoutAMessageRatesNothingButStillRunsTheTask)
{
    // Six of these goals have a rating table above; Formations is added to show that a step
    // without a message leaves its tasks alone too.
    for (const NpcGoal goal : {NpcGoal::Defend, NpcGoal::Attack, NpcGoal::SeekDestroy, NpcGoal::GetItem,
                               NpcGoal::Destroy, NpcGoal::EnterArea, NpcGoal::Formations}) {
        context_->registry.Clear();
        context_->goals.Clear();
        NpcRecord& npc = Npc(goal,
                             {T::Patrol, T::MoveCover, T::ShootCover, T::CircleStrafe, T::Pursue, T::Overwatch,
                              T::Bounding, T::Activate});
        // An alert enemy nearby would change ratings if there were a message, so the unchanged
        // priorities come from the missing message and not from a quiet scene.
        Enemy(1, rooms_.h1->position + Vertex3{15, 0, 0});
        npc.seed = 77;
        std::vector<std::int32_t> ran;
        // The routines are set again on each pass because they capture this pass's list by
        // reference, and the previous list no longer exists.
        for (std::size_t i = 0; i < RoutineCount; ++i)
            Controller().SetRoutine(static_cast<Routine>(i),
                                    [&](NpcRecord&, GoalRecord&, TaskRecord& task) { ran.push_back(task.code); });
        Controller().StepGoal(npc, nullptr);
        Controller().PostStep(npc);
        // Walks the NPC's whole task list, so a rating written to any of the eight tasks is
        // caught.
        for (const auto& [key, task] : npc.taskList.All())
            EXPECT_EQ(task->priority, Untouched) << "goal " << static_cast<int>(goal) << ": task " << task->code;
        // SeekDestroy would normally draw its coin from this seed, so an unchanged value shows
        // that the draw was skipped along with the ratings.
        EXPECT_EQ(npc.seed, 77);
        // All rated alike: the highest code wins the tie.
        EXPECT_EQ(ran, std::vector<std::int32_t>{Code(T::Bounding)}) << "goal " << static_cast<int>(goal);
    }
}

} // namespace goalratings
