#pragma once
// A crowd for the demo level: the demo mission's player by the hall's north wall, facing south down
// the hall (a mission gives no heading, so he faces the AI placement's -y), and a crowd of soldiers
// of his own team in rows from just before him to the far wall, across the hall, near and far. The
// mission's text takes the place of Demo.KAI. Every soldier is the demo roster's "alpha" (a demo
// soldier), so the roster stays the demo's.
// The benchmarks spawn the crowd from the same text as the game's AI library does, and
// kiv_crowd_mission writes it into a copy of the run folder for the game.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace crowd {

// The player's place; the AI library reads whole feet.
constexpr int PlayerX = 20;
constexpr int PlayerY = 28;
// The crowd's field in the hall (40 by 30 feet), in whole feet.
constexpr int FieldWest = 2;
constexpr int FieldEast = 38;
constexpr int FieldSouth = 2;
constexpr int FieldNorth = 25;
// Soldiers per team: a team's list of names stays well inside an ini value's 511 characters.
constexpr std::size_t TeamSize = 50;

struct Spot {
    int x;
    int y;
};

// count places over the field, row by row from the far wall, as evenly as whole feet allow.
inline std::vector<Spot> Spots(std::size_t count)
{
    std::vector<Spot> spots;
    if (count == 0)
        return spots;
    const double width = FieldEast - FieldWest;
    const double depth = FieldNorth - FieldSouth;
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count) * width / depth)));
    const std::size_t rows = (count + columns - 1) / columns;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t row = i / columns;
        const std::size_t column = i % columns;
        const double across = columns > 1 ? static_cast<double>(column) / static_cast<double>(columns - 1) : 0.5;
        const double down = rows > 1 ? static_cast<double>(row) / static_cast<double>(rows - 1) : 0.5;
        spots.push_back({FieldWest + static_cast<int>(std::lround(across * width)),
                         FieldSouth + static_cast<int>(std::lround(down * depth))});
    }
    return spots;
}

inline std::string SoldierName(std::size_t i)
{
    return "Crowd" + std::to_string(i + 1);
}

// The mission: the player alone in his squad, the crowd in teams of TeamSize on his side.
inline std::string MissionText(std::size_t count)
{
    const std::size_t teams = (count + TeamSize - 1) / TeamSize;
    std::string text = "[CurrentMission]\nTHISMISSION=Crowd\nSEED=1234\nDEFAULTCOVERME=T\nOUTSIDEROOM=1\nTEAMS=Blue";
    for (std::size_t t = 0; t < teams; ++t)
        text += ",Crowd" + std::to_string(t + 1);
    text += "\n\n[Crowd]\nBlue=BlueTeam\n";
    for (std::size_t t = 0; t < teams; ++t)
        text += "Crowd" + std::to_string(t + 1) + "=CrowdTeam" + std::to_string(t + 1) + "\n";
    text += "\n[BlueTeam]\nTYPE=1\nTEAMID=50\nSTARTNPCS=Lead\n\n[Lead]\nROOM=1\nLOCATION=" + std::to_string(PlayerX) +
        "," + std::to_string(PlayerY) +
        ",0\nCONTROL=0\nCLASSID=1\nTEAMID=50\nSQUADID=1\nSQUADNAME=lead\nFIRETEAMID=1\nCALLSIGN=lead\n"
        "NICKNAME=Lead\nTARGETID=901\n";
    const std::vector<Spot> spots = Spots(count);
    for (std::size_t t = 0; t < teams; ++t) {
        text += "\n[CrowdTeam" + std::to_string(t + 1) + "]\nTYPE=1\nTEAMID=50\nSTARTNPCS=";
        const std::size_t end = std::min(count, (t + 1) * TeamSize);
        for (std::size_t i = t * TeamSize; i < end; ++i) {
            if (i > t * TeamSize)
                text += ',';
            text += SoldierName(i);
        }
        text += "\n";
    }
    for (std::size_t i = 0; i < count; ++i) {
        text += "\n[" + SoldierName(i) + "]\nROOM=1\nLOCATION=" + std::to_string(spots[i].x) + "," +
            std::to_string(spots[i].y) + ",0\nCONTROL=1\nSEED=" + std::to_string(100 + i % 60000) +
            "\nCLASSID=3\nTEAMID=50\nSQUADID=" + std::to_string(2 + i / TeamSize) +
            "\nSQUADNAME=crowd\nFIRETEAMID=1\nCALLSIGN=alpha\nNICKNAME=" + SoldierName(i) + "\n";
    }
    return text;
}

} // namespace crowd
