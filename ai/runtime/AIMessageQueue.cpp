/*
 * Keeps messages in a deque guarded by mutex_ and copies its length into size_ after each change,
 * so the count can be read without locking. Push, ClearAndPush and WakeAll raise generation_ under
 * the lock and then signal changed_, which is what lets WaitForWork tell a real change from a
 * spurious wake-up. HeldWakes puts off only the signal of Push: the message itself is queued at
 * once.
 */
#include "ai/runtime/AIMessageQueue.h"

#include <utility>

namespace {

// Whether the waiting message q stands for the new message n.
bool Equivalent(const CAIMessage& n, const CAIMessage& q)
{
    switch (n.GetType()) {
    case ArrivedMessage::Type: {
        const auto& arrival = static_cast<const ArrivedMessage&>(n);
        if (q.GetType() == ArrivedMessage::Type)
            return static_cast<const ArrivedMessage&>(q).characterId == arrival.characterId;
        // An order waiting for the character covers its arrival, but not the other way round: a
        // new order is compared with waiting orders only.
        if (q.GetType() == CallCmdMessage::Type)
            return static_cast<const CallCmdMessage&>(q).npcId == arrival.characterId;
        return false;
    }
    case CallCmdMessage::Type: {
        if (q.GetType() != CallCmdMessage::Type)
            return false;
        const auto& order = static_cast<const CallCmdMessage&>(n);
        const auto& waiting = static_cast<const CallCmdMessage&>(q);
        // The order's point is not compared, so two orders that differ only there count as
        // equivalent.
        return waiting.subCode == order.subCode && waiting.callerId == order.callerId && waiting.npcId == order.npcId;
    }
    case BlockedMessage::Type:
        return q.GetType() == BlockedMessage::Type &&
            static_cast<const BlockedMessage&>(q).id == static_cast<const BlockedMessage&>(n).id;
    default:
        return false;
    }
}

} // namespace

AIMessageQueue::~AIMessageQueue()
{
    Clear();
}

void AIMessageQueue::Push(AiMessagePtr message)
{
    if (!message)
        return;
    {
        const std::scoped_lock hold(mutex_);
        messages_.push_back(std::move(message));
        size_.store(messages_.size(), std::memory_order_release);
        ++generation_;
    }
    // Only the holding thread can find its own id here, so wakeHeld_ needs no lock.
    if (wakeHolder_.load() == std::this_thread::get_id()) {
        wakeHeld_ = true;
        return;
    }
    changed_.notify_all();
}

AiMessagePtr AIMessageQueue::Pop()
{
    const std::scoped_lock hold(mutex_);
    if (messages_.empty())
        return nullptr;
    AiMessagePtr front = std::move(messages_.front());
    messages_.pop_front();
    size_.store(messages_.size(), std::memory_order_release);
    return front;
}

std::deque<AiMessagePtr> AIMessageQueue::TakeAll()
{
    // The caller must already hold mutex_, which is not recursive.
    std::deque<AiMessagePtr> taken;
    taken.swap(messages_);
    size_.store(0, std::memory_order_release);
    return taken;
}

void AIMessageQueue::Clear()
{
    // Declared outside the locked block, so the messages die after the lock is released.
    // generation_ stays as it is, since emptying the queue gives a waiter nothing to do.
    std::deque<AiMessagePtr> taken;
    {
        const std::scoped_lock hold(mutex_);
        taken = TakeAll();
    }
}

void AIMessageQueue::ClearAndPush(AiMessagePtr message)
{
    std::deque<AiMessagePtr> taken;
    {
        const std::scoped_lock hold(mutex_);
        taken = TakeAll();
        // A null message still empties the queue and wakes the waiter.
        if (message) {
            messages_.push_back(std::move(message));
            size_.store(messages_.size(), std::memory_order_release);
        }
        ++generation_;
    }
    changed_.notify_all();
}

bool AIMessageQueue::HasEquivalent(const CAIMessage& message) const
{
    if (IsEmpty())
        return false;
    const std::scoped_lock hold(mutex_);
    for (const AiMessagePtr& waiting : messages_) {
        if (Equivalent(message, *waiting))
            return true;
    }
    return false;
}

void AIMessageQueue::WaitForWork(const std::function<bool()>& ready)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Pushes made before this point don't count as a change, so ready() itself must report
    // messages already waiting.
    const std::uint64_t seen = generation_;
    changed_.wait(lock, [&] { return generation_ != seen || ready(); });
}

void AIMessageQueue::WakeAll()
{
    {
        const std::scoped_lock hold(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

AIMessageQueue::HeldWakes::HeldWakes(AIMessageQueue& queue) : queue_(queue)
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id none{};
    if (queue_.wakeHolder_.load() == self) {
        ++queue_.wakeHoldDepth_;
        holds_ = true;
    } else if (queue_.wakeHolder_.compare_exchange_strong(none, self)) {
        queue_.wakeHoldDepth_ = 1;
        holds_ = true;
    }
}

AIMessageQueue::HeldWakes::~HeldWakes()
{
    if (!holds_ || --queue_.wakeHoldDepth_ > 0)
        return;
    // Read and cleared before wakeHolder_ is given up, because the next holder may write wakeHeld_
    // straight away.
    const bool wake = std::exchange(queue_.wakeHeld_, false);
    queue_.wakeHolder_.store(std::thread::id{});
    if (wake)
        queue_.changed_.notify_all();
}
