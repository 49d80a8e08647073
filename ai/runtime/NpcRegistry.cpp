#include "ai/runtime/NpcRegistry.h"

void NpcRegistry::Clear()
{
    const std::scoped_lock hold(worldLock_);
    count_ = 0;
}

std::size_t NpcRegistry::Size() const
{
    const std::scoped_lock hold(worldLock_);
    return count_;
}
