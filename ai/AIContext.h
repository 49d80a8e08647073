#pragma once
// The AI library's root object: it owns every piece of AI state, keeps the game's owner handle and
// callback table, and runs the AI thread ("kiv-ai"). The game holds it only as the opaque handle
// that InitAI returned and hands back to ReceiveMessage and CloseAI.
//
// Threads: the AI thread runs the controller's ticks; the game thread enters through the receiver
// and through the timed callbacks. Every thread other than the AI thread holds the entry lock
// while it runs AI code, and lets it go before it waits for the AI thread. Shared state is
// guarded by its own container's lock: the queue's, each keyword table's, and the registry's
// world lock; none of them is held while another is taken.
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/AIVocabulary.h"
#include "ai/behaviour/GoalPlanner.h"
#include "ai/runtime/AIMessageQueue.h"
#include "ai/runtime/AiLog.h"
#include "ai/runtime/ByteKeyedList.h"
#include "ai/runtime/EntryMutex.h"
#include "ai/runtime/FormationTable.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/KeywordTable.h"
#include "ai/runtime/LocationList.h"
#include "ai/runtime/ManualResetEvent.h"
#include "ai/runtime/MessageReceiver.h"
#include "ai/runtime/NpcRegistry.h"
#include "ai/runtime/PathSearch.h"
#include "ai/runtime/SecondPathSearch.h"
#include "ai/runtime/TaskMap.h"
#include "aibridge/AiCallbacks.h"
#include "aibridge/CAIMessage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

// The context's twelve keyword tables, in their order.
enum class KeywordTableId {
    GoalNames,
    TaskNames,
    CommandNames,
    FormationNames,
    GoalKeywords,
    TaskKeywords,
    MessageKeywords,
    CommandKeywords,
    DisplayResponses,
    SpokenResponses,
    SoundResponses,
    Speakers,
};
inline constexpr std::size_t KeywordTableCount = 12;

class AIContext {
public:
    // InitAI's steps before the thread: the owner and the game's table kept, the keyword tables
    // filled, the receiver and the controller set up, the random state seeded from the game clock.
    // Errors of a step come out as thrown. A log path opens the log before "AI.rsp" is read, so
    // its faults are in it.
    static std::unique_ptr<AIContext> Create(void* owner, const AiCallbackTable& table,
                                             const std::string& logPath = {});
    // A thread still running (a context that no one closed) is stopped and joined first; then the
    // queue is cleared and the members go in the opposite order of their making.
    ~AIContext();
    AIContext(const AIContext&) = delete;
    AIContext& operator=(const AIContext&) = delete;

    // Starts the AI thread: 20 ms, then ticks until stopped; a tick that took nothing waits for a
    // push, a change of the controller's enabled flag or a stop. An error the thread catches is
    // sent to the game as "AI Crashed: <text>" and ends the thread.
    void Start();
    // CloseAI's wait: asks the thread to stop, wakes every wait, and gives it at most the time to
    // end. True when no thread runs any more (ended and joined, or never started); false when it
    // still runs, and is then let go: its context must stay alive.
    bool Stop(std::chrono::milliseconds timeout);
    // Sets the stop flag and wakes every wait of the AI thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // Started and not yet ended.
    bool IsRunning() const;
    // The thread has ended (after a stop or a crash report).
    bool HasEnded() const { return ended_.load(); }

    // The mission state cleared (mission end), under the entry lock: objectives, queue, NPC
    // registry, goal table, task map, locations, and the count of NPCs still to be placed. An
    // error on the way is dropped.
    bool Reset();

    // The game's owner handle and table.
    void* Owner() const { return owner_; }
    const AiCallbackTable& Callbacks() const { return callbacks_; }
    // The game clock, in milliseconds.
    std::int32_t GameClock() const;
    // Sends a message to the game, which owns it from then on; a time already past becomes the
    // clock + 10 ms.
    void SendToGame(AiMessagePtr message);

    // The context's own random state.
    std::uint16_t& RandomState() { return randomState_; }
    // A draw of 0..n on the context's generator, under the world lock: both threads draw on it.
    std::int32_t Draw(std::int32_t n);
    // Set by the AI thread when it has reset at a mission end.
    ManualResetEvent& MissionReset() { return missionReset_; }
    // Held by the AI thread while it handles a message, and by every other thread while it runs AI
    // code.
    EntryMutex& EntryLock() { return entryLock_; }
    // What the AI thread waits on while the game flushes its node deletions. It lives as long as
    // the context: the game may still set it after the AI thread gave up waiting.
    AiSignal& FlushSignal() { return flushSignal_; }

    AiLog& Log() { return log_; }
    // A log line for a message ("in", "run", "out") when the log is on.
    void LogMessage(std::string_view direction, const CAIMessage& message);
    // A fault in one of the AI's data files that play goes on past, on stderr and in the log.
    void ReportDataFault(std::string_view text);

    KeywordTable& Keywords(KeywordTableId id) { return keywordTables[static_cast<std::size_t>(id)]; }

    // ---- timed callbacks (TimedCallback.h) ----

    // Asks the game to run the function on its thread at the call time with the record, which
    // the function frees.
    void RequestCallbackAt(std::int32_t callTime, std::unique_ptr<AiCallbackRecord> record,
                           AiCallbackFunction function);

    // ---- the game's nav nodes (NodeQueries.cpp) ----
    // Each query walks the game's lists holding the nav mutex and gives up (null, 0 or false) as
    // soon as the AI is stopping or a mission end is under way. A room is its 1-based index.

    // Stop asked, or the mission-end hand-shake under way.
    bool Stopping() const { return StopRequested() || missionEnding.load(); }
    // The nav mutex of the room's lists, held; an empty lock when no mutex guards them. The
    // mutex is remembered for the overload without a room.
    std::unique_lock<NavMutex> LockNav(std::int32_t room);
    // The nav mutex last seen on a room's lists, held; an empty lock before any was seen.
    std::unique_lock<NavMutex> LockNav();

    // The node exactly at the point, else the nearest one whose position lies in the box round
    // the point (half-extents width / 2 across, height / 2 up); ordinary nodes first, portal nodes
    // only when no ordinary node qualifies.
    NavNode* NodeForPosition(const Vertex3& point, std::int32_t room, float width, float height);
    // The node exactly at the point, else the nearest one with at least two links to a node.
    NavNode* NearestNode(const Vertex3& point, std::int32_t room);
    // The node's links that lead to a node; 0 for none.
    static int CountLinks(const NavNode* node);
    // Closes the link between the nodes at a and b (width 0 on the link found from each side).
    void ClearLinkBetween(const Vertex3& a, const Vertex3& b, std::int32_t room, float width, float height);
    // The portal value (the room on the far side) of the portal node of the NPC's room nearer to
    // it than the point and with the shortest non-zero walk from it; 0 for none.
    std::int32_t NearestPortalNode(const NpcRecord* npc, const Vertex3& point);
    // Whether a portal node of the room leads to that room from a floor node with another link.
    bool RoomHasPortalTo(std::int32_t room, std::int32_t portalValue);
    // The one portal node of the NPC's room leading to that room that the NPC can walk to; null
    // when none or more than one.
    NavPortalNode* SingleReachablePortal(const NpcRecord* npc, std::int32_t portalValue);
    // The portal node of the room through which the cheapest way from the point leads on to the
    // target room (toward the target node in it, when given); cost receives that way's cost when
    // one was chosen by cost. A point with x at 1e8 counts as unset.
    NavPortalNode* RouteThroughPortals(const NpcRecord* npc, const Vertex3& point, std::int32_t room,
                                       std::int32_t targetRoom, std::int32_t& cost, NavNode* target);
    // The first ordinary node of the room that every portal node of the room walks to; null in
    // the outside room or when none does.
    NavNode* NodeAndPortalWalk(const NpcRecord* npc, std::int32_t room);
    // A node of the room in the box where no NPC stands: true with its position in point; every
    // such node taken gives the last one; false, point unchanged, when none lies in the box.
    bool FreeNodeNear(const BBox& box, std::int32_t room, Vertex3& point);
    // A portal node of the room whose partner lies in the other room; null when none.
    NavPortalNode* PortalNodeFor(std::int32_t room, std::int32_t otherRoom);
    // The portal node of the room standing at the point with a partner (a doorway); null when none.
    NavPortalNode* PortalNodeAt(std::int32_t room, const Vertex3& point);
    // The room route of path planning: StepTowardRoom toward the NPC's destination room with its
    // route target (AIContext.cpp).
    void PlanRoute(NpcRecord& npc, int searcher);

    // Set by the game thread for the length of the mission-end hand-shake; a flush wait gives up
    // while it is set.
    std::atomic<bool> missionEnding{false};

private:
    AIContext() = default;
    void Run();
    // The crash report, sent straight to the game's ReceiveMessage with its time 0.
    void ReportCrash(const char* what);

    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
    void* owner_ = nullptr;
    std::uint16_t randomState_ = 0;
    ManualResetEvent missionReset_;
    // Tells Stop that the thread has ended.
    std::mutex endMutex_;
    std::condition_variable endChanged_;

public:
    // The members, in this order of making.
    AIController controller;
    MessageReceiver receiver;
    AIVocabulary vocabulary;
    std::array<PathSearch, 2> pathSearches;
    std::array<SecondPathSearch, 2> secondSearches;
    AIMessageQueue queue;
    NpcRegistry registry;
    GoalTable goals;
    TaskMap tasks;
    FormationTable formations;
    LocationList locations;
    ByteKeyedList objectives;
    GoalPlanner planner;
    std::array<KeywordTable, KeywordTableCount> keywordTables;

private:
    AiCallbackTable callbacks_{};
    EntryMutex entryLock_;
    AiSignal flushSignal_;
    AiLog log_;
    // The game's nav mutex as its lists carry it; the game's binding outlives the context.
    std::atomic<NavMutex*> navMutex_{nullptr};

    // The room's first portal node with a partner that the test wants, walked under its nav lock.
    NavPortalNode* FirstPairedPortal(std::int32_t room, const std::function<bool(const NavPortalNode&)>& wanted);
};
