#pragma once
// The functions the game runs on its thread at a time the AI asked for (RequestCallbackAt): each
// is one instance of CallbackThunk over a body of its own. A thunk does nothing once the AI is
// stopping; otherwise it runs its body holding the AI entry lock. The record is freed on every
// way out, and an exception of the body goes on to the game thread's own top-level catch.
#include "ai/AIContext.h"
#include "aibridge/CAIMessage.h"

#include <cstdint>
#include <memory>
#include <mutex>

// A body: the context, the record's values and the due time.
using CallbackBody = void (*)(AIContext& context, const AiCallbackRecord& record, std::int32_t callTime);

template <CallbackBody Body> void CallbackThunk(std::unique_ptr<AiCallbackRecord> record, std::int32_t callTime)
{
    if (!record || !record->context)
        return;
    AIContext& context = *static_cast<AIContext*>(record->context);
    if (context.StopRequested())
        return;
    // What the body queues wakes the AI thread once the entry lock is let go.
    const AIMessageQueue::HeldWakes held(context.queue);
    const std::scoped_lock entry(context.EntryLock());
    Body(context, *record, callTime);
}

// The record of a timed call for the context with the job's values.
inline std::unique_ptr<AiCallbackRecord> JobRecord(AIContext& context, std::int32_t first, std::int32_t second = 0,
                                                   std::uint32_t generation = 0)
{
    auto record = std::make_unique<AiCallbackRecord>();
    record->context = &context;
    record->first = first;
    record->second = second;
    record->generation = generation;
    return record;
}
