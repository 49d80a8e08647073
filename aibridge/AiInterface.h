#pragma once
// The game's one binding of the AI library. The application makes it while it is built and binds
// it at once, so the AI thread runs before the window exists; without a library the game runs
// without AI. The callbacks it hands the library read the world of the GameWorld given to Bind.
//
// Locks: the nav mutex before the world lock; neither is held while the game calls into the AI
// library or waits for a thread (debug builds check the world lock).
#include "aibridge/AiCallbacks.h"
#include "aibridge/CAIMessage.h"
#include "aibridge/NavNode.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GameWorld;

// A loaded module's symbol look-up, keeping the module loaded while it lives; empty when nothing
// was loaded.
using AiSymbols = std::function<void*(const char* name)>;
// Loads the module of a library name as the preferences spell it.
using AiModuleLoader = std::function<AiSymbols(const std::string& library)>;

// The library's entries as Bind found them, and the context its InitAI returned.
struct AiEntries {
    AiEntry::ReceiveMessage receiveMessage = nullptr;
    AiEntry::CloseAI closeAi = nullptr;
    AIContext* context = nullptr;
};

class AiInterface {
public:
    // Pending deletions at which the AI library is asked to let the game flush them.
    static constexpr int DeletionLimit = 50;

    AiInterface();
    // Closes the library when that is still due, then drops the pending deletions.
    ~AiInterface();
    AiInterface(const AiInterface&) = delete;
    AiInterface& operator=(const AiInterface&) = delete;

    // Keeps the world the callbacks read, loads the library of that name, finds its three entries
    // and only then starts it. False, with the library let go, when the file is no loadable
    // module, an entry is missing or InitAI gives no context.
    bool Bind(const std::string& library, GameWorld& world, const AiModuleLoader& load);

    // The world given to Bind; null before.
    GameWorld* World() const { return world_.load(); }
    // Tests: a world without binding a library.
    void SetWorld(GameWorld* world) { world_.store(world); }

    // Tests set recording entries; the binding counts as open while a ReceiveMessage entry is set.
    void SetEntries(const AiEntries& entries);
    AiEntries Entries() const;
    bool IsOpen() const { return open_.load(); }

    // Hands the message to the AI library's ReceiveMessage, which owns it from then on; without
    // that entry (none bound, or closed) the message is destroyed here.
    void SendToAi(AiMessagePtr message);
    // Calls CloseAI with the context and 0 when it is bound, after clearing every entry: later
    // messages are destroyed, later callbacks answer none, and a send in flight on another thread
    // ends first.
    void CloseAi();

    // Queues the deletion of the node of that room's net; returns the pending count.
    int QueueDeletion(std::int32_t room, NavNode* node);
    int PendingCount() const;
    // Game thread: under the nav mutex, erases each queued node still in its room's node list,
    // then sets done when given and the library is still open (its signal dies with it).
    void FlushPending(AiSignal* done);
    // Forgets the queued deletions; for a level going away (the caller holds the nav mutex).
    void DropPending();

    // The nav mutex of every room's net (NavNode.h says who takes it when).
    NavMutex& NavLock() { return navMutex_; }
    // When the last sampled speech the AI library asked for ends (game clock).
    std::atomic<std::int32_t>& SpeechBusy() { return speechBusyMs_; }

    // The table handed to InitAI.
    static const AiCallbackTable& CallbackTable();

    // The game's side of the callbacks; each resolves its owner handle to the binding.
    GameObjInfo* GetCharacterInfo(std::int32_t objectId);
    NavNodeIterator NavNodeBegin(std::int32_t room, bool portals);
    NavNodeIterator NavNodeEnd(std::int32_t room, bool portals);
    std::int32_t GameClock();
    NavNode* GetNavNode(std::int32_t room, const Vertex3& point);
    NavNode* PlaceNavNode(std::int32_t room, NavNodeIterator& out, const Vertex3& point, bool noFloorCheck,
                          float* heights);
    void DeleteNavNodes(std::int32_t room, NavNodeIterator& position);
    bool CheckVisible(std::int32_t observerId, std::int32_t targetId, std::uint32_t flags);
    bool CheckVisibleOld(std::int32_t observerId, float range, float height, const Vertex3* point, std::int32_t room,
                         std::uint32_t flags);

private:
    struct PendingDeletion {
        std::int32_t room;
        // Compared only, never followed: the node may be gone.
        const NavNode* node;
    };

    // The first or the end position of that room's list, under the nav mutex and the world lock.
    NavNodeIterator NavListPosition(std::int32_t room, bool portals, bool begin);

    std::atomic<GameWorld*> world_{nullptr};
    AiSymbols library_;

    mutable std::mutex entriesMutex_;
    std::condition_variable sendsDone_;
    AiEntries entries_;
    int sendsInFlight_ = 0;
    std::atomic<bool> open_{false};

    NavMutex navMutex_;
    std::atomic<std::int32_t> speechBusyMs_{0};
    mutable std::mutex pendingMutex_;
    std::vector<PendingDeletion> pending_;
};
