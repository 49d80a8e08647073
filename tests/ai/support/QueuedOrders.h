#pragma once
// The orders (141) waiting on the AI's queue, as (NPC id, sub-code), taken off it with the rest
// of the queue.
#include "ai/AIContext.h"

#include <cstdint>
#include <utility>
#include <vector>

inline std::vector<std::pair<std::int32_t, std::int32_t>> TakeQueuedOrders(AIContext& context)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> orders;
    while (!context.queue.IsEmpty()) {
        const AiMessagePtr message = context.queue.Pop();
        if (message->GetType() == CallCmdMessage::Type) {
            const auto& order = static_cast<const CallCmdMessage&>(*message);
            orders.emplace_back(order.npcId, order.subCode);
        }
    }
    return orders;
}
