#include "aibridge/AiInterface.h"

bool AiInterface::Bind(const std::string&, AppContext& application)
{
    application_ = &application;
    return false;
}

void AiInterface::CloseAi()
{
    const AiEntries::CloseAiEntry close = entries_.closeAi;
    entries_.closeAi = nullptr;
    if (close) {
        close(entries_.context, 0);
    }
}

void AiInterface::SendToAi(AiMessagePtr message)
{
    if (entries_.receiveMessage && message) {
        entries_.receiveMessage(entries_.context, message.release());
    }
}

void AiInterface::FlushPending(AiSignal* done)
{
    if (done) {
        done->Set();
    }
}
