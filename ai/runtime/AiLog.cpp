/*
 * Turns messages and events into single text lines and appends them to a log file. A message
 * passes through Describe, which puts its type number before the text that Fields builds for that
 * type, and then through Line, which adds the time and the kind and writes the result. The other
 * entry points hand their text to Line directly, under a fixed kind. Until Open succeeds nothing
 * reaches a file, though Data still prints to stderr. mutex_ guards file_ while it is opened and
 * written.
 */
#include "ai/runtime/AiLog.h"

#include "core/TextFormat.h"

namespace {

// The cast is unchecked: T must be the message's real class or a base of it, which the switch on
// GetType() in Fields settles first.
template <class T> const T& As(const CAIMessage& message)
{
    return static_cast<const T&>(message);
}

// One decimal for each coordinate: (12, -3.46, 0) becomes "12.0 -3.5 0.0".
std::string Point(const Vertex3& point)
{
    return FormatText("%.1f %.1f %.1f", static_cast<double>(point.x), static_cast<double>(point.y),
                      static_cast<double>(point.z));
}

std::string Fields(const CAIMessage& message)
{
    switch (message.GetType()) {
    case PlayerVisibleMessage::Type: {
        const auto& m = As<PlayerVisibleMessage>(message);
        return FormatText("%d %d %d", m.visible ? 1 : 0, m.seenId, m.observerId);
    }
    case ArrivedMessage::Type: {
        const auto& m = As<ArrivedMessage>(message);
        return FormatText("%d ", m.characterId) + Point(m.position);
    }
    // These five types are read through their common base ObjectPairMessage, so one branch prints
    // both ids for all of them.
    case ShotAtMessage::Type:
    case SpottedMessage::Type:
    case BlockedMessage::Type:
    case TroopContactMessage::Type:
    case SightPairMessage::Type: {
        const auto& m = As<ObjectPairMessage>(message);
        return FormatText("%d %d", m.id, m.otherId);
    }
    case KilledMessage::Type: {
        const auto& m = As<KilledMessage>(message);
        return FormatText("%d %d", m.victimId, m.killerId);
    }
    case DamagedMessage::Type: {
        const auto& m = As<DamagedMessage>(message);
        return FormatText("%d %d %d", m.characterId, m.damage, m.sourceId);
    }
    case CreateMessage::Type: {
        const auto& m = As<CreateMessage>(message);
        // A creation message may carry no info; its type is then printed as 0, which keeps the
        // field count at three.
        return FormatText("%d %d %d", m.aiId, m.objectId, m.info ? m.info->GetType() : 0);
    }
    case MissionStartMessage::Type:
    case MissionEndMessage::Type:
        return std::string(As<NamedMessage>(message).Name());
    case TimeToggleMessage::Type:
        return As<TimeToggleMessage>(message).running ? "1" : "0";
    case BrokenMessage::Type:
        return FormatText("%d", As<BrokenMessage>(message).characterId);
    case StatusMessage::Type:
        return FormatText("%d", As<StatusMessage>(message).characterId);
    case TroopHitInfoMessage::Type:
        return FormatText("%d", As<TroopHitInfoMessage>(message).troopId);
    case VoiceMessage::Type: {
        const auto& m = As<VoiceMessage>(message);
        // Each word follows as word:annotation:value:kind. Speaker 7, sure, with the word "go",
        // annotation "verb", value 3 and kind 1 gives "7 sure go:verb:3:1".
        std::string text = FormatText("%d %s", m.speakerId, m.doubtful ? "doubtful" : "sure");
        for (const VoiceWord& word : m.words)
            text += " " + word.word + ":" + word.annotation + FormatText(":%d:%d", word.value, word.kind);
        return text;
    }
    case MoveCmdMessage::Type: {
        const auto& m = As<MoveCmdMessage>(message);
        return FormatText("%d ", m.npcId) + Point(m.target) + FormatText(" %d", m.gait);
    }
    case ShootCmdMessage::Type: {
        const auto& m = As<ShootCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.targetId);
    }
    case StanceCmdMessage::Type: {
        const auto& m = As<StanceCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.stance);
    }
    case FormationCmdMessage::Type: {
        const auto& m = As<FormationCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.formation);
    }
    case ObjectPokeMessage::Type: {
        const auto& m = As<ObjectPokeMessage>(message);
        return FormatText("%d ", m.npcId) + Point(m.point) + FormatText(" %d", m.value);
    }
    case RallyCmdMessage::Type: {
        const auto& m = As<RallyCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.ralliedId);
    }
    case RepairCmdMessage::Type: {
        const auto& m = As<RepairCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.goalStepId);
    }
    case GoalTaskCmdMessage::Type: {
        const auto& m = As<GoalTaskCmdMessage>(message);
        return FormatText("%d %d %d", m.npcId, m.goalId, m.taskCode);
    }
    case RequestCallbackMessage::Type:
        return FormatText("%d", As<RequestCallbackMessage>(message).callTime);
    case CallCmdMessage::Type: {
        const auto& m = As<CallCmdMessage>(message);
        return FormatText("%d %d %d", m.npcId, m.subCode, m.callerId);
    }
    case CreateCmdMessage::Type: {
        const auto& m = As<CreateCmdMessage>(message);
        return FormatText("%d %d ", m.npcId, m.placement.room) + Point(m.placement.Translation()) + " " + m.rosterName +
            FormatText(" %d %d %d %d", m.insertionFlags, m.team, m.squad, m.controlValue);
    }
    case TalkCmdMessage::Type: {
        const auto& m = As<TalkCmdMessage>(message);
        // Both texts may contain spaces, so a bar marks where the displayed one ends and the
        // spoken one begins.
        return m.displayText + "|" + m.spokenText;
    }
    case DefendCmdMessage::Type: {
        const auto& m = As<DefendCmdMessage>(message);
        return FormatText("%d %d", m.npcId, m.attackerId);
    }
    case ChangeTeamMessage::Type: {
        const auto& m = As<ChangeTeamMessage>(message);
        return FormatText("%d %d %d", m.npcId, m.team, m.squad);
    }
    default:
        // A type without a case has no fields, and Describe then prints its number alone.
        return {};
    }
}

} // namespace

// Closes the file without taking mutex_, so no other thread may still be logging by now.
AiLog::~AiLog()
{
    if (file_)
        std::fclose(file_);
}

void AiLog::Open(const std::string& path)
{
    const std::scoped_lock hold(mutex_);
    // The first file opened stays for the object's life, and later calls change nothing. After a
    // failed open file_ is still null, so another call can try again.
    if (file_ || path.empty())
        return;
    // Append mode keeps what earlier runs wrote.
    file_ = std::fopen(path.c_str(), "a");
    open_.store(file_ != nullptr, std::memory_order_release);
}

std::string AiLog::Describe(const CAIMessage& message)
{
    std::string text = FormatText("%d", message.GetType());
    const std::string fields = Fields(message);
    // The space is added only when fields follow, so a bare type number has no trailing blank.
    if (!fields.empty())
        text += " " + fields;
    return text;
}

void AiLog::Message(std::int32_t timeMs, std::string_view direction, const CAIMessage& message)
{
    // Tested before Describe runs, so a closed log costs no formatting.
    if (IsOpen())
        Line(timeMs, direction, Describe(message));
}

void AiLog::Say(std::int32_t timeMs, std::string_view trace)
{
    if (IsOpen())
        Line(timeMs, "say", trace);
}

void AiLog::Crash(std::int32_t timeMs, std::string_view text)
{
    if (IsOpen())
        Line(timeMs, "crash", text);
}

void AiLog::Note(std::int32_t timeMs, std::string_view text)
{
    if (IsOpen())
        Line(timeMs, "note", text);
}

void AiLog::Data(std::int32_t timeMs, std::string_view text)
{
    // Goes to stderr whether or not a log file is open. The text is written by length and not used
    // as a format, so a percent sign in it comes out unchanged.
    const std::string line = "NpcMind: " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (IsOpen())
        Line(timeMs, "data", text);
}

void AiLog::Task(std::int32_t timeMs, std::int32_t npc, std::int32_t task)
{
    if (IsOpen())
        Line(timeMs, "task", FormatText("%d %d", npc, task));
}

void AiLog::Line(std::int32_t timeMs, std::string_view kind, std::string_view text)
{
    // Put together before the lock is taken, to keep the locked part short. Task at 1500 ms for
    // NPC 4 and task 35 gives "1500 task 4 35".
    const std::string line = FormatText("%d ", timeMs) + std::string(kind) + " " + std::string(text) + "\n";
    const std::scoped_lock hold(mutex_);
    // The callers test IsOpen() without holding mutex_, so file_ is checked again under it.
    if (!file_)
        return;
    // The whole line goes out in one write under the lock, so lines from different threads don't
    // mix.
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed after each line, so the last lines before a crash of the process are already out of
    // its buffer.
    std::fflush(file_);
}
