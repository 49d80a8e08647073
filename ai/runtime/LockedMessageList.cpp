/*
 * A first-in, first-out queue that drops null messages, so a null from PopFront can only mean
 * empty.
 */
#include "ai/runtime/LockedMessageList.h"

#include <utility>

void LockedMessageList::PushBack(AiMessagePtr message)
{
    if (message)
        messages_.push_back(std::move(message));
}

AiMessagePtr LockedMessageList::PopFront()
{
    if (messages_.empty())
        return nullptr;
    AiMessagePtr front = std::move(messages_.front());
    messages_.pop_front();
    return front;
}
