#include "ai/runtime/MessageReceiver.h"

#include "ai/runtime/AIContext.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace {

// How long the game thread waits for the AI thread to reset at a mission end.
constexpr std::chrono::milliseconds MissionEndWait{20000};

} // namespace

void MessageReceiver::Init(AIContext& context)
{
    context_ = &context;
    context.pathSearches[1].Init(1, context);
    context.secondSearches[1].Init(1, context);
}

void MessageReceiver::Post(AiMessagePtr message)
{
    context_->queue.Push(std::move(message));
}

void MessageReceiver::Receive(AiMessagePtr message)
{
    if (!message)
        return;
    AIContext& context = *context_;
    const std::scoped_lock entry(context.EntryLock());
    handled = false;
    context.LogMessage("in", *message);
    switch (message->GetType()) {
    case TimeToggleMessage::Type:
        context.controller.SetEnabled(static_cast<const TimeToggleMessage&>(*message).running);
        break;
    case MissionEndMessage::Type:
        EndMission(std::move(message));
        break;
    default:
        Post(std::move(message));
        break;
    }
}

void MessageReceiver::EndMission(AiMessagePtr message)
{
    AIContext& context = *context_;
    if (!context.IsRunning()) {
        // No thread to take the message (ended after a crash or a stop, or never started).
        context.Reset();
        return;
    }
    context.queue.Clear();
    context.MissionReset().Reset();
    // A paused AI still takes the mission end.
    const bool wasEnabled = context.controller.enabled.load();
    context.controller.SetEnabled(true);
    // Ends a flush wait: the game may be clearing its world instead of flushing.
    context.missionEnding.store(true);
    context.queue.ClearAndPush(std::move(message));

    // The AI thread takes the entry lock for its reset: the wait holds no lock.
    std::recursive_mutex& entryLock = context.EntryLock();
    entryLock.unlock();
    const bool reset = context.MissionReset().WaitFor(MissionEndWait, [&context] { return context.HasEnded(); });
    entryLock.lock();
    if (!reset) {
        if (context.HasEnded())
            context.Reset();
        else
            context.RequestStop();
    }
    context.missionEnding.store(false);
    context.controller.SetEnabled(wasEnabled);
}
