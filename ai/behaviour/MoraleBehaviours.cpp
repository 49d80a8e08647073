// Extends AIController.
// The morale overrides: while its panic or berserk flag is set, an NPC runs one of these instead
// of its task. Both look at the nodes linked to the NPC's node and measure, from each, how far
// the nearest alerted enemy is: a panicking NPC flees to the farthest, a berserk one charges to
// the nearest.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace {

enum class EnemyDistancePick { Farthest, Nearest };

// What the nearest-enemy distances start from: nothing is nearer than 0 or farther than 32767.
constexpr std::int32_t NoFarthestYet = 0;
constexpr std::int32_t NoNearestYet = 32767;
// The HEALTH at or below which a panicking NPC crawls away, and below which it crouches.
constexpr std::uint8_t CrawlHealth = 95;
constexpr std::uint8_t StandHealth = 100;

struct NeighbourPick {
    // The NPC's node was found (or placed) at all.
    bool hasNode = false;
    // The neighbour kept; none when no neighbour sees an enemy at a non-zero distance.
    std::optional<Vertex3> kept;
};

// The node at the NPC's position: one whose box round the position holds it, else one placed
// there for the search (at the nearest floor height the game offers when the first try finds no
// floor), else the nearest node of the room. The placed node stays in temp.
NavNode* NodeUnderNpc(AIContext& context, const NpcRecord& npc, TempNode& temp)
{
    if (NavNode* node = context.NodeForPosition(npc.position, npc.room, npc.radius, npc.halfHeight))
        return node;
    std::array<float, kNavHeightBufferFloats> heights{};
    if (NavNode* node = temp.Place(npc.position, false, heights.data()))
        return node;
    Vertex3 onFloor = npc.position;
    if (PickNearestHeight(heights.data(), onFloor)) {
        if (NavNode* node = temp.Place(onFloor, true, nullptr))
            return node;
    }
    return context.NearestNode(npc.position, npc.room);
}

// The neighbour of the NPC's node whose nearest alerted enemy is farthest or nearest; a node
// placed for the search is handed back before this returns.
NeighbourPick PickNeighbourByEnemy(AIContext& context, const NpcRecord& npc, EnemyDistancePick pick)
{
    NeighbourPick result;
    TempNode temp(context, npc.room);
    std::vector<Vertex3> neighbours;
    {
        const auto nav = context.LockNav(npc.room);
        NavNode* node = NodeUnderNpc(context, npc, temp);
        if (!node)
            return result;
        result.hasNode = true;
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            if (const NavNode* other = link->OtherEnd(*node))
                neighbours.push_back(other->position);
        }
    }
    std::int32_t best = pick == EnemyDistancePick::Farthest ? NoFarthestYet : NoNearestYet;
    for (const Vertex3& at : neighbours) {
        std::int32_t distance = 0;
        if (context.receiver.FindNearestAlertedEnemy(npc.teamId, at, npc.room, 0, &distance) ==
                MessageReceiver::NoAlertedEnemy ||
            distance == 0)
            continue;
        if (pick == EnemyDistancePick::Farthest ? distance > best : distance < best) {
            best = distance;
            result.kept = at;
        }
    }
    temp.HandBack();
    return result;
}

// Where the NPC heads: the neighbour picked, else a cover node round it (its own position when
// there is none); nothing when it has no node at all. The NPC takes the moving state.
std::optional<Vertex3> MoraleDestination(AIController& controller, NpcRecord& npc, EnemyDistancePick pick)
{
    AIContext& context = *controller.Context();
    const NeighbourPick picked = PickNeighbourByEnemy(context, npc, pick);
    if (!picked.hasNode)
        return std::nullopt;
    Vertex3 point = npc.position;
    if (picked.kept)
        point = *picked.kept;
    else
        controller.FindCoverNode(npc, npc.position, point, false);
    const std::scoped_lock world(context.registry.WorldLock());
    npc.moveState = CharacterInfo::Run;
    return point;
}

std::int32_t FleeingStance(std::uint8_t health)
{
    if (health <= CrawlHealth)
        return CodeOf(NpcStance::Prone);
    if (health < StandHealth)
        return CodeOf(NpcStance::Kneel);
    return CodeOf(NpcStance::Stand);
}

} // namespace

void AIController::PanicBehaviour(NpcRecord& npc, GoalRecord&, TaskRecord&)
{
    if (npc.control == 0)
        return;
    const std::optional<Vertex3> point = MoraleDestination(*this, npc, EnemyDistancePick::Farthest);
    if (!point || npc.destination == *point)
        return;
    MoveNpcTo(npc, *point, FleeingStance(npc.health));
}

void AIController::BerserkBehaviour(NpcRecord& npc, GoalRecord&, TaskRecord&)
{
    MessageReceiver& receiver = context_->receiver;
    receiver.ReactShoot(&npc, nullptr);
    const std::optional<Vertex3> point = MoraleDestination(*this, npc, EnemyDistancePick::Nearest);
    if (!point)
        return;
    if (npc.destination != *point) {
        MoveNpcTo(npc, *point, CodeOf(NpcStance::Stand));
        bool stuck = false;
        {
            const std::scoped_lock world(context_->registry.WorldLock());
            stuck = npc.path.empty();
        }
        if (stuck) {
            Vertex3 cover = npc.position;
            FindCoverNode(npc, npc.position, cover, true);
            MoveNpcTo(npc, cover, CodeOf(NpcStance::Stand));
        }
    }
    receiver.ReactShoot(&npc, nullptr);
}
