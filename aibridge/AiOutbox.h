#pragma once
// The game's messages to the AI library, in the order they were sent, never handed over by a
// thread that holds the world lock: the AI library may call back into the game, whose lookups take
// that lock, from its own thread while the caller waits on it. A message sent under the lock waits
// here until the lock is let go (the lock's release hook delivers); one sent without it goes at
// once, after those waiting. The hand-over itself runs under no lock of the game's.
#include "aibridge/CAIMessage.h"
#include "world/AiMessageSink.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

class AiInterface;
class WorldLock;

class AiOutbox final : public AiMessageSink {
public:
    // Makes itself the lock's release hook; both outlive the outbox, which unhooks itself.
    AiOutbox(AiInterface& binding, WorldLock& worldLock);
    // Messages still waiting are destroyed unsent.
    ~AiOutbox();
    AiOutbox(const AiOutbox&) = delete;
    AiOutbox& operator=(const AiOutbox&) = delete;

    // Any thread.
    void Send(AiMessagePtr message) override;
    // Hands over what waits, unless the calling thread holds the world lock or another thread is
    // handing over already (it takes these too).
    void Deliver();

    std::size_t Waiting() const { return waiting_.load(); }

private:
    AiInterface& binding_;
    WorldLock& worldLock_;
    std::mutex mutex_;
    std::deque<AiMessagePtr> messages_;
    bool delivering_ = false;
    std::atomic<std::size_t> waiting_{0};
};
