#include "aibridge/AiOutbox.h"

#include "aibridge/AiInterface.h"
#include "world/WorldLock.h"

#include <utility>

AiOutbox::AiOutbox(AiInterface& binding, WorldLock& worldLock) : binding_(binding), worldLock_(worldLock)
{
    worldLock_.SetReleaseHook([this] {
        if (waiting_.load() != 0)
            Deliver();
    });
}

AiOutbox::~AiOutbox()
{
    worldLock_.SetReleaseHook(nullptr);
}

void AiOutbox::Send(AiMessagePtr message)
{
    if (!message)
        return;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        messages_.push_back(std::move(message));
        waiting_.store(messages_.size());
    }
    Deliver();
}

void AiOutbox::Deliver()
{
    if (worldLock_.HeldByThisThread())
        return;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (delivering_ || messages_.empty())
            return;
        delivering_ = true;
    }
    // One at a time, the lock let go for each hand-over; messages sent meanwhile (also from the
    // AI library's own call back) join the queue and go in turn.
    for (;;) {
        AiMessagePtr message;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (messages_.empty()) {
                delivering_ = false;
                return;
            }
            message = std::move(messages_.front());
            messages_.pop_front();
            waiting_.store(messages_.size());
        }
        binding_.SendToAi(std::move(message));
    }
}
