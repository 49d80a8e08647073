// Extends AIController.
// A training goal is a script: its tasks come from the mission file, each task's mode is its
// sequence number and its parameters say how it completes (arriving in a box, a number of trigger
// messages, a release of its wait key, a step notice from a teammate). The goal's rating rule
// moves the script on: a completed task drops to priority 0 and the one it names rises, so the
// post-step runs it next.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"

#include <limits>
#include <mutex>

namespace {

constexpr std::int32_t TrainingStillState = 7;
// Modes at or above this are no sequence number.
constexpr std::int32_t NoTrainingMode = 32767;

// A task waiting on its key rates 8, one free to run 9.
std::int32_t ReadyPriority(const TaskRecord& task)
{
    return task.GetParam(TaskSlot::WaitKey) != 0 ? 8 : 9;
}

// These tasks complete on arrival only when the whole group stands in the box.
bool IsGroupArrivalTask(std::int32_t code)
{
    switch (static_cast<NpcTask>(code)) {
    case NpcTask::Overwatch:
    case NpcTask::MoveRun:
    case NpcTask::MoveCrawl:
    case NpcTask::MoveCrouch:
        return true;
    default:
        return false;
    }
}

// The completion box: the corners in parameters 1-3 and 4-6, widened in z by the NPC's truncated
// half-height.
BBox TrainingBox(const NpcRecord& npc, const TaskRecord& task)
{
    const std::int64_t h = TruncToInt(npc.halfHeight);
    const auto at = [&](std::int32_t i) { return static_cast<std::int64_t>(task.GetParam(TaskSlot::Second + i)); };
    return BBox(Vertex3{static_cast<float>(at(0)), static_cast<float>(at(1)), static_cast<float>(at(2) - h)},
                Vertex3{static_cast<float>(at(3)), static_cast<float>(at(4)), static_cast<float>(at(5) + h)});
}

// The NPC's record for its current task; with TASKID 0, the goal's first rated record, else its
// record of the lowest sequence number.
TaskRecord* CurrentTrainingTask(const NpcRecord& npc)
{
    if (npc.task != 0)
        return npc.taskList.Find(npc.goal, npc.task);
    TaskRecord* lowest = nullptr;
    std::int32_t lowestMode = NoTrainingMode;
    for (const auto& [key, task] : npc.taskList.All()) {
        if (task->goalId != npc.goal)
            continue;
        if (task->priority != 0)
            return task.get();
        if (task->mode != 0 && task->mode < lowestMode) {
            lowest = task.get();
            lowestMode = task->mode;
        }
    }
    return lowest;
}

// Another active record of the NPC's team, goal and task.
bool IsTrainingMate(const NpcRecord& record, const NpcRecord& npc)
{
    return record.IsActive() && IsOther(record, npc) && record.teamId == npc.teamId && record.goal == npc.goal &&
        record.task == npc.task;
}

Vertex3 TrainingOrderValues(std::int32_t a, std::int32_t b, std::int32_t c)
{
    return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)};
}

} // namespace

void AIController::RateTraining(NpcRecord& npc, const CAIMessage* message)
{
    AIContext& context = *context_;
    std::recursive_mutex& lock = context.registry.WorldLock();
    if ((npc.flags & kFlagDisabled) != 0)
        return;
    TaskRecord* task = CurrentTrainingTask(npc);
    if (!task)
        return;
    const auto write = [&](auto change) {
        const std::scoped_lock world(lock);
        change();
    };
    if (task->priority == 0)
        write([&] { task->priority = ReadyPriority(*task); });
    if (!message)
        return;

    // Counts one trigger; true when that makes enough. A mission's count at the top stays there.
    const auto countTrigger = [&] {
        const std::int32_t count = task->GetParam(TaskSlot::TriggerCount);
        if (count < std::numeric_limits<std::int32_t>::max())
            write([&] { task->SetParam(TaskSlot::TriggerCount, count + 1); });
        return task->GetParam(TaskSlot::TriggerCount) >= task->GetParam(TaskSlot::TriggersNeeded);
    };
    bool complete = false;
    bool notify = false;
    const std::int32_t type = message->GetType();
    if (type == task->GetParam(TaskSlot::Trigger)) {
        if (type == CodeOf(NpcMessage::Arrived)) {
            Vertex3 position;
            {
                const std::scoped_lock world(lock);
                position = npc.position;
            }
            const BBox box = TrainingBox(npc, *task);
            complete =
                IsGroupArrivalTask(task->code) ? context.receiver.IsGroupInBox(npc, box) : box.Contains(position);
        } else {
            complete = countTrigger();
        }
        notify = true;
    } else if (type == CallCmdMessage::Type) {
        const auto& order = static_cast<const CallCmdMessage&>(*message);
        const std::int64_t first = TruncToInt(order.point.x);
        const std::int64_t second = TruncToInt(order.point.y);
        const std::int64_t third = TruncToInt(order.point.z);
        const std::int32_t key = task->GetParam(TaskSlot::WaitKey);
        const auto release = [&] {
            write([&] {
                task->priority = 9;
                task->SetParam(TaskSlot::WaitKey, 0);
            });
        };
        switch (order.subCode) {
        case CodeOf(OrderCode::ScriptCall):
            if (key == first) {
                RelayTrainingRelease(npc, *task);
                release();
            }
            return;
        case CodeOf(OrderCode::StepNotice): {
            std::int32_t moveState = 0;
            {
                const std::scoped_lock world(lock);
                moveState = npc.moveState;
            }
            if (task->GetParam(TaskSlot::Trigger) == first && (second == 0 || second == npc.goal) && key == 0 &&
                moveState == TrainingStillState) {
                const std::int32_t needed = task->GetParam(TaskSlot::TriggersNeeded);
                if (task->code == CodeOf(NpcTask::Order) && needed != 0 && third != 0) {
                    complete = needed == third;
                    if (complete)
                        write([&] { task->SetParam(TaskSlot::TriggersNeeded, 0); });
                } else {
                    complete = true;
                }
            }
            if (!complete && third != 0 && third == key)
                release();
            break;
        }
        case CodeOf(OrderCode::StepCount):
            if (task->GetParam(TaskSlot::Trigger) == first) {
                complete = countTrigger();
                notify = true;
            }
            break;
        default:
            return;
        }
    } else {
        return;
    }
    if (!complete)
        return;

    if (notify && task->GetParam(TaskSlot::Notify) != 0 && task->code != CodeOf(NpcTask::Order)) {
        if (const NpcRecord* other = context.registry.FindByObjectNumber(task->GetParam(TaskSlot::Notify))) {
            PostOrder(other->characterId, CodeOf(OrderCode::StepNotice), npc.characterId,
                      TrainingOrderValues(task->GetParam(TaskSlot::Trigger), 0, task->mode));
            NotifyTrainingStep(*other, *task);
        }
    }
    write([&] { task->priority = 0; });
    NotifyTrainingStep(npc, *task);
    const std::int32_t nextMode = task->GetParam(TaskSlot::NextMode);
    if (nextMode != 0) {
        for (const auto& [key, next] : npc.taskList.All()) {
            if (next->goalId != npc.goal || next->mode == task->mode || next->mode != nextMode)
                continue;
            TaskRecord& rising = *next;
            write([&] { rising.priority = ReadyPriority(rising); });
            break;
        }
        return;
    }
    if (const GoalRecord* goal = context.goals.Find(npc.goal); goal && goal->linkedGoal != 0)
        NextRoomOrAdvance(npc);
}

void AIController::RelayTrainingRelease(const NpcRecord& npc, const TaskRecord& record)
{
    const std::int32_t key = record.GetParam(TaskSlot::WaitKey);
    for (const auto& [id, entry] : context_->registry.Walk()) {
        if (!IsTrainingMate(*entry, npc))
            continue;
        const TaskRecord* own = entry->taskList.Find(entry->goal, entry->task);
        if (own && own->priority < 9 && own->GetParam(TaskSlot::WaitKey) == key)
            PostOrder(id, CodeOf(OrderCode::ScriptCall), npc.characterId, TrainingOrderValues(key, 0, 0));
    }
}

void AIController::NotifyTrainingStep(const NpcRecord& npc, const TaskRecord& record)
{
    const Vertex3 values = TrainingOrderValues(record.GetParam(TaskSlot::Trigger), npc.goal, record.mode);
    for (const auto& [id, entry] : context_->registry.Walk()) {
        if (IsTrainingMate(*entry, npc))
            PostOrder(id, CodeOf(OrderCode::StepNotice), npc.characterId, values);
    }
}
