#pragma once
// The spawn orders the AI library gives for a mission file's troops (its teams' STARTNPCS, then
// REINFORCEMENTS), for benchmarks that place a mission's troops as the game does without the
// library.
#include "aibridge/AiSpawnEvent.h"
#include "core/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// An ini list split at its commas, empty items left out.
inline std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

// The library's spawn flags: the player's troop, and every other troop.
inline constexpr std::int32_t SpawnAsPlayer = 64;
inline constexpr std::int32_t SpawnAsNpc = 16;

inline std::vector<AiSpawnEvent::Order> MissionSpawns(const IniFile& mission)
{
    std::vector<AiSpawnEvent::Order> orders;
    const std::string name = mission.GetString("CurrentMission", "THISMISSION");
    for (const std::string& team : SplitList(mission.GetString("CurrentMission", "TEAMS"))) {
        const std::string teamSection = mission.GetString(name, team);
        for (const char* list : {"STARTNPCS", "REINFORCEMENTS"}) {
            for (const std::string& npc : SplitList(mission.GetString(teamSection, list))) {
                std::string location = mission.GetString(npc, "LOCATION");
                std::ranges::replace(location, ',', ' ');
                Vertex3 at;
                std::istringstream(location) >> at.x >> at.y >> at.z;
                AiSpawnEvent::Order order;
                order.placement.room = mission.GetInt(npc, "ROOM", 1);
                order.placement.SetTranslation(at);
                order.rosterName = mission.GetString(npc, "CALLSIGN");
                order.insertionFlags = mission.GetInt(npc, "CONTROL", 1) == 0 ? SpawnAsPlayer : SpawnAsNpc;
                order.team = mission.GetInt(npc, "TEAMID", -1);
                order.squad = mission.GetInt(npc, "SQUADID", -1);
                order.aiId = static_cast<std::int32_t>(orders.size()) + 1;
                order.controlValue = mission.GetInt(npc, "TARGETID", 0);
                orders.push_back(std::move(order));
            }
        }
    }
    return orders;
}
