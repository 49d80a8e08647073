#pragma once
// A function of the AI library run on the game thread at the time it asked for, with the record it
// gave. Once called, the record belongs to the callee; an event freed without a call (a flushed
// queue, or no function) frees the record itself.
#include "aibridge/CAIMessage.h"
#include "core/Event.h"
#include "objects/GameWorld.h"

#include <memory>
#include <utility>

class TimedCallbackEvent final : public Event {
public:
    // With a world, the function is called only while the world's AI library is open.
    TimedCallbackEvent(AiCallbackFunction function, std::unique_ptr<AiCallbackRecord> record,
                       const GameWorld* world = nullptr)
        : function_(function), record_(std::move(record)), world_(world)
    {
    }

    void Execute() override;

    // Null once the callee took it.
    const AiCallbackRecord* Record() const { return record_.get(); }

private:
    AiCallbackFunction function_;
    std::unique_ptr<AiCallbackRecord> record_;
    const GameWorld* world_;
};
