#pragma once
// The game's one binding of the AI library. The application makes it while it is built and binds
// it at once, so the AI thread runs before the window exists. Until the library loader arrives
// nothing is loaded: the game runs without AI.
#include "aibridge/CAIMessage.h"
#include "aibridge/NavNode.h"

#include <cstdint>
#include <string>

class AppContext;

// The library's entry points as Bind finds them, and the context its InitAI returned.
struct AiEntries {
    using ReceiveMessageEntry = void* (*)(void* context, CAIMessage* message);
    using CloseAiEntry = void (*)(void* context, std::int32_t reserved);

    ReceiveMessageEntry receiveMessage = nullptr;
    CloseAiEntry closeAi = nullptr;
    void* context = nullptr;
};

class AiInterface {
public:
    AiInterface() = default;
    AiInterface(const AiInterface&) = delete;
    AiInterface& operator=(const AiInterface&) = delete;

    // Keeps the application whose world the callbacks read, then loads the library of that name
    // and starts it. Whether all of that succeeded: for now it never does.
    bool Bind(const std::string& library, AppContext& application);

    // The application given to Bind; null before.
    AppContext* Application() const { return application_; }

    // The entries in force; tests set recording ones.
    void SetEntries(const AiEntries& entries) { entries_ = entries; }
    const AiEntries& Entries() const { return entries_; }
    // Hands the message to the AI library's ReceiveMessage, which owns it from then on; without
    // that entry the message is destroyed here.
    void SendToAi(AiMessagePtr message);
    // Game thread: carries out the navigation-node deletions the AI library queued (none are
    // queued until the navigation callbacks exist), then sets done when given: the AI thread
    // waits for it.
    void FlushPending(AiSignal* done);
    // Calls the CloseAI entry with the context and 0 when it is bound, then clears the entry: the
    // AI library stops its thread.
    void CloseAi();

    // The nav mutex of every room's net (NavNode.h says who takes it when).
    NavMutex& NavLock() { return navMutex_; }

private:
    AppContext* application_ = nullptr;
    AiEntries entries_;
    NavMutex navMutex_;
};
