// Extends AIController.
// The two steps a behaviour takes when its NPC has an enemy in sight: advance on the nearest one
// firing as it comes close, or fire when in weapon range and otherwise close the distance. Both
// answer whether they acted, so that the calling behaviour can end its own step.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"

#include "core/BBox.h"

#include <mutex>
#include <optional>

namespace {

// Within this squared distance of its nearest node the enemy is met at the node itself.
constexpr float MeetAtNodeSquared = 25.0f;
// The spot near the enemy lies within this many body radii of it.
constexpr float SpotNearEnemyRadii = 1.5f;
// Closer than this many radii the NPC fires and steps straight at the enemy; closer than the
// second it fires while it walks.
constexpr float StepInRadii = 3.0f;
constexpr float FireOnTheWayRadii = 4.0f;

// The range of the NPC's current weapon; none when it carries no entry for it.
std::optional<std::int32_t> EngageWeaponRange(const NpcRecord& npc)
{
    for (const WeaponEntry& weapon : npc.weapons) {
        if (weapon.weaponId == npc.currentWeapon)
            return weapon.range;
    }
    return std::nullopt;
}

// The nearest alerted enemy of the NPC that is still in the registry (disabled ones count as
// gone), with its truncated distance.
NpcRecord* NearestEngageTarget(AIContext& context, const NpcRecord& npc, std::int32_t& distance)
{
    const std::int32_t id = context.receiver.FindNearestAlertedEnemy(npc.teamId, npc.position, npc.room, 0, &distance);
    if (id == MessageReceiver::NoAlertedEnemy)
        return nullptr;
    return context.registry.Find(id, true);
}

bool GoalKeepsRoute(const GoalRecord& goal)
{
    return goal.code == CodeOf(NpcGoal::EnterArea) || goal.code == CodeOf(NpcGoal::Attack) ||
        goal.code == CodeOf(NpcGoal::AttackRooms);
}

} // namespace

bool AIController::EngageEnemy(NpcRecord& npc, const BBox* area)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    std::recursive_mutex& world = context.registry.WorldLock();
    if (!EngageWeaponRange(npc))
        return false;
    std::int32_t distance = 0;
    NpcRecord* enemy = NearestEngageTarget(context, npc, distance);
    if (!enemy || (area && !area->Contains(enemy->position)))
        return false;
    Vertex3 nodePosition;
    {
        const auto nav = context.LockNav(enemy->room);
        NavNode* node = context.NearestNode(enemy->position, enemy->room);
        if (!node || !receiver.CanReachNode(&npc, node))
            return false;
        nodePosition = node->position;
    }
    {
        const std::scoped_lock hold(world);
        npc.moveState = CharacterInfo::Run;
    }
    // The stance goes to the game only once the world lock is let go.
    if (npc.stance != CodeOf(NpcStance::Stand))
        receiver.SendStance(npc, CodeOf(NpcStance::Stand));

    // Without a reachable spot near the enemy the NPC heads for the enemy's node.
    Vertex3 goal = nodePosition;
    if ((enemy->position - nodePosition).LengthSquared() > MeetAtNodeSquared)
        receiver.FindReachableSpotNear(npc, enemy->position, goal, SpotNearEnemyRadii * npc.radius, false);

    const float radius = npc.radius;
    const auto d = static_cast<float>(distance);
    if (d > StepInRadii * radius) {
        MoveNpcTo(npc, goal, npc.stance);
        {
            const std::scoped_lock hold(world);
            if (npc.path.empty())
                return false;
        }
        if (d < FireOnTheWayRadii * radius)
            receiver.TryShootAt(npc, *enemy);
        return true;
    }
    receiver.TryShootAt(npc, *enemy);
    {
        const std::scoped_lock hold(world);
        npc.waypoint = goal;
        npc.legStart = npc.position;
        npc.facing = goal - npc.position;
        npc.moveProgress = 0;
    }
    receiver.SendMoveCommand(npc, goal);
    return true;
}

bool AIController::CloseOnEnemy(NpcRecord& npc, const GoalRecord& goal)
{
    AIContext& context = *context_;
    MessageReceiver& receiver = context.receiver;
    std::recursive_mutex& world = context.registry.WorldLock();
    const std::optional<std::int32_t> range = EngageWeaponRange(npc);
    if (!range)
        return false;
    std::int32_t distance = 0;
    NpcRecord* enemy = NearestEngageTarget(context, npc, distance);
    if (!enemy)
        return false;
    {
        const std::scoped_lock hold(world);
        npc.moveState = CharacterInfo::Run;
    }
    if (*range >= distance)
        return receiver.TryShootAt(npc, *enemy);
    if (GoalKeepsRoute(goal))
        return false;

    const Vertex3 target = enemy->position;
    Vertex3 point;
    PointTowardNearestNode(npc, target.x, target.y, target.z, point);
    if ((point == target || point == npc.position) && Distance(npc.position, target) > static_cast<float>(*range))
        MidpointOf(npc, target.x, target.y, target.z, point);
    if (point == npc.position)
        return false;
    MoveNpcTo(npc, point, npc.stance);
    const std::scoped_lock hold(world);
    return !npc.path.empty();
}
