#include "ai/runtime/MessageReceiver.h"

bool MessageReceiver::TryShootAt(NpcRecord&, const NpcRecord&)
{
    return false;
}

std::int32_t MessageReceiver::ReactShoot(NpcRecord*, const CAIMessage*)
{
    return 0;
}
