#include "ai/AIContext.h"

std::int32_t AIContext::GameClock() const
{
    return callbacks_.gameClock(owner_);
}

void AIContext::SendToGame(AiMessagePtr message)
{
    if (!message)
        return;
    // The clock may pass the sign boundary (and wrap): a time is past when it lies behind now by
    // the wrapped difference, and now + 10 wraps with it.
    const auto now = static_cast<std::uint32_t>(GameClock());
    const auto time = static_cast<std::uint32_t>(message->time);
    if (static_cast<std::int32_t>(time - now) < 0)
        message->time = static_cast<std::int32_t>(now + 10u);
    LogMessage("out", *message);
    callbacks_.receiveMessage(owner_, message.release());
}
