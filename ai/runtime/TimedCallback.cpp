/*
 * Asks the game by message to run a function at callTime, moving the record's ownership along.
 */
#include "ai/runtime/TimedCallback.h"

#include <utility>

void AIContext::RequestCallbackAt(std::int32_t callTime, std::unique_ptr<AiCallbackRecord> record,
                                  AiCallbackFunction function)
{
    SendToGame(MakeAiMessage<RequestCallbackMessage>(GameClock(), callTime, std::move(record), function));
}
