// Whether an NPC fires, and at whom: the two shooting decisions the reactions and the behaviours
// share. Both weigh the distance against the current weapon's range and leave far shots to a draw
// on the NPC's own random state.
#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/MessageReceiver.h"
#include "ai/runtime/TimedCallback.h"
#include "aibridge/GameObjInfo.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace {

// A shot is ordered this long after it is decided.
constexpr std::int32_t ShotOrderDelayMs = 50;
// A fighting NPC looks again for its next shot this long after an order, or after a look that
// found its enemy beyond reach.
constexpr std::int32_t LookAgainMs = 400;
// A weapon of at most this range (and not 0) fights only at arm's length.
constexpr std::int32_t CloseRangeWeaponLimit = 12;
// A close-range weapon reaches this many body half-widths.
constexpr float CloseRangeHalfWidths = 3.0f;
// Classes that never fire, and that a training NPC never fires at.
constexpr std::uint8_t NeverFiresClassNine = 9;
constexpr std::uint8_t NeverFiresClassNineteen = 19;
// A target of this class is fired at whatever the distance.
constexpr std::uint8_t AnyRangeTargetClass = 20;

bool NeverFiresClass(std::uint8_t classId)
{
    return classId == NeverFiresClassNine || classId == NeverFiresClassNineteen;
}

// The range of the NPC's current weapon; none when its weapon list lacks the current weapon.
std::optional<std::int32_t> CurrentWeaponRangeOf(const NpcRecord& npc)
{
    for (const WeaponEntry& weapon : npc.weapons) {
        if (weapon.weaponId == npc.currentWeapon)
            return weapon.range;
    }
    return std::nullopt;
}

bool IsCloseRangeWeapon(std::int32_t range)
{
    return range != 0 && range <= CloseRangeWeaponLimit;
}

bool TrainsForGoal(const AIContext& context, const NpcRecord& npc)
{
    const GoalRecord* goal = context.goals.Find(npc.goal);
    return goal && goal->code == CodeOf(NpcGoal::Training);
}

// What a decision reads of the shooter, copied under the world lock.
struct ShooterView {
    std::int32_t id = 0;
    std::uint8_t control = 0;
    std::uint8_t classId = 0;
    std::int32_t room = 0;
    Vertex3 position;
    float radius = 0.0f;
    bool training = false;
    std::optional<std::int32_t> range;
};

ShooterView ReadShooterView(const AIContext& context, const NpcRecord& npc)
{
    const std::scoped_lock world(context.registry.WorldLock());
    return ShooterView{npc.characterId,
                       npc.control,
                       npc.classId,
                       npc.room,
                       npc.position,
                       npc.radius,
                       TrainsForGoal(context, npc),
                       CurrentWeaponRangeOf(npc)};
}

// Within the range R at the whole distance d: beyond half the range only when a draw of
// RandomUpTo(R) on the NPC's state comes out at most R - d.
bool WithinWeaponReach(const AIContext& context, NpcRecord& npc, std::int32_t d, std::int32_t range)
{
    if (d > range)
        return false;
    if (d <= range / 2)
        return true;
    std::int32_t draw = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        draw = RandomUpTo(range, npc.seed);
    }
    return draw <= range - d;
}

// When the game has a shot of the troop booked after now: it books each order one firing after
// the last and drops those a second ahead, so while one is booked a further order only stops the
// troop longer. One booked shot at a time keeps it firing at its weapon's rate.
std::optional<std::int32_t> BookedShotTime(const AIContext& context, std::int32_t id)
{
    const ObjInfoPtr info = context.receiver.CharacterSnapshot(id);
    if (!info || info->GetType() != TroopObjInfo::Kind)
        return std::nullopt;
    const std::int32_t shotTime = static_cast<const TroopObjInfo&>(*info).character.shotTime;
    if (shotTime <= context.GameClock())
        return std::nullopt;
    return shotTime;
}

void LookAgainAt(AIContext& context, NpcRecord& npc, std::int32_t callTime);

// On the game thread when the NPC's shot is due: it decides again whom it fires at, so a fight
// goes on at the weapon's rate while it sees an enemy, between the messages that prompt it. An
// enemy in sight but beyond this draw's reach is looked at again a little later.
void ShotDueBody(AIContext& context, const AiCallbackRecord& record, std::int32_t)
{
    NpcRegistry& registry = context.registry;
    NpcRecord* npc = registry.Find(record.first, true);
    if (!npc)
        return;
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->shotRetryPending = false;
        if (npc->health == 0 || (npc->flags & (kFlagPinned | kFlagPanic)) != 0)
            return;
    }
    if (context.receiver.ReactShoot(npc, nullptr) != 0)
        return;
    bool inSight = false;
    {
        const std::scoped_lock world(registry.WorldLock());
        inSight = npc->target != 0;
    }
    if (inSight)
        LookAgainAt(context, *npc, TimeAfter(context.GameClock(), LookAgainMs));
}

// One look at a time per NPC; a trainee fires only the shots its training step orders.
void LookAgainAt(AIContext& context, NpcRecord& npc, std::int32_t callTime)
{
    std::int32_t id = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        if (npc.shotRetryPending || TrainsForGoal(context, npc))
            return;
        npc.shotRetryPending = true;
        id = npc.characterId;
    }
    context.RequestCallbackAt(callTime, JobRecord(context, id), &CallbackThunk<ShotDueBody>);
}

// Marks the NPC as having fired, makes the target its own and orders the shot, unless the game
// has one booked for it still; either way the NPC looks again when its shot is due.
void OrderShot(AIContext& context, NpcRecord& npc, std::int32_t targetId)
{
    std::int32_t id = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.flags |= kFlagSpotted;
        npc.target = targetId;
        id = npc.characterId;
    }
    if (const std::optional<std::int32_t> due = BookedShotTime(context, id)) {
        LookAgainAt(context, npc, *due);
        return;
    }
    const std::int32_t at = TimeAfter(context.GameClock(), ShotOrderDelayMs);
    context.SendToGame(MakeAiMessage<ShootCmdMessage>(at, id, targetId));
    LookAgainAt(context, npc, TimeAfter(at, LookAgainMs));
}

} // namespace

bool MessageReceiver::TryShootAt(NpcRecord& npc, const NpcRecord& target)
{
    AIContext& context = *context_;
    const ShooterView shooter = ReadShooterView(context, npc);
    // The player's character fires by itself.
    if (shooter.control == 0)
        return true;
    std::int32_t targetId = 0;
    std::int32_t targetRoom = 0;
    Vertex3 targetPosition;
    std::uint8_t targetClass = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        targetId = target.characterId;
        targetRoom = target.room;
        targetPosition = target.position;
        targetClass = target.classId;
    }
    if (shooter.room != targetRoom || NeverFiresClass(shooter.classId) || !shooter.range)
        return false;
    if (shooter.training && NeverFiresClass(targetClass))
        return false;
    const std::int32_t range = *shooter.range;
    const std::int32_t d = TruncToInt(Distance(shooter.position, targetPosition));
    if (IsCloseRangeWeapon(range) ? d > range : !WithinWeaponReach(context, npc, d, range))
        return false;
    if (!context.Callbacks().checkVisible(context.Owner(), shooter.id, targetId, &targetPosition, targetRoom, 1))
        return false;
    OrderShot(context, npc, targetId);
    return true;
}

std::int32_t MessageReceiver::ReactShoot(NpcRecord* npc, const CAIMessage* message)
{
    if (!npc)
        return 0;
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const ShooterView shooter = ReadShooterView(context, *npc);
    if (shooter.control == 0 || NeverFiresClass(shooter.classId) || !shooter.range)
        return 0;

    std::int32_t chosen = 0;
    const std::int32_t type = message ? message->GetType() : 0;
    if (type == DamagedMessage::Type) {
        chosen = static_cast<const DamagedMessage&>(*message).sourceId;
        const NpcRecord* attacker = registry.Find(chosen, true);
        bool enemy = false;
        if (attacker) {
            const std::scoped_lock world(registry.WorldLock());
            enemy = attacker->teamId != npc->teamId;
        }
        if (!enemy)
            chosen = FindNearestVisibleEnemy(*npc);
    } else if (type == TroopContactMessage::Type) {
        chosen = static_cast<const TroopContactMessage&>(*message).otherId;
    } else {
        chosen = FindNearestVisibleEnemy(*npc);
    }
    {
        const std::scoped_lock world(registry.WorldLock());
        npc->target = chosen;
    }
    const NpcRecord* target = chosen != 0 ? registry.Find(chosen, true) : nullptr;
    if (!target)
        return 0;

    std::uint8_t targetClass = 0;
    Vertex3 targetPosition;
    {
        const std::scoped_lock world(registry.WorldLock());
        targetClass = target->classId;
        targetPosition = target->position;
    }
    if (targetClass != AnyRangeTargetClass) {
        const std::int32_t range = *shooter.range;
        const float distance = Distance(shooter.position, targetPosition);
        if (IsCloseRangeWeapon(range)) {
            if (distance >= CloseRangeHalfWidths * shooter.radius)
                return 0;
        } else if (!WithinWeaponReach(context, *npc, TruncToInt(distance), range)) {
            return 0;
        }
    }
    if (shooter.training && NeverFiresClass(targetClass))
        return 0;
    OrderShot(context, *npc, chosen);
    return chosen;
}
