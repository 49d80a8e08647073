// The AI library's three entries, found by name by the game. Nothing is thrown out of them.
#include "ai/AIContext.h"
#include "aibridge/AiCallbacks.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#define NPCMIND_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

// How long CloseAI gives the AI thread to end.
constexpr std::chrono::milliseconds CloseWait{10000};

} // namespace

// The context with its thread running; null for a null table, fewer than 12 callbacks, or any
// error while it is built. KIV_AI_LOG, when set, names the traffic log.
NPCMIND_ENTRY AIContext* InitAI(void* owner, const AiCallbackTable* table, std::int32_t entryCount,
                                std::int32_t) noexcept
{
    if (!table || entryCount < AiCallbackCount)
        return nullptr;
    try {
        const char* path = std::getenv("KIV_AI_LOG");
        std::unique_ptr<AIContext> context = AIContext::Create(owner, *table, path ? path : "");
        context->Start();
        return context.release();
    } catch (...) {
        return nullptr;
    }
}

// Stops the thread and frees the context. A thread that has not ended within the wait keeps its
// context alive rather than have it freed under it.
NPCMIND_ENTRY void CloseAI(AIContext* context, std::int32_t) noexcept
{
    if (!context)
        return;
    try {
        if (context->Stop(CloseWait))
            delete context;
    } catch (...) {
        // Nothing more can be done for a context that cannot be stopped.
    }
}

// The message belongs to the library from the call on; without a context it is freed here.
NPCMIND_ENTRY long ReceiveMessage(AIContext* context, CAIMessage* message) noexcept
{
    AiMessagePtr owned(message);
    if (!context)
        return 0;
    try {
        context->receiver.Receive(std::move(owned));
    } catch (...) {
        // The message went with the error; the game goes on.
    }
    return 0;
}
