// Extends AIController.
// The goals' rating rules: each goal's rule turns what the NPC knows (its inputs, worked out once a
// step) and the message that caused the step into the priorities of its goal's tasks. A rule
// names some task codes and leaves the rest alone; within a line a base value comes first and
// later overrides win. The rules read nothing but their inputs, so the whole tactical character
// of a goal can be checked row by row.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/behaviour/NpcGroupQueries.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"

#include <initializer_list>
#include <mutex>
#include <span>

namespace {

using RuleInputs = AIController::RatingInputs;
using RatingRule = std::int32_t (*)(const RuleInputs& in, std::int32_t message, const TaskRecord& task);

// The list holds alternatives: a step carries one message, so a match with any entry is enough,
// and an empty list matches nothing.
bool IsMessageOf(std::int32_t message, std::initializer_list<NpcMessage> types)
{
    for (const NpcMessage type : types) {
        if (message == CodeOf(type))
            return true;
    }
    return false;
}

constexpr auto MsgVisible = NpcMessage::PlayerVisible;
constexpr auto MsgShotAt = NpcMessage::ShotAt;
constexpr auto MsgSpotted = NpcMessage::Spotted;
constexpr auto MsgArrived = NpcMessage::Arrived;
constexpr auto MsgDamaged = NpcMessage::Damaged;

// Sight and hit messages are kept as two groups because most rules answer them differently. A rule
// that tests a single code, such as ShotAt alone, does so on purpose and leaves the other of the
// pair without effect.
bool IsSeenMessage(std::int32_t message)
{
    return IsMessageOf(message, {MsgVisible, MsgSpotted});
}

bool IsHitMessage(std::int32_t message)
{
    return IsMessageOf(message, {MsgShotAt, MsgDamaged});
}

// d against twice the NPC's sight range, as signed integers.
bool WithinTwiceSight(const RuleInputs& in)
{
    // With a sight range of 300, a distance of 600 passes and 601 does not. A distance of 0 passes
    // too, so the CircleStrafe lines test for a distance above 0 before they rely on this.
    return in.alertDistance <= 2 * in.observation;
}

// A task no overwatch may outrank once overwatch is switched off.
std::int32_t UnlessNoOverwatch(const RuleInputs& in, std::int32_t p)
{
    // 1 lies below every other constant in these rules, so the switch wins over whatever the
    // situation gave. Callers apply it last for that reason; a later override would bring the task
    // back.
    return in.overwatchAllowed ? p : 1;
}

// RALLY and REPAIR: the medic runs to a squadmate who needs it, the technician to one hurt.
std::int32_t RateSupportTask(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    if (task.code == CodeOf(NpcTask::Rally)) {
        // A hit cancels the run to a squadmate, dropping RALLY to 6 even while the need lasts.
        // REPAIR below does not look at the message, and its values are the other way round: 9 in
        // view and 8 out of it.
        if (in.rallyNeed && !IsHitMessage(message))
            return in.InView() ? 8 : 9;
        return 6;
    }
    if (in.repairNeed)
        return in.InView() ? 9 : 8;
    return 6;
}

// Without an alert FORMATION leads with 9 against 7 for the two others. With an alert and the NPC
// in view they swap: SHOOT_COVER and OVERWATCH reach 8 and FORMATION falls to 7. Being shot at
// lifts SHOOT_COVER to 9 whether or not there is an alert.
std::int32_t RateFormations(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        return IsMessageOf(message, {MsgShotAt}) ? 9 : p;
    }
    case NpcTask::Overwatch: {
        const std::int32_t p = in.enemyAlert && in.InView() ? 8 : 7;
        return in.overwatchAllowed ? p : 6;
    }
    case NpcTask::Formation:
        return in.enemyAlert ? 7 : 9;
    default:
        return task.priority;
    }
}

// Here the objective reached is the NPC standing in its objective area.
std::int32_t RateInfiltrate(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    // This is the NPC's own alert flag, not enemyAlert, which tells whether an enemy is alerted;
    // the two can differ, and the lines below use both.
    const bool alerted = (in.flags & kFlagAlert) != 0;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        // The && binds first, so standing in the area gives 8 by itself, with no alert and nobody
        // in view.
        return (in.InView() && in.enemyAlert) || in.inArea ? 8 : 7;
    case NpcTask::MoveStealth: {
        std::int32_t p = 7;
        // Out of view the stealth move leads with 8, except when the arrival ends a stealth move
        // already under way: then 6 lets another task take over instead of starting the same move
        // again. The alert below overrides both.
        if (!in.InView())
            p = IsMessageOf(message, {MsgArrived}) && in.task == CodeOf(NpcTask::MoveStealth) ? 6 : 8;
        return alerted ? 6 : p;
    }
    case NpcTask::Overwatch: {
        std::int32_t p = 5;
        // OVERWATCH can reach 8 only while alerted and BOUNDING only while not, so the two never
        // share the top value here.
        if (alerted)
            p = in.InView() || in.inArea ? 6 : 8;
        return UnlessNoOverwatch(in, p);
    }
    case NpcTask::Bounding: {
        const std::int32_t p = in.outsideRoom && !in.inArea && !in.InView() && !alerted ? 8 : 5;
        return UnlessNoOverwatch(in, p);
    }
    default:
        return task.priority;
    }
}

// ESCORT normally stands at 9 and so at least level with SHOOT_COVER. It gives way only when a
// sight or hit message comes before any enemy is alerted: ESCORT is then 7 and SHOOT_COVER 8 or 9.
std::int32_t RateEscort(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        return in.InView() ? 9 : 8;
    case NpcTask::ShootMove:
        return 4;
    case NpcTask::Escort:
        return (IsSeenMessage(message) || IsHitMessage(message)) && !in.enemyAlert ? 7 : 9;
    default:
        return task.priority;
    }
}

std::int32_t RateDelay(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    // Only ShotAt counts as being under fire here; a Damaged message changes none of these
    // priorities.
    const bool underFire = IsMessageOf(message, {MsgShotAt});
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        return underFire ? 9 : p;
    }
    case NpcTask::HitRun:
    case NpcTask::Ambush: {
        // The order matters: fire pushes both tasks down to 6 first, then an NPC in view keeps the
        // priority it has, and only out of view does the alert decide. There an alert parts the
        // two, HIT_RUN 8 and AMBUSH 6, while both are 7 without one.
        if (underFire)
            return 6;
        if (in.InView())
            return task.priority;
        const std::int32_t alerted = task.code == CodeOf(NpcTask::HitRun) ? 8 : 6;
        return in.enemyAlert ? alerted : 7;
    }
    default:
        return task.priority;
    }
}

// A hit swaps the two tasks: SHOOT_COVER goes to 9 and CAPTURE to 6. On any other message CAPTURE
// holds 8, above the 7 or 6 of SHOOT_COVER.
std::int32_t RateCapture(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::ShootCover:
        return IsHitMessage(message) ? 9 : (in.enemyAlert ? 7 : 6);
    case NpcTask::Capture:
        return IsHitMessage(message) ? 6 : 8;
    default:
        return task.priority;
    }
}

// This rule has an empty input list, so it may use only the message, the task and the plain reads
// such as the flags.
std::int32_t RateEscape(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    const auto has = [&](std::uint32_t flag) { return (in.flags & flag) != 0; };
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::RunAway:
        // RUN_AWAY and AVOID mirror each other: a hit gives 9 and 8, a sighting 8 and 9, and
        // otherwise both are 7.
        if (IsHitMessage(message))
            return 9;
        return IsSeenMessage(message) ? 8 : 7;
    case NpcTask::Flocking:
        // Flocking needs the waiting flag clear and WAIT_ESCORT needs it set, so the 9 here and
        // the 8 there never meet. A first parameter of 0 also keeps flocking at 4.
        return !has(kFlagWaiting) && has(kFlagCaptured) && task.GetParam(TaskSlot::First) != 0 ? 9 : 4;
    case NpcTask::Avoid:
        if (IsHitMessage(message))
            return 8;
        return IsSeenMessage(message) || IsMessageOf(message, {NpcMessage::Escorted}) ? 9 : 7;
    case NpcTask::WaitEscort:
        // Spotted and Escorted break off the wait, but PlayerVisible does not: a waiting NPC then
        // has WAIT_ESCORT at 8 and AVOID at 9.
        return !IsHitMessage(message) && !IsMessageOf(message, {MsgSpotted, NpcMessage::Escorted}) && has(kFlagWaiting)
            ? 8
            : 6;
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        return 5;
    default:
        return task.priority;
    }
}

std::int32_t RateSelfPreserve(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    const bool needsHelp = in.repairNeed || in.rallyNeed;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        if (!in.InView())
            return 7;
        if (!in.enemyAlert)
            return 8;
        // With both needs open at once cover drops from 9 to 8, no longer above RALLY and REPAIR,
        // which in view stand at 8 and 9 unless a hit lowers RALLY.
        return in.repairNeed && in.rallyNeed ? 8 : 9;
    case NpcTask::ShootCover: {
        const std::int32_t p = in.InView() && in.enemyAlert ? 8 : 7;
        // Damage raises this to 9, while ShotAt without damage leaves the value given by view and
        // alert.
        return IsMessageOf(message, {MsgDamaged}) ? 9 : p;
    }
    case NpcTask::RunAway:
    case NpcTask::Avoid: {
        // Either need holds fleeing at 7 whatever the message, so that RALLY or REPAIR, at 8 or 9
        // when its need is open, can come out on top.
        if (needsHelp)
            return 7;
        const bool runs = task.code == CodeOf(NpcTask::RunAway);
        if (IsHitMessage(message))
            return runs ? 9 : 8;
        if (IsSeenMessage(message))
            return runs ? 8 : 9;
        return 7;
    }
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    default:
        return task.priority;
    }
}

// Sentries (classes 9 and 19) hold their post: cover, circling and pursuit never rise above 5.
std::int32_t RateDefend(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    const bool sentry = in.classId == 9 || in.classId == 19;
    // An alert elsewhere still counts as calm when the room itself is safe. Calm is applied after
    // the message values, so it overrides them for both cover tasks.
    const bool calm = !in.enemyAlert || in.roomSafe;
    std::int32_t p = task.priority;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        p = 7;
        if (IsSeenMessage(message) && in.InView() && !in.engaged)
            p = 9;
        if (IsMessageOf(message, {MsgArrived}) && in.InView())
            p = 8;
        // A sentry's value replaces whatever the messages above gave, so only a hit gets it into
        // cover, at 8; calm still lowers that to 6.
        if (sentry)
            p = IsHitMessage(message) ? 8 : 6;
        return calm ? 6 : p;
    case NpcTask::ShootCover:
        if (IsSeenMessage(message))
            p = 8;
        // Arriving in view with a target already engaged matches neither branch and keeps the
        // task's present priority.
        if (IsMessageOf(message, {MsgArrived})) {
            if (!in.InView())
                p = 7;
            else if (!in.engaged)
                p = 9;
        }
        if (calm)
            p = 6;
        // The sentry value comes after calm, so a sentry gets 5 here even where another NPC would
        // get 6.
        return sentry ? 5 : p;
    case NpcTask::CircleStrafe:
        p = in.enemyAlert ? 5 : 4;
        // All of alert, a distance above 0 and view are required, and then any one of close range,
        // a ready weapon or a safe room is enough for 9.
        if (in.enemyAlert && in.alertDistance > 0 && in.InView() &&
            (WithinTwiceSight(in) || in.weaponReady || in.roomSafe))
            p = 9;
        return sentry ? 5 : p;
    case NpcTask::Pursue:
        p = 7;
        if (!in.enemyAlert)
            p = 5;
        else if (in.engaged && in.alertDistance == 0)
            p = 8;
        return sentry ? 5 : p;
    case NpcTask::Patrol:
        // Without an alert both cover tasks are at most 6, circling and pursuit at most 5, so
        // patrol leads at 8 unless a squadmate needs RALLY or REPAIR.
        if (!in.enemyAlert)
            return 8;
        return IsSeenMessage(message) || IsMessageOf(message, {MsgArrived}) ? 6 : p;
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    default:
        return p;
    }
}

// Out of range: d beyond half the weapon's range, or nobody in the room to fear.
bool OutOfRange(const RuleInputs& in)
{
    // With a weapon range of 1000, 500 is still in range and 501 is out. The range is empty when
    // the held weapon is not in the NPC's list, and then this is false whatever the distance.
    return in.enemyAlert && in.alertDistance > 0 && in.weaponRange &&
        (in.roomSafe || in.alertDistance > *in.weaponRange / 2);
}

std::int32_t RateAttack(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    // Helpers are the classes that rally or repair; the flags come from the same checks that find
    // the needs, so they hold with or without an open need.
    const bool helper = in.rallyClass || in.repairClass;
    const bool lone = in.alone;
    std::int32_t p = task.priority;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        return helper && !in.areaClear ? 8 : 6;
    case NpcTask::ShootCover: {
        if (helper)
            p = 6;
        else if (IsMessageOf(message, {MsgShotAt}))
            p = 9;
        else
            p = in.areaClear || in.roomSafe ? 6 : 7;
        // Out of view the value from the message or the area stands. In view it is worked out anew
        // below: even the 9 for being shot at falls to 6 without an alert.
        if (!in.InView())
            return p;
        if (!in.enemyAlert)
            return 6;
        // An NPC of both classes counts as idle as soon as one of its two needs is closed. An idle
        // helper returns fire only when shot at, other NPCs as soon as they are in view of an
        // alerted enemy.
        const bool idleHelper = (in.rallyClass && !in.rallyNeed) || (in.repairClass && !in.repairNeed);
        if (!helper || (idleHelper && IsMessageOf(message, {MsgShotAt})))
            p = 9;
        // Range is checked last, so a shot that could not reach takes back any 9 given above.
        return OutOfRange(in) ? 6 : p;
    }
    case NpcTask::CircleStrafe:
        p = in.repairClass || !in.enemyAlert ? 4 : 5;
        // This block comes after the base value and overrides it, so the 4 of a repair class holds
        // only until an alerted enemy is near or in view with a ready weapon or a safe room.
        if (in.enemyAlert && in.alertDistance > 0) {
            if (WithinTwiceSight(in))
                p = in.InView() ? 9 : 6;
            if (in.InView() && (in.weaponReady || in.roomSafe))
                p = 9;
        }
        return p;
    case NpcTask::Overwatch:
        p = in.outsideRoom ? 7 : 8;
        // Later lines win: view gives 6 or 7, standing in the area gives 6, and a clear area puts
        // it back to 7. An open need or being alone then sets 7 over them all, with or without an
        // alert.
        if (in.enemyAlert) {
            p = in.InView() ? 6 : 7;
            if (in.inArea)
                p = 6;
            if (in.areaClear)
                p = 7;
        }
        if (in.rallyNeed || in.repairNeed || lone)
            p = 7;
        return UnlessNoOverwatch(in, p);
    case NpcTask::Pursue:
        // Pursuit starts only from inside the objective area. Elsewhere it stays at 6, so the NPC
        // is not drawn off before it gets there.
        if (!in.inArea || !in.enemyAlert)
            return 6;
        if (in.rallyNeed || in.repairNeed)
            return 7;
        return IsMessageOf(message, {MsgShotAt}) ? 7 : 9;
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    case NpcTask::Support:
        return 4;
    case NpcTask::MoveRun:
        // The four ways of moving share out the cases: alone without an alert the NPC runs, alone
        // under alert it crawls in view and crouches out of view, and with squadmates outside it
        // bounds, each at 8. With overwatch switched off the other three fall to 1 and running is
        // what remains.
        return (lone && !in.enemyAlert) || !in.overwatchAllowed ? 8 : 5;
    case NpcTask::MoveCrawl:
        return UnlessNoOverwatch(in, lone && in.enemyAlert && in.InView() ? 8 : 5);
    case NpcTask::MoveCrouch:
        return UnlessNoOverwatch(in, lone && in.enemyAlert && !in.InView() ? 8 : 5);
    case NpcTask::Bounding:
        return UnlessNoOverwatch(in, in.outsideRoom && !lone ? 8 : 5);
    default:
        return p;
    }
}

std::int32_t RateSeekDestroy(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    // Distance 0 or a safe room counts as not pressed even during an alert, and both cover tasks
    // then take fixed values whatever the message.
    const bool pressed = in.enemyAlert && in.alertDistance > 0 && !in.roomSafe;
    const bool arrived = IsMessageOf(message, {MsgArrived});
    std::int32_t p = task.priority;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        if (!pressed)
            return 7;
        if (IsSeenMessage(message))
            return 8;
        return arrived ? (in.InView() ? 8 : 7) : p;
    case NpcTask::ShootCover:
        if (!pressed)
            return 6;
        if (IsSeenMessage(message) || IsMessageOf(message, {MsgDamaged}))
            return 9;
        if (!arrived)
            return p;
        if (in.InView())
            return 9;
        if (!in.Spotted())
            return 6;
        // The same coin feeds PURSUE below in the opposite sense. For a spotted NPC arriving out
        // of view with the enemy beyond twice its sight, one side gives SHOOT_COVER 9 and PURSUE
        // 7, the other 8 and 9, so the pair never ties. Drawing twice would lose that.
        return in.coin ? 9 : 8;
    case NpcTask::CircleStrafe:
        if (!in.enemyAlert)
            return 4;
        if (in.alertDistance > 0 && WithinTwiceSight(in))
            return in.coin ? 8 : 9;
        return 5;
    case NpcTask::Overwatch:
        return UnlessNoOverwatch(in, in.enemyAlert ? 6 : 8);
    case NpcTask::Pursue:
        if (arrived) {
            if (in.InView())
                p = 7;
            else if (in.Spotted() && !WithinTwiceSight(in))
                p = in.coin ? 7 : 9;
            else
                p = in.alertDistance == 0 ? 8 : 7;
        }
        // This overrides the arrival values, so the 9 above survives only during an alert.
        if (IsSeenMessage(message) || !in.enemyAlert)
            p = 7;
        // A 9 together with Damaged can only be the priority the task already had, since the line
        // above gives 9 on arrival alone. Damage takes it down to 8, below the 9 SHOOT_COVER gets
        // when pressed.
        return p == 9 && IsMessageOf(message, {MsgDamaged}) ? 8 : p;
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        return 5;
    case NpcTask::Bounding:
        return UnlessNoOverwatch(in, in.outsideRoom && in.InView() ? 8 : 5);
    default:
        return p;
    }
}

// The shape of the get-item and destroy lines: one value on arrival in view, another on arrival
// out of view, a third when seen, and a fourth over them all without an enemy alert.
struct ArrivalLine {
    std::int32_t arrivedInView;
    std::int32_t arrivedUnseen;
    std::int32_t seen;
    std::int32_t quiet;
};

// The quiet value is tested last and hides the rest. During an alert a message that is neither an
// arrival nor a sighting keeps the current priority. With {9, 8, 9, 6}, arriving out of view gives
// 8 under alert and 6 without one.
std::int32_t RateByArrival(const RuleInputs& in, std::int32_t message, std::int32_t current, const ArrivalLine& line)
{
    std::int32_t p = current;
    if (IsMessageOf(message, {MsgArrived}))
        p = in.InView() ? line.arrivedInView : line.arrivedUnseen;
    if (IsSeenMessage(message))
        p = line.seen;
    return in.enemyAlert ? p : line.quiet;
}

std::int32_t RateGetItem(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    // Being spotted matters only on arrival out of view, where it lifts SHOOT_COVER from 6 to 8
    // and PURSUE from 8 to 9, so pursuit stays ahead either way.
    const bool spotted = in.Spotted();
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        return RateByArrival(in, message, task.priority, {8, 7, 8, 7});
    case NpcTask::ShootCover:
        return RateByArrival(in, message, task.priority, {9, spotted ? 8 : 6, 9, 6});
    case NpcTask::Overwatch:
        return UnlessNoOverwatch(in, in.enemyAlert ? 6 : 8);
    case NpcTask::Pursue:
        return RateByArrival(in, message, task.priority, {7, spotted ? 9 : 8, 7, 7});
    default:
        return task.priority;
    }
}

std::int32_t RateDestroy(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    std::int32_t p = task.priority;
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::MoveCover:
        return RateByArrival(in, message, p, {8, 6, 7, 6});
    case NpcTask::ShootCover:
        return RateByArrival(in, message, p, {9, 7, 9, 5});
    case NpcTask::StandShoot:
        // The target gets shot at from a standing position only while nobody is in view; otherwise
        // the cover tasks are left to lead.
        return in.targetInRoom && !in.InView() ? 8 : 5;
    case NpcTask::Overwatch:
        if (in.enemyAlert)
            p = 6;
        else
            p = in.alone || in.targetInRoom ? 6 : 8;
        return UnlessNoOverwatch(in, p);
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    case NpcTask::Bounding:
        if (in.outsideRoom)
            p = 8;
        else
            p = in.alone && !in.targetInRoom ? 7 : 5;
        return UnlessNoOverwatch(in, p);
    default:
        return p;
    }
}

std::int32_t RateEnterArea(const RuleInputs& in, std::int32_t message, const TaskRecord& task)
{
    std::int32_t p = task.priority;
    // A raise from the fire lines below drops back to 6 when the enemy is out of reach.
    const auto rangeChecked = [&](std::int32_t raised) { return OutOfRange(in) ? 6 : raised; };
    switch (static_cast<NpcTask>(task.code)) {
    case NpcTask::Activate:
        return in.groupInArea ? 9 : 7;
    case NpcTask::MoveCover:
        if (!in.InView())
            return 6;
        // A hit is tested before the safe room, so the 6 for a safe room applies only to other
        // messages. After a hit a safe room lowers the value only through the range check, which
        // also needs an alert, a distance and a known weapon range.
        if (IsHitMessage(message))
            return rangeChecked(9);
        return in.roomSafe ? 6 : rangeChecked(8);
    case NpcTask::ShootCover:
        if (in.repairClass || !IsHitMessage(message))
            return 6;
        return rangeChecked(in.InView() && !in.roomSafe ? 9 : 8);
    case NpcTask::CircleStrafe:
        if (!in.enemyAlert || in.repairClass)
            return 4;
        return in.InView() && in.alertDistance > 0 && (WithinTwiceSight(in) || in.weaponReady || in.roomSafe) ? 9 : 5;
    case NpcTask::Overwatch:
        p = 8;
        // Being alone with control 0 lowers overwatch to 5 and raises BOUNDING below to 8, so the
        // two lines belong together. The group being in the area can still change the overwatch
        // value afterwards.
        if (in.alone)
            p = in.control == 0 ? 5 : 7;
        if (in.groupInArea) {
            if (in.InView())
                p = 6;
            else if (IsHitMessage(message))
                p = 5;
        }
        return UnlessNoOverwatch(in, p);
    case NpcTask::Formation:
        return 6;
    case NpcTask::Rally:
    case NpcTask::Repair:
        return RateSupportTask(in, message, task);
    case NpcTask::Support:
        return 4;
    case NpcTask::MoveRun:
        return in.overwatchAllowed ? 5 : 8;
    case NpcTask::MoveCrawl:
        if (in.groupInArea)
            return 5;
        if (!in.enemyAlert)
            return 7;
        // Under alert a hit or a squadmate on overwatch is enough for 9, above the 8 that BOUNDING
        // can reach.
        return IsHitMessage(message) || in.squadOverwatch ? 9 : 6;
    case NpcTask::MoveCrouch:
        return 5;
    case NpcTask::Bounding:
        p = 5;
        if (in.outsideRoom && !in.groupInArea && !in.InView())
            p = 8;
        if (in.control == 0 && in.alone)
            p = 8;
        return UnlessNoOverwatch(in, p);
    default:
        return p;
    }
}

// The inputs that ask the registry or the game; the others are plain reads of the NPC and the
// context, taken for every rule.
enum class RatingInput {
    EnemyAlert,
    // Worked out only when EnemyAlert has already come out true, so any list with both must name
    // EnemyAlert first.
    AlertDistance,
    Coin,
    RoomSafe,
    RallyNeed,
    RepairNeed,
    InArea,
    AreaClear,
    GroupInArea,
    Alone,
    TargetInRoom,
    SquadOverwatch,
};

// The order of each list is the order in which they are worked out.
constexpr RatingInput AlertOnly[] = {RatingInput::EnemyAlert};
// A list must name every registry or game input its rule reads. One that is left out is not worked
// out, and the rule then sees the default value without any error.
constexpr RatingInput InfiltrateInputs[] = {RatingInput::EnemyAlert, RatingInput::InArea};
constexpr RatingInput SelfPreserveInputs[] = {RatingInput::EnemyAlert, RatingInput::RallyNeed, RatingInput::RepairNeed};
constexpr RatingInput DefendInputs[] = {RatingInput::EnemyAlert, RatingInput::AlertDistance, RatingInput::RoomSafe,
                                        RatingInput::RallyNeed, RatingInput::RepairNeed};
constexpr RatingInput AttackInputs[] = {RatingInput::EnemyAlert, RatingInput::AlertDistance, RatingInput::RoomSafe,
                                        RatingInput::RallyNeed,  RatingInput::RepairNeed,    RatingInput::InArea,
                                        RatingInput::AreaClear,  RatingInput::Alone};
// The only list with the coin, so goals with other rules make no random draw here.
constexpr RatingInput SeekDestroyInputs[] = {RatingInput::EnemyAlert, RatingInput::AlertDistance,
                                             RatingInput::Coin,       RatingInput::RoomSafe,
                                             RatingInput::RallyNeed,  RatingInput::RepairNeed};
constexpr RatingInput DestroyInputs[] = {RatingInput::EnemyAlert, RatingInput::Alone, RatingInput::TargetInRoom,
                                         RatingInput::RallyNeed, RatingInput::RepairNeed};
constexpr RatingInput EnterAreaInputs[] = {
    RatingInput::GroupInArea,   RatingInput::EnemyAlert, RatingInput::SquadOverwatch, RatingInput::Alone,
    RatingInput::AlertDistance, RatingInput::RoomSafe,   RatingInput::RallyNeed,      RatingInput::RepairNeed};

struct GoalRule {
    NpcGoal goal;
    RatingRule rate;
    // The span does not own its elements; it points at the constant arrays above, which live as
    // long as the program.
    std::span<const RatingInput> inputs;
    // The rule rates only these codes; the others keep their priorities.
    std::int32_t firstCode = 1;
    // Inclusive, like firstCode.
    std::int32_t lastCode = CodeOf(NpcTask::ChangeTeam);
};

// The goals whose rules are built here; the others keep the priorities their builders gave.
// Training is a script of its own (TrainingScript.cpp).
const GoalRule GoalRules[] = {
    {NpcGoal::Formations, RateFormations, AlertOnly},
    {NpcGoal::Defend, RateDefend, DefendInputs},
    {NpcGoal::DefendRooms, RateDefend, DefendInputs},
    {NpcGoal::Attack, RateAttack, AttackInputs},
    {NpcGoal::AttackRooms, RateAttack, AttackInputs},
    {NpcGoal::SeekDestroy, RateSeekDestroy, SeekDestroyInputs},
    {NpcGoal::Infiltrate, RateInfiltrate, InfiltrateInputs},
    {NpcGoal::Escort, RateEscort, AlertOnly},
    {NpcGoal::Delay, RateDelay, AlertOnly},
    {NpcGoal::Capture, RateCapture, AlertOnly},
    {NpcGoal::GetItem, RateGetItem, AlertOnly, CodeOf(NpcTask::MoveCover), CodeOf(NpcTask::Pursue)},
    {NpcGoal::Destroy, RateDestroy, DestroyInputs},
    {NpcGoal::Escape, RateEscape, {}},
    {NpcGoal::SelfPreserve, RateSelfPreserve, SelfPreserveInputs},
    {NpcGoal::EnterArea, RateEnterArea, EnterAreaInputs, 1, CodeOf(NpcTask::Bounding)},
    {NpcGoal::EnterRooms, RateEnterArea, EnterAreaInputs, 1, CodeOf(NpcTask::Bounding)},
};

// A linear search in which the first match wins, so a goal code should have one row. Null means
// the goal has no rule, and both callers treat that as nothing to rate.
const GoalRule* RuleOfGoal(std::int32_t code)
{
    for (const GoalRule& rule : GoalRules) {
        if (CodeOf(rule.goal) == code)
            return &rule;
    }
    return nullptr;
}

} // namespace

// Changes nothing itself: the new priority is returned, and without a rule, or with a code outside
// the rule's range, it is the one the task already has.
std::int32_t AIController::RateTask(std::int32_t goalCode, const RatingInputs& in, std::int32_t message,
                                    const TaskRecord& task)
{
    const GoalRule* rule = RuleOfGoal(goalCode);
    if (!rule || task.code < rule->firstCode || task.code > rule->lastCode)
        return task.priority;
    return rule->rate(in, message, task);
}

// Works out just the inputs the goal's rule lists, one after another, then copies the plain
// fields. The result is empty for a goal without a rule, which spares the queries altogether.
std::optional<AIController::RatingInputs> AIController::GatherRatingInputs(NpcRecord& npc, std::int32_t goalCode)
{
    const GoalRule* rule = RuleOfGoal(goalCode);
    if (!rule)
        return std::nullopt;
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    RatingInputs in;
    for (const RatingInput input : rule->inputs) {
        switch (input) {
        case RatingInput::EnemyAlert:
            in.enemyAlert = receiver.IsAnyEnemyAlerted(npc);
            break;
        case RatingInput::AlertDistance:
            // Without an alert the search is skipped and the distance keeps its default.
            if (in.enemyAlert) {
                Vertex3 position;
                std::int32_t room = 0;
                std::int32_t team = 0;
                {
                    // Position, room and team are copied together so that they belong to the same
                    // moment, and the lock is released before the search begins.
                    const std::scoped_lock world(context.registry.WorldLock());
                    position = npc.position;
                    room = npc.room;
                    team = npc.teamId;
                }
                receiver.FindNearestAlertedEnemy(team, position, room, 0, &in.alertDistance);
            }
            break;
        case RatingInput::Coin: {
            const std::scoped_lock world(context.registry.WorldLock());
            // The low bit decides: a draw of 7 gives true, 8 gives false. The lock covers the use
            // of the NPC's seed.
            in.coin = (RandomUpTo(32767, npc.seed) & 1) != 0;
            break;
        }
        case RatingInput::RoomSafe:
            in.roomSafe = context.registry.CheckRoomOpponents(npc);
            break;
        case RatingInput::RallyNeed:
            receiver.CheckRallyNeed(npc, in.rallyNeed, in.rallyClass);
            break;
        case RatingInput::RepairNeed:
            receiver.CheckRepairNeed(npc, in.repairNeed, in.repairClass);
            break;
        case RatingInput::InArea: {
            Vertex3 point = kUnsetPoint;
            std::int32_t room = 0;
            // Only the answer is used; the point and room exist because the call takes them.
            in.inArea = receiver.IsInObjectiveArea(npc, point, room);
            break;
        }
        case RatingInput::AreaClear:
            in.areaClear = receiver.IsObjectiveAreaClear(npc);
            break;
        case RatingInput::GroupInArea:
            in.groupInArea = receiver.IsGroupInObjectiveArea(npc);
            break;
        case RatingInput::Alone:
            // Exactly 1 counts as alone; a count of 0 does not.
            in.alone = receiver.CountGoalSquadmates(npc) == 1;
            break;
        case RatingInput::TargetInRoom:
            in.targetInRoom = receiver.IsTargetInRoom(npc);
            break;
        case RatingInput::SquadOverwatch:
            in.squadOverwatch = receiver.HasSquadOverwatch(npc);
            break;
        }
    }
    // A room with nobody to fear is no place for a gamble.
    if (in.roomSafe)
        in.coin = false;

    // One lock for all the remaining reads keeps them consistent with each other. The inputs above
    // were taken earlier, so they may be slightly older than these.
    const std::scoped_lock world(context.registry.WorldLock());
    in.flags = npc.flags;
    in.task = npc.task;
    in.weaponReady = IsWeaponReady(npc);
    // The first entry with the held weapon's id gives the range. If none matches, the range stays
    // empty and no rule treats the enemy as out of range.
    for (const WeaponEntry& weapon : npc.weapons) {
        if (weapon.weaponId == npc.currentWeapon) {
            in.weaponRange = weapon.range;
            break;
        }
    }
    in.outsideRoom = npc.room == receiver.outsideRoom;
    in.overwatchAllowed = receiver.allowOverwatch;
    in.observation = npc.observation;
    in.engaged = npc.target != 0;
    in.control = npc.control;
    in.classId = npc.classId;
    return in;
}
