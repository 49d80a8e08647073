#include "ai/behaviour/AIController.h"

#include "ai/runtime/AIContext.h"

#include <chrono>

namespace {

// A flush wait looks at the stop and mission-end flags this often.
constexpr std::int32_t FlushSliceMs = 20;

} // namespace

// By type; a type without a row, or with no handler yet, is destroyed unhandled.
const AIController::Row AIController::DispatchTable[] = {
    {PlayerVisibleMessage::Type, nullptr},
    {2, &AIController::OnNothing},
    {3, nullptr},
    {4, nullptr},
    {5, &AIController::OnNothing},
    {ArrivedMessage::Type, nullptr},
    {BlockedMessage::Type, nullptr},
    {KilledMessage::Type, nullptr},
    {DamagedMessage::Type, nullptr},
    {CreateMessage::Type, nullptr},
    {DeleteNodesMessage::Type, &AIController::OnDeleteNodes},
    {MissionStartMessage::Type, nullptr},
    {MissionEndMessage::Type, &AIController::OnMissionEnd},
    {BrokenMessage::Type, nullptr},
    {StatusMessage::Type, nullptr},
    {RepairCmdMessage::Type, nullptr},
    {CallCmdMessage::Type, nullptr},
    {GoalTaskCmdMessage::Type, nullptr},
    {VoiceMessage::Type, nullptr},
};

void AIController::Init(AIContext& context)
{
    context_ = &context;
    pendingNpcs = 0;
    context.pathSearches[0].Init(0, context);
    context.secondSearches[0].Init(0, context);
    context.formations.Fill();
    context.vocabulary.Init(context);
    context.planner.Init(context);
}

bool AIController::Tick()
{
    AIMessageQueue& queue = context_->queue;
    if (queue.IsEmpty() || queue.Size() == 0 || !enabled.load())
        return false;
    AiMessagePtr message = queue.Pop();
    if (!message)
        return false;
    context_->LogMessage("run", *message);
    Dispatch(*message);
    return true;
}

void AIController::SetEnabled(bool value)
{
    enabled.store(value);
    if (context_)
        context_->queue.WakeAll();
}

void AIController::Dispatch(CAIMessage& message)
{
    const std::int32_t type = message.GetType();
    for (const Row& row : DispatchTable) {
        if (row.type == type) {
            if (row.handler)
                (this->*row.handler)(message);
            return;
        }
    }
}

void AIController::OnNothing(CAIMessage&)
{
}

void AIController::OnDeleteNodes(CAIMessage&)
{
    AIContext& context = *context_;
    AiSignal& flushed = context.FlushSignal();
    // A set left over from a request the AI gave up on must not release this one.
    flushed.Wait(0);
    context.SendToGame(MakeAiMessage<DeleteNodesCmdMessage>(context.GameClock() + 20, &flushed));
    while (!flushed.Wait(FlushSliceMs)) {
        if (context.StopRequested() || context.missionEnding.load())
            return;
    }
}

void AIController::OnMissionEnd(CAIMessage&)
{
    context_->Reset();
    context_->MissionReset().Set();
}
