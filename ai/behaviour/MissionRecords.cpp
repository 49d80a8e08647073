// Extends AIController.
// The mission file's record sections: named locations, teams with their objectives, tasks, goals
// and patrol routes, and the NPCs, each NPC snapped to its room's net.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiTokens.h"
#include "ai/runtime/CannedResponses.h"
#include "ai/runtime/MissionFiles.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"
#include "core/IniFile.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The box round a point in which an existing node takes an NPC.
constexpr float SnapBox = 5.0f;
// The most numbers a goal's or task's list fills: targets, patrol points, rooms.
constexpr std::int32_t MaxTargets = 6;
// Five points of three coordinates fill parameter slots 0 to 14.
constexpr std::int32_t MaxPatrolPoints = 5;
// Eight rooms, starting at slot 7, also end at slot 14.
constexpr std::int32_t MaxGoalRooms = 8;
// The first parameter slot of a goal's rooms, and the slots of a task's values.
constexpr std::size_t GoalRoomSlot = 7;
// These slots overlap those of a goal's rooms. That works because a record is either a goal or a
// task, so the kind must be known before slots 7 to 14 are read.
constexpr std::size_t NotifySlot = 9;
constexpr std::size_t ActionSlot = 10;
constexpr std::size_t TriggerSlot = 11;
constexpr std::size_t CompletionSlot = 12;
constexpr std::size_t CountSlot = 13;
constexpr std::size_t HpcSlot = 14;
// Objective kinds.
constexpr std::uint8_t GoalKind = 4;
// A route is a record of its own beside its goal, since its points would overwrite the goal's
// area, targets and rooms.
constexpr std::uint8_t RouteKind = 7;
constexpr std::uint8_t TaskKind = 8;
// A task whose action parameter is a line of the mission's own.
constexpr std::int32_t OrderTask = static_cast<std::int32_t>(NpcTask::Order);
// What the mission reader gives every NPC not captured: weapon 1, its range unknown, 100.
constexpr std::int32_t FirstWeapon = 1;
constexpr std::int32_t WeaponThird = 100;

// The mission file being read, with the context its faults are reported to.
struct Mission {
    // All three members are references, so a Mission must not outlive the file, which LoadMission
    // releases once the teams are read. Each reading method builds its own on the stack.
    AIContext& context;
    const IniFile& file;
    const std::string& name;

    std::string Value(std::string_view section, std::string_view key) const
    {
        return ReadValue(context, file, name, section, key);
    }
    std::uint8_t Byte(std::string_view section, std::string_view key, std::int32_t fallback = 0) const
    {
        return ReadByte(context, file, name, section, key, fallback);
    }
};

// The key's list as count numbers (missing ones 0); none when the key is empty.
std::vector<std::int32_t> ReadInts(const Mission& mission, const std::string& section, std::string_view key,
                                   std::int32_t count)
{
    TokenList tokens;
    SplitTokens(mission.Value(section, key), tokens);
    // An empty result means the key is missing or empty, which callers must be able to tell from a
    // list of zeros. Any other result is padded to the count, and so callers index it after
    // checking only that it isn't empty.
    if (tokens.empty())
        return {};
    return TokensToInts(tokens, count);
}

// The list key's tokens.
TokenList ReadList(const Mission& mission, const std::string& section, std::string_view key)
{
    TokenList tokens;
    SplitTokens(mission.Value(section, key), tokens);
    return tokens;
}

// Copies the values into the parameters from the slot on.
void FillWords(MissionObjective& record, std::size_t first, const std::vector<std::int32_t>& values)
{
    // Numbers that would run past the last parameter are dropped, and an empty list changes
    // nothing, so a missing key leaves the slots as they were.
    for (std::size_t i = 0; i < values.size() && first + i < record.parameters.size(); ++i)
        record.parameters[first + i] = values[i];
}

// "AREA" into slots 0-5, and the first n (clamped to 0..6) "TARGETIDS" over them.
void ReadAreaAndTargets(MissionObjective& record, const Mission& mission, const std::string& section, bool area)
{
    // Goals pass false because ReadGoal has already filled in the area itself; tasks pass true.
    if (area)
        FillWords(record, 0, ReadInts(mission, section, "AREA", 6));
    // The targets share slots with the area and win where they overlap: with TARGETS=2, slots 0
    // and 1 hold target ids while 2 to 5 still hold area numbers. A negative count reads as 0, and
    // 9 as 6.
    const std::int32_t targets = std::clamp(mission.file.GetInt(section, "TARGETS", 0), 0, MaxTargets);
    if (targets != 0)
        FillWords(record, 0, ReadInts(mission, section, "TARGETIDS", targets));
}

// The seconds of an arrival delay in milliseconds, held in the int32 range.
std::int32_t DelayMs(std::int32_t seconds)
{
    // Multiplied in 64 bits, since 3000000 seconds is 3000000000 ms, above the int32 maximum of
    // 2147483647; the clamp then holds it at that maximum.
    const std::int64_t ms = std::int64_t{seconds} * 1000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Moves the point onto the room's net in up to three tries: an existing node close by, a temporary
// node at the point itself, then one at the nearest height the second try reported. The point is
// written only on success, so after false it still holds the caller's value.
bool SnapToNavNet(AIContext& context, std::int32_t room, Vertex3& point)
{
    // The game may build the room's net again (the level started anew) between a node's finding
    // and its reading: the net's lock is held over both.
    const std::unique_lock<NavMutex> hold = context.LockNav(room);
    if (NavNode* node = context.NodeForPosition(point, room, SnapBox, SnapBox)) {
        point = node->position;
        return true;
    }
    // Declared after the lock, so it is destroyed first and the net is still held while the
    // temporary node goes away.
    TempNode temp(context, room);
    // Zeroed because a first entry of 0 is taken below to mean that no height was found, which
    // rules out the third try.
    float heights[kNavHeightBufferFloats] = {};
    NavNode* node = temp.Place(point, false, heights);
    if (!node && heights[0] != 0.0f) {
        // The height is put into a copy, so a failed last try doesn't alter the caller's point.
        Vertex3 lowered = point;
        PickNearestHeight(heights, lowered);
        node = temp.Place(lowered, true, nullptr);
    }
    if (!node)
        return false;
    // The position has to be copied out here, while the temporary node still exists.
    point = node->position;
    return true;
}

// The list holds section names, and each one gives a location. Missing coordinates or a missing
// area leave that member at its default; the location is still added.
void AIController::ReadLocations(const IniFile& file, std::string_view list)
{
    const Mission mission{*context_, file, missionName};
    TokenList sections;
    SplitTokens(list, sections);
    for (const std::string& section : sections) {
        auto location = std::make_unique<NamedLocation>();
        location->name = file.GetString(section, "NAME");
        location->room = file.GetInt(section, "ROOM", 0);
        if (const auto at = ReadInts(mission, section, "LOCATION", 3); !at.empty())
            location->position =
                Vertex3{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
        // Six numbers make two corners of the box, the first three and the last three.
        if (const auto c = ReadInts(mission, section, "AREA", 6); !c.empty()) {
            const auto f = [](std::int32_t v) { return static_cast<float>(v); };
            location->area = BBox(Vertex3{f(c[0]), f(c[1]), f(c[2])}, Vertex3{f(c[3]), f(c[4]), f(c[5])});
        }
        context_->locations.Append(std::move(location));
    }
}

// The team id is read once here and handed down, so objectives and their tasks take it from the
// team, not from their own sections.
void AIController::ReadObjectiveTeam(const std::string& section, const IniFile& file)
{
    const Mission mission{*context_, file, missionName};
    const std::uint8_t team = mission.Byte(section, "TEAMID");
    for (const std::string& objective : ReadList(mission, section, "MISSIONOBJECTIVES"))
        ReadObjective(team, objective, file);
}

void AIController::ReadObjective(std::uint8_t team, const std::string& section, const IniFile& file)
{
    const Mission mission{*context_, file, missionName};
    auto record = std::make_unique<MissionObjective>();
    record->objectiveId = mission.Byte(section, "OBJECTIVEID");
    record->team = team;
    record->kind = GoalKind;
    record->code = file.GetInt(section, "TYPE", 0);
    record->goalId = file.GetInt(section, "GOALID", 0);
    record->linkedTo = file.GetInt(section, "LINKEDTO", 0);
    // Taken before the move, because the record is still needed for the planner and the tasks. The
    // object stays at its address; only its ownership passes to the list.
    const MissionObjective& objective = *record;
    context_->objectives.Append(std::move(record));
    // The goal is added before its tasks are read, and the linked tasks are added only after the
    // loop, when all the tasks listed for this objective are in the list.
    context_->planner.AddObjectiveGoal(objective);
    for (const std::string& task : ReadList(mission, section, "TASKS"))
        ReadObjectiveTask(team, objective.goalId, task, file);
    context_->planner.AddLinkedTasks(objective.goalId);
}

// Stores one task of an objective as a record of its own. The goal id comes from the objective,
// not from the task's section, and ties the two together.
void AIController::ReadObjectiveTask(std::uint8_t team, std::int32_t goalId, const std::string& section,
                                     const IniFile& file)
{
    AIContext& context = *context_;
    const Mission mission{context, file, missionName};
    auto record = std::make_unique<MissionObjective>();
    record->objectiveId = mission.Byte(section, "OBJECTIVEID");
    record->team = team;
    record->kind = TaskKind;
    auto& slots = record->parameters;
    slots[HpcSlot] = file.GetInt(section, "HPC", 0);
    slots[NotifySlot] = file.GetInt(section, "NOTIFY", 0);
    // The action word decides what the action slot means: for an order, the number of a text line
    // added here; for any other task, the code of a second word from the same keyword table.
    record->code = context.Keywords(KeywordTableId::TaskKeywords).FindKey(file.GetString(section, "ACTION"));
    if (record->code == OrderTask) {
        // The order's message becomes a line of the mission's own, with its sound.
        const std::int32_t line = AddTextResponse(context, file.GetString(section, "MESSAGE"));
        slots[ActionSlot] = line;
        // A sound is attached to its line by number, so without a line there is nothing to attach
        // it to and the sound file is ignored.
        if (std::string sound = file.GetString(section, "SOUNDFILE"); line != 0 && !sound.empty())
            AddSoundResponse(context, line, std::move(sound));
    } else {
        slots[ActionSlot] =
            context.Keywords(KeywordTableId::TaskKeywords).FindKey(file.GetString(section, "ACTIONPARAM"));
    }
    slots[TriggerSlot] = file.GetInt(section, "TASKTRIGGER", 0);
    const std::string completion = file.GetString(section, "COMPLETION");
    // Command words are tried first, so a word found in both tables takes the command's code. If
    // neither table knows it, the slot stays 0.
    std::int32_t done = context.Keywords(KeywordTableId::CommandKeywords).FindKey(completion);
    if (done == 0)
        done = context.Keywords(KeywordTableId::MessageKeywords).FindKey(completion);
    slots[CompletionSlot] = done;
    slots[CountSlot] = file.GetInt(section, "COUNT", 1);
    record->linkedTo = file.GetInt(section, "LINKEDTO", 0);
    record->room = file.GetInt(section, "ROOM", 0);
    record->goalId = goalId;
    ReadAreaAndTargets(*record, mission, section, true);
    context.objectives.Append(std::move(record));
}

// The goals of all three lists are stored alike; the records don't keep which list named them.
void AIController::ReadGoalTeam(const std::string& section, const IniFile& file)
{
    const std::uint8_t team = ReadByte(*context_, file, missionName, section, "TEAMID", 0);
    for (const char* list : {"MISSIONOBJECTIVES", "STARTAREAS", "ENTERAREAS"})
        ReadGoalList(section, team, list, file);
}

void AIController::ReadGoalList(const std::string& section, std::uint8_t team, std::string_view listKey,
                                const IniFile& file)
{
    for (const std::string& goal : ReadList(Mission{*context_, file, missionName}, section, listKey))
        ReadGoal(team, goal, file);
}

// Stores a goal and, when it has patrol points, a second record with the route. A goal that names
// a new team and squad ends early, with neither targets nor a route.
void AIController::ReadGoal(std::uint8_t team, const std::string& section, const IniFile& file)
{
    AIContext& context = *context_;
    const Mission mission{context, file, missionName};
    const std::uint8_t type = mission.Byte(section, "TYPE");
    const std::uint8_t objectiveId = mission.Byte(section, "OBJECTIVEID");
    auto owned = std::make_unique<MissionObjective>();
    // The record joins the list before most of its fields are read; the lines below go on filling
    // it through this reference.
    MissionObjective& goal = *owned;
    goal.objectiveId = objectiveId;
    goal.team = team;
    goal.kind = GoalKind;
    goal.code = type;
    context.objectives.Append(std::move(owned));

    if (const auto rooms = ReadInts(mission, section, "ROOM", MaxGoalRooms); !rooms.empty()) {
        FillWords(goal, GoalRoomSlot, rooms);
        // The first room is kept twice, in its slot and as the goal's own room, which the route
        // copies later.
        goal.room = rooms.front();
    }
    goal.rank = file.GetInt(section, "PRIORITY", 0);
    goal.linkedTo = file.GetInt(section, "LINKEDTO", 0);
    goal.goalId = file.GetInt(section, "GOALID", 0);
    FillWords(goal, 0, ReadInts(mission, section, "AREA", 6));
    const std::int32_t newTeam = file.GetInt(section, "NEWTEAM", 0);
    const std::int32_t newSquad = file.GetInt(section, "NEWSQUAD", 0);
    // Both numbers must be given for this to apply. They replace the first two area numbers in
    // slots 0 and 1; slots 2 to 5 keep theirs.
    if (newTeam != 0 && newSquad != 0) {
        goal.parameters[0] = newTeam;
        goal.parameters[1] = newSquad;
        return;
    }
    ReadAreaAndTargets(goal, mission, section, false);
    const std::int32_t points = std::clamp(file.GetInt(section, "PATROLPTS", 0), 0, MaxPatrolPoints);
    if (points == 0)
        return;
    auto route = std::make_unique<MissionObjective>();
    route->objectiveId = objectiveId;
    route->team = team;
    route->kind = RouteKind;
    route->code = type;
    // The route carries the objective id here, whereas the goal record's own field comes from
    // GOALID.
    route->goalId = objectiveId;
    route->room = goal.room;
    // Two points read six numbers into slots 0 to 5; a list that is too short is filled up with
    // zeros.
    FillWords(*route, 0, ReadInts(mission, section, "ROUTE", points * 3));
    context.objectives.Append(std::move(route));
}

void AIController::ReadTeamNpcs(const std::string& section, const std::string& teamKey, std::int32_t& nextId,
                                const IniFile& file)
{
    const Mission mission{*context_, file, missionName};
    TokenList npcs = ReadList(mission, section, "STARTNPCS");
    // Split into the same list, so the reinforcements follow the starting NPCs and take the later
    // ids.
    SplitTokens(mission.Value(section, "REINFORCEMENTS"), npcs);
    for (const std::string& npc : npcs) {
        ReadNpc(teamKey, nextId, npc, file);
        // Ids wrap as the signed counter they are; each NPC listed uses one up.
        nextId = static_cast<std::int32_t>(static_cast<std::uint32_t>(nextId) + 1u);
    }
}

// Builds one NPC from its section and hands it to the registry. The position is settled first, so
// an NPC that can't be placed returns before any record is made.
void AIController::ReadNpc(const std::string& teamKey, std::int32_t id, const std::string& section, const IniFile& file)
{
    AIContext& context = *context_;
    const Mission mission{context, file, missionName};
    const std::int32_t room = file.GetInt(section, "ROOM", 0);
    Vertex3 position{0.0f, 0.0f, 0.0f};
    // Without a LOCATION the NPC isn't snapped to a net or rejected; it is registered at the
    // origin of its room value.
    if (const auto at = ReadInts(mission, section, "LOCATION", 3); !at.empty()) {
        position = Vertex3{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
        // An NPC whose place is on no net is left out; its id stays used.
        if (!SnapToNavNet(context, room, position)) {
            context.ReportDataFault(FormatText("%s [%s] LOCATION=%d,%d,%d is on no navigation net of ROOM %d: the "
                                               "NPC is left out",
                                               missionName.c_str(), section.c_str(), at[0], at[1], at[2], room));
            return;
        }
    }
    auto npc = std::make_unique<NpcRecord>();
    npc->characterId = id;
    npc->sectionName = section;
    npc->objectName = file.GetString(section, "KIVOBJECT");
    npc->room = room;
    npc->startRoom = room;
    npc->position = position;
    const auto byte = [&](std::string_view key, std::int32_t fallback = 0) {
        return mission.Byte(section, key, fallback);
    };
    npc->control = byte("CONTROL");
    npc->objectNumber = file.GetInt(section, "TARGETID", 0);
    npc->seed = static_cast<std::uint16_t>(file.GetInt(section, "SEED", 0));
    // Tested after the cut to 16 bits, so a SEED of 65536 also becomes 0 and takes the clock. NPCs
    // read at the same clock value then share a seed.
    if (npc->seed == 0)
        npc->seed = static_cast<std::uint16_t>(static_cast<std::uint32_t>(context.GameClock()) % 65535u);
    npc->callsign = file.GetString(section, "CALLSIGN");
    npc->nickname = file.GetString(section, "NICKNAME");
    npc->soundNickname = file.GetString(section, "SOUNDNICK");
    npc->rank = file.GetString(section, "RANK");
    npc->classId = byte("CLASSID");
    npc->teamId = byte("TEAMID");
    // The name is the team's key in the mission section, while the team id above comes from the
    // NPC's own section and isn't compared with the team's.
    npc->teamName = teamKey;
    npc->squadId = byte("SQUADID");
    npc->squadName = file.GetString(section, "SQUADNAME");
    npc->fireTeamId = byte("FIRETEAMID");
    npc->goal = file.GetInt(section, "GOALID", 0);
    npc->task = file.GetInt(section, "TASKID", 0);
    npc->leadership = byte("LEADERSHIP");
    npc->observation = byte("OBSERVATION", 80);
    npc->health = byte("HEALTH", 99);
    // Any delay other than 0 marks the NPC as not in the game yet, and LoadMission passes over
    // such NPCs when it hands out the escort goal.
    npc->wakeTime = DelayMs(file.GetInt(section, "ETA", 0));
    if (npc->wakeTime != 0)
        npc->flags |= kFlagNotInGame;
    // A captured NPC gets no weapon entry, and its current weapon stays at the record's default.
    if (file.GetInt(section, "CAPTURED", 0) != 0)
        npc->flags |= kFlagCaptured;
    else {
        // Its one weapon, current, whose range the placement's snapshot gives.
        npc->weapons.push_back(WeaponEntry{FirstWeapon, npc->rangeValue, WeaponThird});
        npc->currentWeapon = FirstWeapon;
    }
    // A record refused (its id taken by a record of an earlier load) is freed here.
    context.registry.Insert(std::move(npc));
}
