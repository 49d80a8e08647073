/*
 * Connects the AI library to the game in both directions. The library gets a table of plain
 * functions, each of which turns its owner handle back into the binding and asks it; the queries
 * read the world under its locks and answer a none value while the binding is closed. Messages to
 * the library leave through SendToAi, which counts calls in progress so that CloseAi can wait for
 * them before it ends the library. Nodes are deleted in two steps: a callback only records them,
 * and FlushPending later takes them out of the nets.
 */
#include "aibridge/AiInterface.h"

#include "aibridge/AiDispatch.h"
#include "aibridge/NavNet.h"
#include "aibridge/RoomNetLock.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "world/Drawable.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldLock.h"

#include <cassert>
#include <cmath>
#include <mutex>

namespace {

// Positions for a room that does not exist: begin equals end, so a walk visits nothing.
NavNodeList& EmptyList()
{
    // Static, so positions handed to the library stay valid after the call, and separate begin and
    // end calls refer to the same list.
    static NavNodeList empty;
    return empty;
}

AiInterface& Owner(void* owner)
{
    // The handle must be the pointer Bind passes to InitAI; nothing checks it here.
    return *static_cast<AiInterface*>(owner);
}

// The table's functions: each answers none on any error, so nothing is thrown into the library.
template <class Result, class Call> Result Guarded(Result none, Call&& call) noexcept
{
    try {
        return call();
    } catch (...) {
        // Locks taken inside call have already been released by unwinding when this is reached.
        return none;
    }
}

// act(net) for the net of that room, under the nav mutex and then the world lock, guarded; none
// while the binding is closed, without a world or without the room.
template <class Result, class Act>
Result WithRoomNet(AiInterface& binding, std::int32_t room, Result none, Act&& act) noexcept
{
    return Guarded(none, [&]() -> Result {
        GameWorld* world = binding.World();
        if (!world || !binding.IsOpen())
            return none;
        // Held until act has returned, so act must neither call into the library nor wait for a
        // thread. DeleteNavNodes therefore sends its message only after this function is done.
        const RoomNetLock nets(binding.NavLock(), *world);
        NavNet* net = nets.Find(room);
        return net ? act(*net) : none;
    });
}

long TableReceiveMessage(void* owner, CAIMessage* message);

GameObjInfo* TableGetCharacterInfo(void* owner, std::int32_t objectId)
{
    return Owner(owner).GetCharacterInfo(objectId);
}
NavNodeIterator TableNavNodeBegin(void* owner, std::int32_t room)
{
    return Owner(owner).NavNodeBegin(room, false);
}
NavNodeIterator TableNavNodeEnd(void* owner, std::int32_t room)
{
    return Owner(owner).NavNodeEnd(room, false);
}
std::int32_t TableGameClock(void* owner)
{
    return Owner(owner).GameClock();
}
NavNode* TableGetNavNode(void* owner, std::int32_t room, const Vertex3& point)
{
    return Owner(owner).GetNavNode(room, point);
}
NavNode* TablePlaceNavNode(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                           bool noFloorCheck, float* heights)
{
    return Owner(owner).PlaceNavNode(room, out, point, noFloorCheck, heights);
}
NavNode* TablePlaceNavNodes(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                            bool noFloorCheck, const BBox&, float)
{
    return Owner(owner).PlaceNavNode(room, out, point, noFloorCheck, nullptr);
}
void TableDeleteNavNodes(void* owner, std::int32_t room, NavNodeIterator& position)
{
    Owner(owner).DeleteNavNodes(room, position);
}
bool TableCheckVisible(void* owner, std::int32_t observerId, std::int32_t targetId, const Vertex3*, std::int32_t,
                       std::uint32_t flags)
{
    return Owner(owner).CheckVisible(observerId, targetId, flags);
}
// Differs from the node walk only in the flag, which selects portalNodes. Positions from this list
// are refused by DeleteNavNodes, which accepts only the list of ordinary nodes.
NavNodeIterator TableNavPortalNodeBegin(void* owner, std::int32_t room)
{
    return Owner(owner).NavNodeBegin(room, true);
}
NavNodeIterator TableNavPortalNodeEnd(void* owner, std::int32_t room)
{
    return Owner(owner).NavNodeEnd(room, true);
}

long TableReceiveMessage(void* owner, CAIMessage* message)
{
    return AiDispatchMessage(Owner(owner), message);
}

// Filled by position, so the order must follow the fields of AiCallbackTable. The begin and end
// functions share one signature, and swapping two of them would still compile.
constexpr AiCallbackTable Table{
    TableReceiveMessage, TableGetCharacterInfo, TableNavNodeBegin,       TableNavNodeEnd,
    TableGameClock,      TableGetNavNode,       TablePlaceNavNode,       TablePlaceNavNodes,
    TableDeleteNavNodes, TableCheckVisible,     TableNavPortalNodeBegin, TableNavPortalNodeEnd,
};

} // namespace

const AiCallbackTable& AiInterface::CallbackTable()
{
    return Table;
}

AiInterface::AiInterface() = default;

// Closing comes first, while the members that callbacks use still exist. The module itself is
// released only after this body, when library_ is destroyed, so CloseAI still has its code.
AiInterface::~AiInterface()
{
    CloseAi();
    const std::scoped_lock hold(pendingMutex_);
    pending_.clear();
}

bool AiInterface::Bind(const std::string& library, GameWorld& world, const AiModuleLoader& load)
{
    // Set before the library starts and kept even when binding fails. Until SetEntries opens the
    // binding, queries made from inside InitAI answer none and ordinary orders are freed without
    // effect.
    world_.store(&world);
    AiSymbols module = load ? load(library) : AiSymbols();
    if (!module)
        return false;
    // All three first: a library started and then let go would be unloaded under its thread.
    const auto init = reinterpret_cast<AiEntry::InitAI>(module(AiEntry::InitAIName));
    const auto close = reinterpret_cast<AiEntry::CloseAI>(module(AiEntry::CloseAIName));
    const auto receive = reinterpret_cast<AiEntry::ReceiveMessage>(module(AiEntry::ReceiveMessageName));
    if (!init || !close || !receive)
        return false;
    // Kept before InitAI runs, because the module has to stay loaded for as long as the library's
    // code may run. If no context comes back, clearing it lets the module go.
    library_ = std::move(module);
    AIContext* context = init(this, &Table, AiCallbackCount, 0);
    if (!context) {
        library_ = nullptr;
        return false;
    }
    SetEntries({receive, close, context});
    return true;
}

// Entries and open_ change under one lock so that they agree. Callbacks read only the atomic flag
// and so never need this mutex.
void AiInterface::SetEntries(const AiEntries& entries)
{
    const std::scoped_lock hold(entriesMutex_);
    entries_ = entries;
    open_.store(entries.receiveMessage != nullptr);
}

AiEntries AiInterface::Entries() const
{
    const std::scoped_lock hold(entriesMutex_);
    return entries_;
}

void AiInterface::SendToAi(AiMessagePtr message)
{
    if (!message)
        return;
    AiEntries entries;
    {
        // The entry is copied and the send counted in one locked step. Were they apart, CloseAi
        // could run between them, see no send in flight and end the context this call is about to
        // use.
        const std::scoped_lock hold(entriesMutex_);
        entries = entries_;
        if (entries.receiveMessage)
            ++sendsInFlight_;
    }
    // Returning destroys the message, which is still owned here.
    if (!entries.receiveMessage)
        return;
#ifndef NDEBUG
    if (GameWorld* world = World())
        assert(!world->GetWorldLock().HeldByThisThread());
#endif
    // Called without entriesMutex_, since the library may call back and cause another send before
    // it returns. Ownership passes with release().
    entries.receiveMessage(entries.context, message.release());
    {
        const std::scoped_lock hold(entriesMutex_);
        --sendsInFlight_;
    }
    sendsDone_.notify_all();
}

// A second call finds the entries empty and does nothing, so the destructor can call it after an
// explicit close. It must not be called from within a ReceiveMessage call, because it would then
// wait for its own caller.
void AiInterface::CloseAi()
{
    AiEntries entries;
    {
        std::unique_lock hold(entriesMutex_);
        entries = entries_;
        entries_ = {};
        open_.store(false);
        // The wait gives up the mutex, which senders need to count themselves out. New sends
        // cannot join, as the entries are already empty.
        sendsDone_.wait(hold, [this] { return sendsInFlight_ == 0; });
    }
    if (entries.closeAi)
        entries.closeAi(entries.context, 0);
}

int AiInterface::QueueDeletion(std::int32_t room, NavNode* node)
{
    const std::scoped_lock hold(pendingMutex_);
    pending_.push_back({room, node});
    // Read under the same lock as the insertion, so two threads queueing at once get different
    // counts and only one of them meets the limit.
    return static_cast<int>(pending_.size());
}

int AiInterface::PendingCount() const
{
    const std::scoped_lock hold(pendingMutex_);
    return static_cast<int>(pending_.size());
}

void AiInterface::DropPending()
{
    const std::scoped_lock hold(pendingMutex_);
    pending_.clear();
}

// The records are swapped out in one go, and without a world or an open binding they are simply
// forgotten. The inner block ends before the signal is set, so a thread woken by it does not run
// into the locks held here. The signal is set even when there was nothing to erase.
void AiInterface::FlushPending(AiSignal* done)
{
    {
        // The nav mutex comes before both pendingMutex_ and the world, the same order
        // DeleteNavNodes follows when it queues a node.
        RoomNetLock nets(navMutex_);
        std::vector<PendingDeletion> records;
        {
            const std::scoped_lock hold(pendingMutex_);
            records.swap(pending_);
        }
        GameWorld* world = World();
        if (world && open_.load()) {
            nets.Enter(*world);
            for (const PendingDeletion& record : records) {
                NavNet* net = nets.Find(record.room);
                if (!net)
                    continue;
                // Looks for the node by address alone. A record queued twice, or one whose node
                // has already left the list, finds no match and is passed over.
                for (auto at = net->nodes.begin(); at != net->nodes.end(); ++at) {
                    if (at->get() == record.node) {
                        NavNodeIterator position(net->nodes, at);
                        net->Erase(position);
                        // The loop must end here: at refers to the erased element and cannot be
                        // advanced.
                        break;
                    }
                }
            }
        }
    }
    // After closing, the signal may have gone with the library's context.
    if (done && open_.load())
        done->Set();
}

GameObjInfo* AiInterface::GetCharacterInfo(std::int32_t objectId)
{
    return Guarded<GameObjInfo*>(nullptr, [&]() -> GameObjInfo* {
        GameWorld* world = World();
        if (!world || !open_.load())
            return nullptr;
        const std::scoped_lock hold(world->GetWorldLock());
        const ActiveObject* object = world->FindObject(objectId);
        // The information is built under the world lock and then handed out as a raw pointer; the
        // caller owns it from here.
        return object ? object->MakeObjInfo(world->GameTime()).release() : nullptr;
    });
}

NavNodeIterator AiInterface::NavNodeBegin(std::int32_t room, bool portals)
{
    return NavListPosition(room, portals, true);
}

NavNodeIterator AiInterface::NavNodeEnd(std::int32_t room, bool portals)
{
    return NavListPosition(room, portals, false);
}

NavNodeIterator AiInterface::NavListPosition(std::int32_t room, bool portals, bool begin)
{
    // A room that does not exist has the empty list, whose first position is its end.
    return WithRoomNet(*this, room, NavNodeIterator::End(EmptyList()), [&](NavNet& net) {
        // Begin and end are asked for in separate calls, so both must be given the same portals
        // value or a walk would never meet its end.
        NavNodeList& list = portals ? net.portalNodes : net.nodes;
        return begin ? NavNodeIterator::Begin(list) : NavNodeIterator::End(list);
    });
}

std::int32_t AiInterface::GameClock()
{
    return Guarded<std::int32_t>(0, [&] {
        GameWorld* world = World();
        return world && open_.load() ? world->GameTime() : 0;
    });
}

NavNode* AiInterface::GetNavNode(std::int32_t room, const Vertex3& point)
{
    if (!Finite(point))
        return nullptr;
    return WithRoomNet<NavNode*>(*this, room, nullptr, [&](NavNet& net) { return net.FindNearest(point); });
}

NavNode* AiInterface::PlaceNavNode(std::int32_t room, NavNodeIterator& out, const Vertex3& point, bool noFloorCheck,
                                   float* heights)
{
    // Both outputs are set before the first check, so a refused point, a closed binding or a
    // missing room leaves a zero height and an end position rather than old values.
    if (heights)
        heights[0] = 0.0f;
    out = NavNodeIterator::End(EmptyList());
    if (!Finite(point))
        return nullptr;
    return WithRoomNet<NavNode*>(*this, room, nullptr, [&](NavNet& net) {
        return net.PlaceNode(out, point, noFloorCheck, NavNet::NodeSize, NavNet::NodeClearance, heights);
    });
}

// Only records the node: it stays in the net, and position stays where it is, until the game
// flushes.
void AiInterface::DeleteNavNodes(std::int32_t room, NavNodeIterator& position)
{
    const int count = WithRoomNet(*this, room, 0, [&](NavNet& net) {
        // Comparing list addresses refuses a position from another room, from the portal list or
        // from the empty list. The 0 returned can never equal the limit.
        if (position.List() != &net.nodes || position.AtEnd())
            return 0;
        return QueueDeletion(room, *position);
    });
    // Exactly at the limit: the library lets the game flush, and nothing more is asked meanwhile.
    if (count == DeletionLimit) {
        // No lock is held any more, as calling into the library requires. The 50th pending node
        // sends the message, the 51st gets a count of 51 and sends nothing, and after a flush the
        // count starts again from 1.
        Guarded(0, [&] {
            SendToAi(MakeAiMessage<DeleteNodesMessage>(GameClock()));
            return 0;
        });
    }
}

bool AiInterface::CheckVisible(std::int32_t observerId, std::int32_t targetId, std::uint32_t flags)
{
    return Guarded(false, [&] {
        GameWorld* world = World();
        if (!world || !open_.load())
            return false;
        // One hold covers both look-ups and the sight test, so neither object can leave the world
        // in between.
        const std::scoped_lock hold(world->GetWorldLock());
        ActiveObject* observer = world->FindObject(observerId);
        ActiveObject* target = world->FindObject(targetId);
        if (!observer || !target)
            return false;
        return observer->CanSee(*world, world->GameTime(), *target, static_cast<std::int32_t>(flags));
    });
}

// Traces a line to the point, from the observer's middle or, for id -1 when no such object exists,
// from the player object. Any other unknown id answers false. In the player case only geometry
// counts; room, range and flags do not affect the result.
bool AiInterface::CheckVisibleOld(std::int32_t observerId, float range, float height, const Vertex3* point,
                                  std::int32_t room, std::uint32_t flags)
{
    return Guarded(false, [&] {
        GameWorld* world = World();
        if (!world || !open_.load() || !point || !Finite(*point) || !std::isfinite(range) || !std::isfinite(height))
            return false;
        const std::scoped_lock hold(world->GetWorldLock());
        const std::int32_t now = world->GameTime();
        ActiveObject* observer = world->FindObject(observerId);
        if (!observer) {
            // The view's eye looking at a point raised by three quarters of the height.
            Room* first = world->GetRoom(1);
            ActiveObject* viewer = world->PlayerObject();
            if (observerId != -1 || !first || !first->GetTemplate().objects || !viewer)
                return false;
            // With a point at z 2 and a height of 4 the line ends at z 5.
            const Vertex3 target{point->x, point->y, point->z + 0.75f * height};
            SegmentHit hit;
            return !first->GetTemplate().objects->SegmentNearestHit(static_cast<float>(now), viewer->GetPosition(now),
                                                                    target, &hit);
        }
        if (observer->RoomIndex() != room)
            return false;
        Room* inside = world->GetRoom(room);
        if (!inside)
            return false;
        const Vertex3 base = observer->GetPosition(now);
        // The eye sits at half the observer's height: a base at z 10 and a height of 2 give z 11.
        const Vertex3 eye{base.x, base.y, base.z + 0.5f * observer->Height()};
        const float eyeToPoint = (*point - eye).LengthSquared();
        const float rangeSquared = range * range;
        SegmentHit hit;
        const bool hitGeometry = inside->GetTemplate().objects &&
            inside->GetTemplate().objects->SegmentNearestHit(static_cast<float>(now), eye, *point, &hit);
        // Geometry blocks only when it is hit at least range short of the point and not beyond it.
        // With the eye at 0, the point at 10 and a range of 3, a hit at 5 blocks (25 >= 9 and 100
        // >= 25), while a hit at 8 does not (4 < 9). Squares are compared to avoid square roots.
        if (hitGeometry && (hit.point - *point).LengthSquared() >= rangeSquared &&
            eyeToPoint >= (hit.point - eye).LengthSquared())
            return false;
        if (flags == 0)
            return true;
        for (WorldObject* other : inside->Objects()) {
            // The line starts inside the observer, which would otherwise be tested as its own
            // obstacle.
            if (other == observer)
                continue;
            const std::int32_t type = other->TypeId();
            // Each type needs its own flag: with only TroopsBlock set, destroyables are passed
            // over, and objects of other types never block.
            const bool mayBlock = (type == WorldObject::TroopType && (flags & Room::TroopsBlock)) ||
                (type == WorldObject::DestroyableType && (flags & Room::DestroyablesBlock));
            if (!mayBlock)
                continue;
            const std::optional<Vertex3> at = other->SegmentHitInFrame(now, eye, *point);
            // The same two distance tests as for geometry, but strict, so an object hit exactly at
            // range does not block. The first object that passes both settles the answer.
            if (at && (*at - *point).LengthSquared() > rangeSquared && eyeToPoint > (*at - eye).LengthSquared())
                return false;
        }
        return true;
    });
}
