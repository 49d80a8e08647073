// Whether an NPC fires, and at whom: the two shooting decisions the reactions and the behaviours
// share. Both weigh the distance against the current weapon's range and leave far shots to a draw
// on the NPC's own random state.
#include "ai/runtime/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/MessageReceiver.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace {

// A shot is ordered this long after it is decided.
constexpr std::int32_t ShotDelayMs = 50;
// A weapon of at most this range (and not 0) fights only at arm's length.
constexpr std::int32_t CloseRangeLimit = 12;
// A close-range weapon reaches this many body half-widths.
constexpr float CloseRangeReach = 3.0f;
// Classes that never fire, and that a training NPC never fires at.
constexpr std::uint8_t NonCombatClassA = 9;
constexpr std::uint8_t NonCombatClassB = 19;
// A target of this class is fired at whatever the distance.
constexpr std::uint8_t AnyRangeClass = 20;

bool IsNonCombatClass(std::uint8_t classId)
{
    return classId == NonCombatClassA || classId == NonCombatClassB;
}

// The range of the NPC's current weapon; none when its weapon list lacks the current weapon.
std::optional<std::int32_t> CurrentWeaponRange(const NpcRecord& npc)
{
    for (const WeaponEntry& weapon : npc.weapons) {
        if (weapon.weaponId == npc.currentWeapon)
            return weapon.range;
    }
    return std::nullopt;
}

bool IsCloseRange(std::int32_t range)
{
    return range != 0 && range <= CloseRangeLimit;
}

bool IsTrainingGoal(const AIContext& context, const NpcRecord& npc)
{
    const GoalRecord* goal = context.goals.Find(npc.goal);
    return goal && goal->code == CodeOf(NpcGoal::Training);
}

// What a decision reads of the shooter, copied under the world lock.
struct Shooter {
    std::int32_t id = 0;
    std::uint8_t control = 0;
    std::uint8_t classId = 0;
    std::int32_t room = 0;
    Vertex3 position;
    float radius = 0.0f;
    bool training = false;
    std::optional<std::int32_t> range;
};

Shooter ReadShooter(const AIContext& context, const NpcRecord& npc)
{
    const std::scoped_lock world(context.registry.WorldLock());
    return Shooter{npc.characterId,
                   npc.control,
                   npc.classId,
                   npc.room,
                   npc.position,
                   npc.radius,
                   IsTrainingGoal(context, npc),
                   CurrentWeaponRange(npc)};
}

// Within the range R at the whole distance d: beyond half the range only when a draw of
// RandomUpTo(R) on the NPC's state comes out at most R - d.
bool WithinRange(const AIContext& context, NpcRecord& npc, std::int32_t d, std::int32_t range)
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

// Marks the NPC as having fired, makes the target its own and orders the shot.
void FireAt(AIContext& context, NpcRecord& npc, std::int32_t targetId)
{
    std::int32_t id = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc.flags |= kFlagSpotted;
        npc.target = targetId;
        id = npc.characterId;
    }
    context.SendToGame(MakeAiMessage<ShootCmdMessage>(TimeAfter(context.GameClock(), ShotDelayMs), id, targetId));
}

} // namespace

bool MessageReceiver::TryShootAt(NpcRecord& npc, const NpcRecord& target)
{
    AIContext& context = *context_;
    const Shooter shooter = ReadShooter(context, npc);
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
    if (shooter.room != targetRoom || IsNonCombatClass(shooter.classId) || !shooter.range)
        return false;
    if (shooter.training && IsNonCombatClass(targetClass))
        return false;
    const std::int32_t range = *shooter.range;
    const std::int32_t d = TruncToInt(Distance(shooter.position, targetPosition));
    if (IsCloseRange(range) ? d > range : !WithinRange(context, npc, d, range))
        return false;
    if (!context.Callbacks().checkVisible(context.Owner(), shooter.id, targetId, &targetPosition, targetRoom, 1))
        return false;
    FireAt(context, npc, targetId);
    return true;
}

std::int32_t MessageReceiver::ReactShoot(NpcRecord* npc, const CAIMessage* message)
{
    if (!npc)
        return 0;
    AIContext& context = *context_;
    NpcRegistry& registry = context.registry;
    const Shooter shooter = ReadShooter(context, *npc);
    if (shooter.control == 0 || IsNonCombatClass(shooter.classId) || !shooter.range)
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
    if (targetClass != AnyRangeClass) {
        const std::int32_t range = *shooter.range;
        const float distance = Distance(shooter.position, targetPosition);
        if (IsCloseRange(range)) {
            if (distance >= CloseRangeReach * shooter.radius)
                return 0;
        } else if (!WithinRange(context, *npc, TruncToInt(distance), range)) {
            return 0;
        }
    }
    if (shooter.training && IsNonCombatClass(targetClass))
        return 0;
    FireAt(context, *npc, chosen);
    return chosen;
}
