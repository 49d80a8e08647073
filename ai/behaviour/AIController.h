#pragma once
// The heart of the AI thread: each tick takes at most one queued message off the context's queue,
// hands it to the handler of its type and destroys it. Everything the NPCs decide is driven by
// these messages; the controller does no time-driven work of its own.
#include "aibridge/CAIMessage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class AIContext;
class IniFile;
class NpcRecord;

class AIController {
public:
    // Keeps the context, zeroes the pending count, sets up path search 0 and second search 0,
    // fills the formation table and sets up the vocabulary and the goal planner.
    void Init(AIContext& context);

    // One step of the AI thread: when the queue holds a message and the controller is enabled,
    // pops one, dispatches it by type and destroys it. True when it took a message. Handlers'
    // errors are not caught here: they end the AI thread with its crash report.
    bool Tick();

    // Marks every room 1..99 that has navigation nodes as known (kRoomHasNodes) in the NPC's
    // knownRooms.
    void InitKnownRooms(NpcRecord& npc);

    // Written by the game thread (time toggle, mission end); wakes the AI thread to look again.
    void SetEnabled(bool value);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // ---- mission files (MissionLoader.cpp, MissionRecords.cpp) ----
    // All run on the AI thread when a mission starts; errors are KivError and end the AI thread.

    // "AI.ini" from the working directory: the morale thresholds, and overwatch switched off for
    // good by ALLOWOVERWATCH=0. Missing: "Can't open file for input: AI.ini".
    void ReadSettings();
    // The mission file named by missionName: its settings, locations, teams, objectives, goals and
    // NPC records, the goal planner's passes, the spawn orders and the default escort. Missing or
    // unreadable: "Couldn't load AI file '<name>'.".
    void LoadMission();
    // The team section that the mission section's key names, read by its TYPE (14 objectives, else
    // goals) with its NPCs; its TYPE, or 0 when the key names no section.
    std::int32_t ReadTeam(const std::string& missionSection, const std::string& key, const IniFile& file,
                          std::int32_t& nextId);
    // One named location per section of the list.
    void ReadLocations(const IniFile& file, std::string_view list);
    void ReadObjectiveTeam(const std::string& section, const IniFile& file);
    void ReadGoalTeam(const std::string& section, const IniFile& file);
    void ReadObjective(std::uint8_t team, const std::string& section, const IniFile& file);
    void ReadObjectiveTask(std::uint8_t team, std::int32_t goalId, const std::string& section, const IniFile& file);
    void ReadGoalList(const std::string& section, std::uint8_t team, std::string_view listKey, const IniFile& file);
    void ReadGoal(std::uint8_t team, const std::string& section, const IniFile& file);
    // The team's start NPCs, then its reinforcements; each takes the next id, created or not.
    void ReadTeamNpcs(const std::string& section, const std::string& teamKey, std::int32_t& nextId,
                      const IniFile& file);
    // One NPC record, snapped to its room's net; none when its location has no place there.
    void ReadNpc(const std::string& teamKey, std::int32_t id, const std::string& section, const IniFile& file);
    // The spawn orders (143) of every placed NPC not waiting for its arrival; "Objects.ini" must
    // exist. True when one of them is the player's character (CONTROL 0).
    bool SpawnMissionNpcs();

    // ---- spoken lines (SpokenResponses.cpp): talk orders (146) to the game ----

    // The canned response's display text and sound.
    void Speak(std::int32_t responseId);
    // Response 20 or 21 at random, when the character is a known, enabled NPC.
    void Acknowledge(std::int32_t characterId, std::int32_t speakerId);
    // speakerText shown after the named NPC's nickname, and spoken with the speaker's name and the
    // lead-in 101; npc picks the speaker (3 with one, 1 without).
    void Announce(const NpcRecord* npc, const NpcRecord* named, std::string_view speakerText, std::int32_t soundId);
    // One of count responses from firstId, shown after the named NPC's nickname and spoken with
    // the speaker 1 and a lead-in (102 with a named NPC, 100 without).
    void AnnounceResponse(const NpcRecord* caller, const NpcRecord* named, std::int32_t firstId, std::int32_t count);

    // Speak an acknowledgement before carrying out a spoken command.
    bool acknowledgements = false;
    // Morale at or below which an NPC goes berserk, at or above which it panics.
    std::int32_t berserkThreshold = 5;
    std::int32_t panicThreshold = 85;
    // Mission NPCs whose placement is still awaited.
    std::int32_t pendingNpcs = 0;
    // The current mission's AI file.
    std::string missionName;
    // While false, Tick takes nothing off the queue. Written by the game thread.
    std::atomic<bool> enabled{true};

private:
    using Handler = void (AIController::*)(CAIMessage& message);
    struct Row {
        std::int32_t type;
        // Null for a type whose message is destroyed unhandled.
        Handler handler;
    };
    static const Row DispatchTable[];

    void Dispatch(CAIMessage& message);

    // Types 2 and 5: nothing.
    void OnNothing(CAIMessage& message);
    // 12: lets the game thread flush its node deletions while this thread waits.
    void OnDeleteNodes(CAIMessage& message);
    // 36: resets the mission state and releases the game thread's mission-end wait.
    void OnMissionEnd(CAIMessage& message);
    // 35: the settings, the mission file and the outside room.
    void OnMissionStart(CAIMessage& message);
    // 11: a mission NPC placed by the game takes its snapshot's values; the last awaited one
    // starts the player's position refresh and the late arrivals' timers. A destroyable object
    // the AI did not ask for becomes a record of its own.
    void OnNpcCreated(CAIMessage& message);
    // The room with the most portal nodes (the first of equals), for a mission without an outside
    // room; 0 when no room has any.
    void PickOutsideRoom();

    AIContext* context_ = nullptr;
};
