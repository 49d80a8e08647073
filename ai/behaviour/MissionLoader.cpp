// Extends AIController.
// The mission start: "AI.ini", the mission file's top-level sections and the order of the load.
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiTokens.h"
#include "ai/runtime/MissionFiles.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <exception>
#include <memory>
#include <mutex>

namespace {

// Team types: 14 reads objectives; 0 names no team.
constexpr std::int32_t ObjectiveTeam = 14;
// The default escort's rank and objective kind.
constexpr std::int32_t EscortRank = 10000;
constexpr std::uint8_t EscortKind = 2;

} // namespace

// Keeps what lies between the last path separator and the last dot, so "C:\missions\m1.ini" gives
// "m1". A name without a dot gives an empty string, not the name itself.
std::string CutExtension(std::string_view name)
{
    // The separators are tried in this order and the first kind found ends the search, so a colon
    // counts only in a name with no slash of either sort.
    for (const char separator : {'\\', '/', ':'}) {
        if (const std::size_t at = name.rfind(separator); at != std::string_view::npos) {
            name.remove_prefix(at + 1);
            break;
        }
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(name.substr(0, dot));
}

namespace {

// "file [section] key" as the reports name a key.
std::string KeyName(std::string_view fileName, std::string_view section, std::string_view key)
{
    return std::string(fileName) + " [" + std::string(section) + "] " + std::string(key);
}

} // namespace

// Returns the value as the reader gives it, cut or not; a cut is only reported. The whole value is
// looked up a second time only when the first read fills the limit, so ordinary keys cost one
// read, and a value exactly at the limit passes without a report. The report quotes the last list
// item kept, or the whole value when it has no comma.
std::string ReadValue(AIContext& context, const IniFile& file, std::string_view fileName, std::string_view section,
                      std::string_view key)
{
    std::string value = file.GetString(section, key);
    if (value.size() < IniFile::ValueLimit)
        return value;
    if (const auto whole = file.FindString(section, key); whole && whole->size() > IniFile::ValueLimit)
        context.ReportDataFault(KeyName(fileName, section, key) +
                                FormatText(": the value is %zu characters long, more than the %zu read; it is cut "
                                           "after \"",
                                           whole->size(), IniFile::ValueLimit) +
                                value.substr(value.rfind(',') + 1) + "\"");
    return value;
}

// An out-of-range number is reported but still used: 300 is kept as 44 and -1 as 255. The fallback
// goes through the same narrowing.
std::uint8_t ReadByte(AIContext& context, const IniFile& file, std::string_view fileName, std::string_view section,
                      std::string_view key, std::int32_t fallback)
{
    const std::int32_t value = file.GetInt(section, key, fallback);
    const auto kept = static_cast<std::uint8_t>(value);
    if (kept != value)
        context.ReportDataFault(KeyName(fileName, section, key) +
                                FormatText("=%d is outside 0..255: only its low byte is kept, %d", value, kept));
    return kept;
}

// Only these five spellings count; "1", "yes" or an empty value read as false.
bool IsTrueWord(std::string_view value)
{
    return value == "T" || value == "t" || value == "true" || value == "True" || value == "TRUE";
}

// The file is opened and parsed before any setting is touched, so an exception from either leaves
// the thresholds as they were and goes on to the caller. The section checks at the end only
// report; the fallbacks are already in place by then.
void AIController::ReadSettings()
{
    // The AI reads its own files from disk only; a missing one says so by its name.
    InputFileStream stream("AI.ini");
    const IniFile file(stream, "");
    berserkThreshold = file.GetInt("Morale", "BERSERKTHRESHHOLD", 5);
    panicThreshold = file.GetInt("Morale", "PANICTHRESHHOLD", 85);
    // Once off, overwatch stays off for the library's life.
    if (file.GetInt("General", "ALLOWOVERWATCH", 1) == 0)
        context_->receiver.allowOverwatch = false;
    if (!file.HasSection("Morale"))
        context_->ReportDataFault("AI.ini has no [Morale] section: BERSERKTHRESHHOLD 5 and PANICTHRESHHOLD 85");
    if (!file.HasSection("General"))
        context_->ReportDataFault("AI.ini has no [General] section: ALLOWOVERWATCH stays as it was");
}

// Reads everything from the file first, then plans goals, spawns the NPCs and last sets up the
// default escort. Each stage uses the records of the one before, so the order matters: the planner
// needs the teams' objectives, and the escort needs a spawned player.
void AIController::LoadMission()
{
    AIContext& context = *context_;
    std::unique_ptr<IniFile> loaded;
    try {
        InputFileStream stream(missionName);
        loaded = std::make_unique<IniFile>(stream, "");
    } catch (const std::exception&) {
        throw KivError(FormatText("Couldn't load AI file '%s'.", missionName.c_str()));
    }
    const IniFile& file = *loaded;

    // The switch is only ever turned on here; a mission that doesn't ask for acknowledgements
    // leaves the earlier setting.
    if (IsTrueWord(file.GetString("Speech", "ACKNOWLEDGEMENTS", "F")))
        acknowledgements = true;
    // The value names another section of the same file, the one in which ReadTeam looks up each
    // team key.
    const std::string mission = file.GetString("CurrentMission", "THISMISSION");
    if (mission.empty()) {
        context.ReportDataFault(missionName +
                                " [CurrentMission] THISMISSION is empty or missing: no team and no NPC "
                                "is read");
        return;
    }
    // A seed in the file makes the random sequence repeatable; its low 16 bits are used. Without
    // one the game clock gives 0 to 65534: a clock of 70000 gives 4465.
    if (const std::int32_t seed = file.GetInt("CurrentMission", "SEED", 0); seed != 0)
        context.RandomState() = static_cast<std::uint16_t>(seed);
    else
        context.RandomState() = static_cast<std::uint16_t>(static_cast<std::uint32_t>(context.GameClock()) % 65535u);
    // Read now although it is used only after the spawn, because the file is released before then.
    const bool defaultCoverMe = IsTrueWord(file.GetString("CurrentMission", "DEFAULTCOVERME", "F"));
    context.receiver.outsideRoom = file.GetInt("CurrentMission", "OUTSIDEROOM", 0);
    if (const std::string locations = ReadValue(context, file, missionName, "CurrentMission", "LOCATIONS");
        !locations.empty())
        ReadLocations(file, locations);

    // One counter runs through all the teams, passed by reference, so the ids go on from one team
    // to the next.
    std::int32_t nextId = FirstMissionNpcId;
    std::int32_t lastType = 0;
    TokenList teams;
    SplitTokens(ReadValue(context, file, missionName, "CurrentMission", "TEAMS"), teams);
    // Each team overwrites the type, so the last one listed decides about the planning below:
    // types 14 then 3 leave 3, while a last key with no section leaves 0.
    for (const std::string& key : teams)
        lastType = ReadTeam(mission, key, file, nextId);
    teams.clear();
    // The reference "file" dangles from here on; nothing below may read it.
    loaded.reset();

    const bool goalTeams = lastType != 0 && lastType != ObjectiveTeam;
    if (goalTeams) {
        GoalPlanner& planner = context.planner;
        planner.ApplyObjectiveGoals();
        planner.AssignTeamGoals();
        planner.AssignLinkedGoals();
        planner.PrepareGoals();
        planner.RankTeamGoals(50);
        planner.RankTeamGoals(100);
    }
    if (context.registry.Size() == 0)
        return;
    const bool playerSpawned = SpawnMissionNpcs();
    if (!defaultCoverMe || !goalTeams || !playerSpawned)
        return;

    // The default escort: the player's squad mates follow the player's character.
    const NpcRecord* player = context.registry.FirstActive();
    if (!player)
        return;
    // The objective stays a local until the planner has made a goal from it. If that gives 0, the
    // return frees it and the NPCs keep their goals.
    auto escort = std::make_unique<MissionObjective>();
    escort->team = player->teamId;
    escort->kind = EscortKind;
    escort->code = static_cast<std::int32_t>(NpcGoal::Escort);
    escort->rank = EscortRank;
    escort->parameters[0] = player->objectNumber;
    const std::int32_t goal = context.planner.CreateEscortGoal(*escort);
    if (goal == 0)
        return;
    context.objectives.Append(std::move(escort));
    // Only NPCs in the game, in the player's team and squad and with a nonzero control value, take
    // the escort goal.
    for (const auto& [id, npc] : context.registry.Walk()) {
        if (npc->control == 0 || (npc->flags & kFlagNotInGame) != 0 || npc->teamId != player->teamId ||
            npc->squadId != player->squadId)
            continue;
        // Taken anew for each NPC, so that goal, prior goal and task change together for anyone
        // reading under the lock. The prior goal must be saved before the goal is overwritten.
        const std::scoped_lock world(context.registry.WorldLock());
        npc->priorGoal = npc->goal;
        npc->goal = goal;
        npc->task = 0;
    }
}

// The key leads to the team's section and later becomes the team name of its NPCs. A key without a
// value gives 0 and uses up no ids. Any type but 14, a missing one included, is read as a goal
// team; the NPCs are read either way.
std::int32_t AIController::ReadTeam(const std::string& missionSection, const std::string& key, const IniFile& file,
                                    std::int32_t& nextId)
{
    const std::string section = file.GetString(missionSection, key);
    if (section.empty())
        return 0;
    const std::int32_t type = file.GetInt(section, "TYPE", 0);
    if (type == ObjectiveTeam)
        ReadObjectiveTeam(section, file);
    else
        ReadGoalTeam(section, file);
    ReadTeamNpcs(section, key, nextId, file);
    return type;
}
