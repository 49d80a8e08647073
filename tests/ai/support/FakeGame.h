#pragma once
// A game for the AI library's tests: the twelve callbacks of the table over one owner. It has a
// clock the test moves, troops whose snapshots count themselves, rooms with real navigation nets,
// a visibility table, and a recorder of everything the library sends to the game. Timed callbacks
// (120) run on the test's thread when the test moves the clock past their call time; node flushes
// (147) are answered at once, never, or with an error, as the test says. Callbacks may come from
// any thread.
#include "aibridge/AiCallbacks.h"
#include "aibridge/CAIMessage.h"
#include "aibridge/GameObjInfo.h"
#include "aibridge/NavNet.h"
#include "core/KivError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

// Whether the condition came true, asked every millisecond, within a patience that only a broken
// run exhausts.
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts the live objects of a kind (snapshots, messages), so a test can tell that all were freed.
struct LiveCount {
    std::atomic<int> live{0};
    std::atomic<int> made{0};
};

// A snapshot that counts itself; the kind its GetType answers is the test's.
class CountedObjInfo final : public GameObjInfo {
public:
    CountedObjInfo(LiveCount& count, std::int32_t kind, std::int32_t timeMs, const Mover& mover, std::int32_t typeId,
                   std::int32_t targetId)
        : GameObjInfo(timeMs, 1.0f, 2.0f, mover, typeId, targetId), count_(count), kind_(kind)
    {
        ++count_.live;
        ++count_.made;
    }
    ~CountedObjInfo() override { --count_.live; }
    std::int32_t GetType() const override { return kind_; }

private:
    LiveCount& count_;
    std::int32_t kind_;
};

// A message of any type that counts itself. Whatever reads a message's fields by its type would
// misread it: for the receiver and the controller, take a type nothing reads (10, 30, 31, 34).
class CountedMessage final : public CAIMessage {
public:
    CountedMessage(LiveCount& count, std::int32_t type, std::int32_t timeMs = 0)
        : CAIMessage(timeMs), count_(count), type_(type)
    {
        ++count_.live;
        ++count_.made;
    }
    ~CountedMessage() override { --count_.live; }
    std::int32_t GetType() const override { return type_; }

private:
    LiveCount& count_;
    std::int32_t type_;
};

inline AiMessagePtr Counted(LiveCount& count, std::int32_t type, std::int32_t timeMs = 0)
{
    return AiMessagePtr(new CountedMessage(count, type, timeMs));
}

class FakeGame {
public:
    // How the game answers a flush order (147).
    enum class Flush { AtOnce, Never, Throw };

    struct Troop {
        Troop(std::int32_t room = 1, const Vertex3& position = {}, std::int32_t kind = GameObjInfo::Kind,
              const CharacterInfo& character = {}, const Vertex3& velocity = {})
            : room(room), position(position), kind(kind), character(character), velocity(velocity)
        {
        }

        std::int32_t room = 1;
        Vertex3 position;
        // What GetType of its snapshot answers. A troop's (TroopObjInfo::Kind) snapshot is a real
        // TroopObjInfo carrying the character, and is not counted.
        std::int32_t kind = GameObjInfo::Kind;
        CharacterInfo character;
        // The mover's, from the snapshot's time.
        Vertex3 velocity;
        // A troop's first weapon's range; 0 for none.
        float weaponRange = 0.0f;
    };

    FakeGame() = default;
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    void* Owner() { return this; }
    static const AiCallbackTable& Table()
    {
        static const AiCallbackTable table{
            ReceiveCallback,        GetCharacterInfoCallback, NavNodeBeginCallback,       NavNodeEndCallback,
            GameClockCallback,      GetNavNodeCallback,       PlaceNavNodeCallback,       PlaceNavNodesCallback,
            DeleteNavNodesCallback, CheckVisibleCallback,     NavPortalNodeBeginCallback, NavPortalNodeEndCallback,
        };
        return table;
    }

    // ---- the clock ----

    std::int32_t Clock() const { return clock_.load(); }
    void SetClock(std::int32_t timeMs) { clock_.store(timeMs); }
    // Moves the clock on and runs every timed callback now due, in call-time order, on this thread.
    void AdvanceClock(std::int32_t ms)
    {
        clock_ += ms;
        StepWalks(ms);
        for (;;) {
            Request due;
            {
                const std::scoped_lock hold(mutex_);
                auto next =
                    std::min_element(requests_.begin(), requests_.end(),
                                     [](const Request& a, const Request& b) { return a.callTime < b.callTime; });
                if (next == requests_.end() || next->callTime > clock_.load())
                    return;
                due = std::move(*next);
                requests_.erase(next);
            }
            // Once the game has closed the library, a due request is freed unrun.
            if (aiOpen_.load())
                due.function(std::move(due.argument), due.callTime);
        }
    }
    // As the game does after CloseAI: requests still due are freed without their function.
    void CloseAi() { aiOpen_.store(false); }
    std::size_t PendingRequests() const
    {
        const std::scoped_lock hold(mutex_);
        return requests_.size();
    }

    // ---- troops and their snapshots ----

    void AddTroop(std::int32_t id, const Troop& troop)
    {
        const std::scoped_lock hold(mutex_);
        troops_[id] = troop;
    }
    LiveCount& Snapshots() { return snapshots_; }

    // ---- the autopilot ----

    // From now on a move order (100) for a known troop walks it straight to the order's target at
    // that speed (units a second) as the clock goes on; at the target it stops and the game reports
    // its arrival (6) to the AI receiver. A target on a portal node with a partner takes the troop
    // into the partner's room.
    void SetAutopilot(float speed)
    {
        const std::scoped_lock hold(mutex_);
        autopilotSpeed_ = speed;
    }
    // The troop's room and position as the game has them.
    Troop TroopState(std::int32_t id) const
    {
        const std::scoped_lock hold(mutex_);
        const auto found = troops_.find(id);
        return found == troops_.end() ? Troop{} : found->second;
    }

    // ---- rooms ----

    // The room's net, made empty on first use.
    NavNet& Room(std::int32_t room)
    {
        const std::scoped_lock hold(mutex_);
        std::unique_ptr<NavNet>& net = rooms_[room];
        if (!net)
            net = std::make_unique<NavNet>();
        return *net;
    }
    // Appends a node to the room's node list (portal nodes to its portal list).
    NavNode& AddNode(std::int32_t room, const Vertex3& position)
    {
        NavNet& net = Room(room);
        net.nodes.push_back(std::make_unique<NavNode>(position, NavNet::NodeSize, NavNet::NodeClearance));
        return *net.nodes.back();
    }
    // A net the test owns (the demo level's), answered for the room from now on.
    void UseNet(std::int32_t room, NavNet& net)
    {
        const std::scoped_lock hold(mutex_);
        borrowed_[room] = &net;
    }
    // The game's nav mutex, carried from now on by the lists of every room made so far.
    NavMutex& GuardNets()
    {
        const std::scoped_lock hold(mutex_);
        for (auto& [room, net] : rooms_)
            net->SetMutex(&navMutex_);
        for (auto& [room, net] : borrowed_)
            net->SetMutex(&navMutex_);
        return navMutex_;
    }
    // How PlaceNavNode answers in the room: with the floor check, a point more than 3 off every
    // floor height is refused and the heights (all of them, the count first) go to the buffer;
    // a placed node is linked to every node of the room within linkReach. Without a call: placed
    // anywhere, unlinked.
    void SetFloors(std::int32_t room, std::vector<float> heights, float linkReach)
    {
        const std::scoped_lock hold(mutex_);
        floors_[room] = Floors{std::move(heights), linkReach};
    }
    // Placements made, and deletion requests taken (the same node asked twice counts in twice).
    int PlacedCount() const { return placed_.load(); }
    int DeletedCount() const { return deleted_.load(); }
    int DoubleDeletions() const { return doubleDeletions_.load(); }
    // Where the game's "flush now" (12) goes when a deletion makes 50 pending, as the game's
    // DeleteNavNodes sends it on the calling thread.
    void SetAiReceiver(std::function<void(AiMessagePtr)> receiver)
    {
        const std::scoped_lock hold(mutex_);
        aiReceiver_ = std::move(receiver);
    }

    // Performs the queued deletions.
    void FlushDeletions()
    {
        const std::scoped_lock nav(navMutex_);
        std::vector<std::pair<std::int32_t, const NavNode*>> queued;
        {
            const std::scoped_lock hold(mutex_);
            queued.swap(deletions_);
        }
        for (const auto& [room, node] : queued) {
            NavNet* net = NetOf(room);
            if (!net)
                continue;
            NavNodeList& list = net->nodes;
            list.remove_if([node = node](const std::unique_ptr<NavNode>& held) { return held.get() == node; });
        }
    }
    std::size_t QueuedDeletions() const
    {
        const std::scoped_lock hold(mutex_);
        return deletions_.size();
    }

    // ---- sight ----

    void SetVisible(std::int32_t observerId, std::int32_t targetId, bool visible)
    {
        const std::scoped_lock hold(mutex_);
        if (visible)
            visible_.insert({observerId, targetId});
        else
            visible_.erase({observerId, targetId});
    }

    // From now on sight depends on the point tested: the rule answers for (observer, target,
    // point); the pairs of SetVisible no longer count.
    void SetSightRule(std::function<bool(std::int32_t, std::int32_t, const Vertex3&)> rule)
    {
        const std::scoped_lock hold(mutex_);
        sightRule_ = std::move(rule);
    }

    // ---- what the library sent ----

    void SetFlush(Flush answer) { flush_.store(answer); }
    // The signal of the last flush order; null before the first.
    AiSignal* LastFlushSignal() const
    {
        const std::scoped_lock hold(mutex_);
        return lastFlush_;
    }
    std::size_t SentCount() const
    {
        const std::scoped_lock hold(mutex_);
        return sent_.size();
    }
    std::vector<std::int32_t> SentTypes() const
    {
        const std::scoped_lock hold(mutex_);
        std::vector<std::int32_t> types;
        for (const AiMessagePtr& message : sent_)
            types.push_back(message->GetType());
        return types;
    }
    // Calls look(message) for each message sent so far, in order, under the recorder's lock.
    template <class Look> void ForEachSent(Look&& look) const
    {
        const std::scoped_lock hold(mutex_);
        for (const AiMessagePtr& message : sent_)
            look(*message);
    }
    // The texts of the crash reports (200) sent so far.
    std::vector<std::string> Crashes() const
    {
        const std::scoped_lock hold(mutex_);
        return crashes_;
    }

private:
    struct Request {
        std::int32_t callTime = 0;
        std::unique_ptr<AiCallbackRecord> argument;
        AiCallbackFunction function = nullptr;
    };

    static FakeGame& Of(void* owner) { return *static_cast<FakeGame*>(owner); }

    // The empty range of a room that does not exist.
    static NavNodeList& NoNodes()
    {
        static NavNodeList empty;
        return empty;
    }
    NavNodeList& ListOf(std::int32_t room, bool portals)
    {
        const std::scoped_lock hold(mutex_);
        NavNet* net = NetOf(room);
        if (!net)
            return NoNodes();
        return portals ? net->portalNodes : net->nodes;
    }
    // The room's net, borrowed or made; null for a room that does not exist.
    NavNet* NetOf(std::int32_t room)
    {
        const std::scoped_lock hold(mutex_);
        if (const auto found = borrowed_.find(room); found != borrowed_.end())
            return found->second;
        const auto found = rooms_.find(room);
        return found == rooms_.end() ? nullptr : found->second.get();
    }

    static long ReceiveCallback(void* owner, CAIMessage* message)
    {
        FakeGame& game = Of(owner);
        AiMessagePtr held(message);
        const std::scoped_lock hold(game.mutex_);
        switch (message->GetType()) {
        case AiCrashMessage::Type:
            game.crashes_.emplace_back(static_cast<AiCrashMessage*>(message)->Text());
            break;
        case RequestCallbackMessage::Type: {
            auto& request = static_cast<RequestCallbackMessage&>(*message);
            game.requests_.push_back({request.callTime, std::move(request.argument), request.function});
            break;
        }
        case MoveCmdMessage::Type: {
            const auto& move = static_cast<const MoveCmdMessage&>(*message);
            if (game.autopilotSpeed_ > 0.0f && game.troops_.count(move.npcId) != 0)
                game.walks_[move.npcId] = move.target;
            break;
        }
        case DeleteNodesCmdMessage::Type: {
            AiSignal* done = static_cast<DeleteNodesCmdMessage*>(message)->done;
            game.lastFlush_ = done;
            if (game.flush_.load() == Flush::Throw)
                throw KivError("flush refused");
            if (game.flush_.load() == Flush::AtOnce && done)
                done->Set();
            break;
        }
        default:
            break;
        }
        game.sent_.push_back(std::move(held));
        return 0;
    }
    static GameObjInfo* GetCharacterInfoCallback(void* owner, std::int32_t objectId)
    {
        FakeGame& game = Of(owner);
        const std::scoped_lock hold(game.mutex_);
        const auto found = game.troops_.find(objectId);
        if (found == game.troops_.end())
            return nullptr;
        Mover mover;
        mover.room = found->second.room;
        mover.SetTranslation(found->second.position);
        mover.velocity = found->second.velocity;
        mover.startTime = game.clock_.load();
        if (found->second.kind == TroopObjInfo::Kind) {
            const float ranges[] = {found->second.weaponRange};
            const WeaponSummary weapons(found->second.weaponRange != 0.0f ? std::span<const float>(ranges)
                                                                          : std::span<const float>());
            return new TroopObjInfo(game.clock_.load(), 1.0f, 2.0f, mover, 31, objectId, found->second.character,
                                    weapons);
        }
        return new CountedObjInfo(game.snapshots_, found->second.kind, game.clock_.load(), mover, 31, objectId);
    }
    static NavNodeIterator NavNodeBeginCallback(void* owner, std::int32_t room)
    {
        return NavNodeIterator::Begin(Of(owner).ListOf(room, false));
    }
    static NavNodeIterator NavNodeEndCallback(void* owner, std::int32_t room)
    {
        return NavNodeIterator::End(Of(owner).ListOf(room, false));
    }
    static std::int32_t GameClockCallback(void* owner) { return Of(owner).clock_.load(); }
    static NavNode* GetNavNodeCallback(void* owner, std::int32_t room, const Vertex3& point)
    {
        FakeGame& game = Of(owner);
        const std::scoped_lock hold(game.mutex_);
        const auto found = game.rooms_.find(room);
        return found == game.rooms_.end() ? nullptr : found->second->FindNearest(point);
    }
    // A node at the point, appended to the room's list unlinked; none in a room that does not
    // exist.
    static NavNode* PlaceNavNodeCallback(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                         bool noFloorCheck, float* heights)
    {
        FakeGame& game = Of(owner);
        const std::scoped_lock nav(game.navMutex_);
        const std::scoped_lock hold(game.mutex_);
        NavNet* net = game.NetOf(room);
        if (!net)
            return nullptr;
        const auto floors = game.floors_.find(room);
        if (floors != game.floors_.end() && !noFloorCheck) {
            const std::vector<float>& at = floors->second.heights;
            const bool onFloor =
                std::any_of(at.begin(), at.end(), [&](float height) { return std::fabs(height - point.z) <= 3.0f; });
            if (!onFloor) {
                if (heights) {
                    heights[0] = static_cast<float>(at.size());
                    for (std::size_t i = 0; i < at.size() && i + 1 < kNavHeightBufferFloats; ++i)
                        heights[i + 1] = at[i];
                }
                return nullptr;
            }
        }
        NavNodeList& list = net->nodes;
        list.push_back(std::make_unique<NavNode>(point, NavNet::NodeSize, NavNet::NodeClearance));
        out = NavNodeIterator(list, std::prev(list.end()));
        NavNode& placed = *list.back();
        if (floors != game.floors_.end()) {
            for (const auto& other : list) {
                const Vertex3 apart = other->position - point;
                if (other.get() != &placed && std::sqrt(apart.LengthSquared()) <= floors->second.linkReach)
                    new NavLink(*other, placed, NavNet::NodeSize, NavNet::NodeClearance);
            }
        }
        ++game.placed_;
        return &placed;
    }
    static NavNode* PlaceNavNodesCallback(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                          bool noFloorCheck, const BBox&, float)
    {
        return PlaceNavNodeCallback(owner, room, out, point, noFloorCheck, nullptr);
    }
    static void DeleteNavNodesCallback(void* owner, std::int32_t room, NavNodeIterator& position)
    {
        FakeGame& game = Of(owner);
        if (position.AtEnd())
            return;
        std::function<void(AiMessagePtr)> receiver;
        {
            const std::scoped_lock hold(game.mutex_);
            const std::pair<std::int32_t, const NavNode*> entry{room, *position};
            ++game.deleted_;
            if (std::find(game.deletions_.begin(), game.deletions_.end(), entry) != game.deletions_.end())
                ++game.doubleDeletions_;
            game.deletions_.push_back(entry);
            if (game.deletions_.size() == DeletionLimit)
                receiver = game.aiReceiver_;
        }
        if (receiver)
            receiver(MakeAiMessage<DeleteNodesMessage>(game.clock_.load()));
    }
    static bool CheckVisibleCallback(void* owner, std::int32_t observerId, std::int32_t targetId, const Vertex3* point,
                                     std::int32_t, std::uint32_t)
    {
        FakeGame& game = Of(owner);
        const std::scoped_lock hold(game.mutex_);
        if (game.sightRule_ && point)
            return game.sightRule_(observerId, targetId, *point);
        return game.visible_.count({observerId, targetId}) != 0;
    }
    static NavNodeIterator NavPortalNodeBeginCallback(void* owner, std::int32_t room)
    {
        return NavNodeIterator::Begin(Of(owner).ListOf(room, true));
    }
    static NavNodeIterator NavPortalNodeEndCallback(void* owner, std::int32_t room)
    {
        return NavNodeIterator::End(Of(owner).ListOf(room, true));
    }

    // Walks every troop under way for ms; those that reach their targets arrive.
    void StepWalks(std::int32_t ms)
    {
        std::vector<AiMessagePtr> arrivals;
        std::function<void(AiMessagePtr)> receiver;
        {
            const std::scoped_lock hold(mutex_);
            receiver = aiReceiver_;
            const float reach = autopilotSpeed_ * static_cast<float>(ms) / 1000.0f;
            for (auto walk = walks_.begin(); walk != walks_.end();) {
                Troop& troop = troops_[walk->first];
                const Vertex3 left = walk->second - troop.position;
                const float length = std::sqrt(left.LengthSquared());
                if (length > reach) {
                    troop.position = troop.position + left * (reach / length);
                    ++walk;
                    continue;
                }
                troop.position = walk->second;
                if (NavNet* net = NetOf(troop.room)) {
                    for (const auto& node : net->portalNodes) {
                        const auto& portal = static_cast<const NavPortalNode&>(*node);
                        if (portal.position == troop.position && portal.partner)
                            troop.room = portal.partner->roomIndex;
                    }
                }
                arrivals.push_back(MakeAiMessage<ArrivedMessage>(clock_.load(), walk->first, troop.position));
                walk = walks_.erase(walk);
            }
        }
        for (AiMessagePtr& arrival : arrivals) {
            if (receiver)
                receiver(std::move(arrival));
        }
    }

    struct Floors {
        std::vector<float> heights;
        float linkReach = 0.0f;
    };
    // Pending deletions at which the game asks the AI to let it flush.
    static constexpr std::size_t DeletionLimit = 50;

    // Recursive: a timed callback run by AdvanceClock may send while the test holds nothing, and
    // a send from inside ForEachSent's look would come back here.
    mutable std::recursive_mutex mutex_;
    std::atomic<std::int32_t> clock_{0};
    std::atomic<Flush> flush_{Flush::AtOnce};
    std::map<std::int32_t, Troop> troops_;
    LiveCount snapshots_;
    std::map<std::int32_t, std::unique_ptr<NavNet>> rooms_;
    std::vector<std::pair<std::int32_t, const NavNode*>> deletions_;
    std::set<std::pair<std::int32_t, std::int32_t>> visible_;
    std::vector<AiMessagePtr> sent_;
    std::vector<std::string> crashes_;
    std::vector<Request> requests_;
    AiSignal* lastFlush_ = nullptr;
    std::atomic<bool> aiOpen_{true};
    std::map<std::int32_t, NavNet*> borrowed_;
    std::map<std::int32_t, Floors> floors_;
    std::atomic<int> placed_{0};
    std::atomic<int> deleted_{0};
    std::atomic<int> doubleDeletions_{0};
    std::function<void(AiMessagePtr)> aiReceiver_;
    std::function<bool(std::int32_t, std::int32_t, const Vertex3&)> sightRule_;
    float autopilotSpeed_ = 0.0f;
    // The troops under way, to their targets.
    std::map<std::int32_t, Vertex3> walks_;
    // Taken before the recorder's lock, as the game takes its nav mutex before its world lock.
    NavMutex navMutex_;
};
