#pragma once
// The commands the spoken-phrase parser makes from one phrase, handed whole to the voice-command
// handler, which takes them front to back. One thread uses a given list, so it takes no lock. It
// owns what it holds.
#include "aibridge/CAIMessage.h"

#include <cstddef>
#include <deque>

class LockedMessageList {
public:
    void PushBack(AiMessagePtr message);
    // The front message, removed; null when empty.
    AiMessagePtr PopFront();
    std::size_t Size() const { return messages_.size(); }

private:
    std::deque<AiMessagePtr> messages_;
};
