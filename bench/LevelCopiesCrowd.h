#pragma once
// A crowd on the demo's own rooms: copies of the demo level (hall, corridor and office with their
// walls, doorways, pillar, doors and placed objects) in one level, "Crowd.lev", and a mission,
// "Crowd.KAI", whose NPCs stand spread over every room, each team holding its room. The same files
// serve the world tick's benchmark and a run of the game itself (bench_world_tick
// --write-crowd-mission=DIR writes them into a copy of the run folder), so both place the same
// troops at the same spots.
//
// The AI library reads a LOCATION in whole feet and moves it onto the node of the room's navigation
// net within a box 5 feet high and wide around it (7 feet apart in the hall), which would stack a
// crowd on the nodes. Most spots' LOCATIONs therefore stand SpawnHeight feet above the floor, above
// every node's box, where the library lowers them straight onto the floor below: points of a
// lattice of whole feet, 2.83 feet apart along its diagonals, so that no two troops start inside one
// another. The lattice holds fewer than 200 a copy; the rest stand on the net's nodes, one each,
// where the library puts a LOCATION beside a node, and push their neighbours aside as play starts.
#include "DemoLevelWorld.h"
#include "MissionSpawns.h"

#include "aibridge/LevelNavigation.h"
#include "aibridge/NavNet.h"
#include "core/KivError.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace levelcopies {

// Rooms of one copy of the demo level: hall, corridor, office.
inline constexpr std::int32_t RoomsPerCopy = 3;
// Spots: whole feet, both even and their sum a multiple of 4 (a square lattice turned by 45
// degrees, 2.83 feet between neighbours).
inline constexpr int LatticeStep = 2;
// Room a troop stands in: clear of walls and pillars over a square this wide.
inline constexpr float StandingWidth = 2.5f;
// Above the floor by more than half the library's snapping box.
inline constexpr float SpawnHeight = 3.0f;
// Clear of the placed objects (the crate, the medkit, the plate) by this much.
inline constexpr float ObjectClearance = 3.0f;
// NPCs per team: a team's STARTNPCS line stays within the ini reader's 511 characters.
inline constexpr int TeamSize = 60;

inline void WriteText(const std::string& path, const std::string& text, bool append = false)
{
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
    if (!out)
        throw KivError("Can't write file: " + path);
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Room r (1-based) of copy c (0-based) is room c * RoomsPerCopy + r of the level.
inline std::int32_t RoomOf(int copy, int room)
{
    return copy * RoomsPerCopy + room;
}

// The level: Demo.lev's rooms, links and doors, once per copy.
inline std::string LevelText(int copies)
{
    std::ostringstream text;
    text << "[Level]\nLevelID=1\nLevelName=Crowd\nNumRooms=" << copies * RoomsPerCopy
         << "\nStartRoom=1\nWinBrief=Won.hud\nLoseBrief=Lost.hud\n";
    for (int c = 0; c < copies; ++c) {
        text << "\n[Room" << RoomOf(c, 1) << "]\nTemplate=Hall.kiv\nName=Hall\nRoom1=" << RoomOf(c, 2)
             << "\nPortal1=1\n";
        text << "\n[Room" << RoomOf(c, 2) << "]\nTemplate=Corridor.kiv\nName=Corridor\nRoom1=" << RoomOf(c, 1)
             << "\nPortal1=1\nRoom2=" << RoomOf(c, 3) << "\nPortal2=1\nDoor2=door.kof\nDoorFlip2=0\n";
        text << "\n[Room" << RoomOf(c, 3) << "]\nTemplate=Office.kiv\nName=Office\nRoom1=" << RoomOf(c, 2)
             << "\nPortal1=2\nDoor1=door.kof\nDoorFlip1=1\n";
    }
    return text.str();
}

// Where Demo.LOB places its objects in a copy: room of the copy, and the point (the crate stands
// at the hall's anchor 2).
struct PlacedThing {
    int room;
    const char* type;
    float x, y;
    int anchor;
};

inline constexpr PlacedThing DemoObjects[] = {
    {1, "crate.kof", 30.0f, 6.5f, 2},
    {3, "medkit.kof", 84.0f, 22.0f, 0},
    {3, "plate.kof", 84.0f, 8.0f, 0},
};

inline std::string PlacementsText(int copies)
{
    std::ostringstream text;
    for (int c = 0; c < copies; ++c) {
        for (int room = 1; room <= RoomsPerCopy; ++room) {
            std::vector<const PlacedThing*> things;
            for (const PlacedThing& thing : DemoObjects) {
                if (thing.room == room)
                    things.push_back(&thing);
            }
            if (things.empty())
                continue;
            text << "[Room" << RoomOf(c, room) << "]\nObjCount=" << things.size() << "\n";
            for (std::size_t k = 0; k < things.size(); ++k) {
                text << "Type" << k + 1 << "=" << things[k]->type << "\n";
                if (things[k]->anchor > 0)
                    text << "Anchor" << k + 1 << "=" << things[k]->anchor << "\n";
                else
                    text << "Pos" << k + 1 << "=" << things[k]->x << " " << things[k]->y << " 0 0\n";
            }
        }
    }
    return text.str();
}

// Where a troop of the mission arrives, and the LOCATION that brings it there.
struct Spot {
    std::int32_t room;
    Vertex3 location;
    Vertex3 at;
};

// The lattice spots of one room of the first copy, in rows: standing room there, clear of the placed
// objects.
inline std::vector<Spot> LatticeSpots(Room& room, int roomOfCopy)
{
    NavNet& net = room.GetNavNet();
    const BBox box = room.GetTemplate().GetBBox();
    std::vector<Spot> spots;
    for (int y = static_cast<int>(std::ceil(box.min.y)); y <= static_cast<int>(box.max.y); ++y) {
        for (int x = static_cast<int>(std::ceil(box.min.x)); x <= static_cast<int>(box.max.x); ++x) {
            if (x % LatticeStep != 0 || y % LatticeStep != 0 || (x + y) % (2 * LatticeStep) != 0)
                continue;
            const Vertex3 point{static_cast<float>(x), static_cast<float>(y), 0.0f};
            if (!net.HasStandingRoom(point, StandingWidth))
                continue;
            bool clear = true;
            for (const PlacedThing& thing : DemoObjects) {
                const float dx = thing.x - point.x;
                const float dy = thing.y - point.y;
                clear = clear && !(thing.room == roomOfCopy && dx * dx + dy * dy < ObjectClearance * ObjectClearance);
            }
            if (clear)
                spots.push_back({roomOfCopy, point + Vertex3{0.0f, 0.0f, SpawnHeight}, point});
        }
    }
    return spots;
}

// A spot on each floor node of the room's net: the node's place in whole feet, which the library
// moves onto the node.
inline std::vector<Spot> NodeSpots(Room& room, int roomOfCopy)
{
    std::vector<Spot> spots;
    for (const auto& node : room.GetNavNet().nodes) {
        const Vertex3& at = node->position;
        spots.push_back({roomOfCopy, {std::floor(at.x), std::floor(at.y), std::round(at.z)}, at});
    }
    return spots;
}

// Every n-th of the spots so that count of them are taken, spread over the list.
inline void TakeEvenly(const std::vector<Spot>& from, std::size_t count, std::vector<Spot>& to)
{
    for (std::size_t k = 0; k < count; ++k)
        to.push_back(from[k * from.size() / count]);
}

// count spots spread over the rooms of every copy (as many to each copy): taken evenly from each
// copy's lattice spots, and beyond those from its nodes. The level's first copy must have its nets
// built.
inline std::vector<Spot> CrowdSpots(Level& level, int copies, int count)
{
    std::vector<Spot> lattice;
    std::vector<Spot> nodes;
    for (int room = 1; room <= RoomsPerCopy; ++room) {
        for (const Spot& spot : LatticeSpots(*level.GetRoom(room), room))
            lattice.push_back(spot);
        for (const Spot& spot : NodeSpots(*level.GetRoom(room), room))
            nodes.push_back(spot);
    }
    std::vector<Spot> spots;
    for (int c = 0; c < copies; ++c) {
        const std::size_t share = static_cast<std::size_t>(count / copies + (c < count % copies ? 1 : 0));
        if (share > lattice.size() + nodes.size())
            throw KivError("The demo level has standing room for " + std::to_string(lattice.size() + nodes.size()) +
                           " troops, not " + std::to_string(share));
        std::vector<Spot> copy;
        TakeEvenly(lattice, std::min(share, lattice.size()), copy);
        if (share > lattice.size())
            TakeEvenly(nodes, share - lattice.size(), copy);
        for (Spot& spot : copy) {
            spot.room = RoomOf(c, spot.room);
            spots.push_back(spot);
        }
    }
    return spots;
}

inline std::string CallSign(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "n%04zu", index + 1);
    return name;
}

// An NPC's section: its call sign with a capital.
inline std::string NpcSection(std::size_t index)
{
    std::string name = CallSign(index);
    name[0] = 'N';
    return name;
}

// The mission: the first spot's NPC is the player's character; the NPCs of each room are teams of
// at most TeamSize, all of one side, each holding its room (a defend goal: they patrol it).
inline std::string MissionText(const std::vector<Spot>& spots)
{
    std::ostringstream teams;
    std::ostringstream mission;
    std::ostringstream sections;
    std::ostringstream npcs;
    int teamCount = 0;
    for (std::size_t first = 0; first < spots.size();) {
        std::size_t end = first;
        while (end < spots.size() && end - first < TeamSize && spots[end].room == spots[first].room)
            ++end;
        ++teamCount;
        teams << (teamCount > 1 ? "," : "") << "T" << teamCount;
        mission << "T" << teamCount << "=Team" << teamCount << "\n";
        sections << "\n[Team" << teamCount << "]\nTYPE=1\nTEAMID=50\nMISSIONOBJECTIVES=Hold" << teamCount
                 << "\nSTARTNPCS=";
        for (std::size_t k = first; k < end; ++k)
            sections << (k > first ? "," : "") << NpcSection(k);
        sections << "\n\n[Hold" << teamCount << "]\nTYPE=201\nOBJECTIVEID=" << teamCount
                 << "\nROOM=" << spots[first].room << "\nPRIORITY=10\n";
        for (std::size_t k = first; k < end; ++k) {
            const Spot& spot = spots[k];
            npcs << "\n[" << NpcSection(k) << "]\nROOM=" << spot.room << "\nLOCATION=" << spot.location.x << ","
                 << spot.location.y << "," << spot.location.z << "\nCONTROL=" << (k == 0 ? 0 : 1) << "\nSEED=" << k + 1
                 << "\nCLASSID=3\nTEAMID=50\nSQUADID=" << (k == 0 ? 1 : teamCount + 1)
                 << "\nSQUADNAME=crowd\nFIRETEAMID=1\nCALLSIGN=" << CallSign(k) << "\nNICKNAME=" << NpcSection(k)
                 << "\n";
        }
        first = end;
    }
    return "[Speech]\nACKNOWLEDGEMENTS=F\n\n[CurrentMission]\nTHISMISSION=Crowd\nSEED=1234\nDEFAULTCOVERME=F\n"
           "OUTSIDEROOM=1\nTEAMS=" +
        teams.str() + "\n\n[Crowd]\n" + mission.str() + sections.str() + npcs.str();
}

// A roster section for each call sign: the player's character and soldiers.
inline std::string RosterText(std::size_t count)
{
    std::ostringstream text;
    for (std::size_t k = 0; k < count; ++k)
        text << "\n[" << CallSign(k) << "]\nAccuracy=55\nType=" << (k == 0 ? "player.kof" : "soldier.kof") << "\n";
    return text.str();
}

// The level's files, those that need no nets, in the folder: Crowd.lev, Crowd.LOB and an empty
// Crowd.KAF.
inline void WriteLevel(const std::string& folder, int copies)
{
    WriteText(folder + "/Crowd.lev", LevelText(copies));
    WriteText(folder + "/Crowd.LOB", PlacementsText(copies));
    WriteText(folder + "/Crowd.KAF", "[Stats]\nActionCount=0\n");
}

// The first count call signs added to the folder's Roster1.ini (written first from rosterSource
// when the folder has none).
inline void AddToRoster(const std::string& folder, std::size_t count, const std::string& rosterSource)
{
    std::string roster = ReadText(folder + "/Roster1.ini");
    if (roster.empty())
        roster = ReadText(rosterSource);
    WriteText(folder + "/Roster1.ini", roster + RosterText(count));
}

// The mission's files: Crowd.KAI, and the crowd's call signs in the folder's roster.
inline void WriteMission(const std::string& folder, const std::vector<Spot>& spots, const std::string& rosterSource)
{
    WriteText(folder + "/Crowd.KAI", MissionText(spots));
    AddToRoster(folder, spots.size(), rosterSource);
}

} // namespace levelcopies
