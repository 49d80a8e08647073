#include "ai/behaviour/AIController.h"

void AIController::HandleOrder(const CallCmdMessage&)
{
}

std::int32_t AIController::CreateEscapeGoal(std::uint8_t)
{
    return 0;
}

void AIController::PostAdvanceOrder(std::int32_t)
{
}

void AIController::NextRoomOrAdvance(NpcRecord&)
{
}
