#include "aibridge/CAIMessage.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The first capacity - 1 bytes of the text, zero-ended; what follows is cleared.
void CopyCut(char* buffer, std::size_t capacity, std::string_view text)
{
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    std::memset(buffer + length, 0, capacity - length);
}

} // namespace

CAIMessage::~CAIMessage() = default;

void AiMessageDeleter::operator()(CAIMessage* message) const
{
    if (message && message->GetType() != AiCrashMessage::Type)
        delete message;
}

NamedMessage::NamedMessage(std::int32_t timeMs, std::string_view text) : CAIMessage(timeMs)
{
    CopyCut(name, NameCapacity, text);
}

void AiCrashMessage::SetText(std::string_view message)
{
    CopyCut(text, TextCapacity, message);
}

void AiSignal::Set()
{
    // Notified under the lock: the waiter frees the signal as soon as its wait returns.
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
    changed_.notify_all();
}

bool AiSignal::Wait(std::int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}
