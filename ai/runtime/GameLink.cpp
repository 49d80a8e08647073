#include "ai/runtime/AIContext.h"

std::int32_t AIContext::GameClock() const
{
    return callbacks_.gameClock(owner_);
}

void AIContext::SendToGame(AiMessagePtr message)
{
    if (!message)
        return;
    const std::int32_t now = GameClock();
    if (now > message->time)
        message->time = now + 10;
    LogMessage("out", *message);
    callbacks_.receiveMessage(owner_, message.release());
}
