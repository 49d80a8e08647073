#pragma once
// Where the world's messages to the AI library go: the game's outbox, or what a test keeps. The
// sink owns each message from the call on.
#include "aibridge/CAIMessage.h"

class AiMessageSink {
public:
    virtual void Send(AiMessagePtr message) = 0;

protected:
    AiMessageSink() = default;
    ~AiMessageSink() = default;
    AiMessageSink(const AiMessageSink&) = default;
    AiMessageSink& operator=(const AiMessageSink&) = default;
};
