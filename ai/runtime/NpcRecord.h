#pragma once
// The AI's record of one character (a mission NPC or the player's character): identity, team and
// squad, goal and task, position and destinations, route through portals, planned path and state
// flags. Owned by the NpcRegistry; every write of a field is made under its world lock.
//
// Glossary (the mission-file key in quotes where one sets the field):
// - radius is the game snapshot's width and halfHeight its height, both kept as given.
// - rangeValue is the "ammunition" count of the behaviours: the current weapon's range, filled
//   when the game reports the NPC created; 32767 (none) until then.
// - wakeTime is the arrival delay ("ETA" in ms) and later the pending callback time.
// - objectNumber is "TARGETID", the number of the game object the character drives.
// - target is the character the NPC is engaged with.
// - control ("CONTROL") 0 is the player's character; any other value an NPC the AI drives.
#include "ai/runtime/AiVector.h"
#include "ai/runtime/TaskMap.h"
#include "core/Vertex3.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

class NavPortalNode;

// The flag bits of NpcRecord::flags.
inline constexpr std::uint32_t kFlagInView = 0x1;
inline constexpr std::uint32_t kFlagAlert = 0x2;
inline constexpr std::uint32_t kFlagSpotted = 0x8;
inline constexpr std::uint32_t kFlagCovering = 0x10;
inline constexpr std::uint32_t kFlagEscorted = 0x40;
inline constexpr std::uint32_t kFlagWaiting = 0x80;
inline constexpr std::uint32_t kFlagFormationHold = 0x100;
inline constexpr std::uint32_t kFlagFormationLead = 0x200;
inline constexpr std::uint32_t kFlagDisabled = 0x800;
inline constexpr std::uint32_t kFlagPinned = 0x1000;
inline constexpr std::uint32_t kFlagPanic = 0x2000;
inline constexpr std::uint32_t kFlagBerserk = 0x4000;
inline constexpr std::uint32_t kFlagOverwatchBound = 0x10000;
inline constexpr std::uint32_t kFlagCaptured = 0x20000;
// Not yet in the game: a late arrival ("ETA").
inline constexpr std::uint32_t kFlagNotInGame = 0x40000;
inline constexpr std::uint32_t kFlagClassAnnounced = 0x80000;
inline constexpr std::uint32_t kFlagBoundingTurn = 0x100000;
inline constexpr std::uint32_t kFlagBoundingMover = 0x200000;
// A record is active when none of these is set.
inline constexpr std::uint32_t kActiveMask = kFlagDisabled | kFlagNotInGame;
// NpcRecord::moveDueMs of an NPC with no move pending.
inline constexpr std::int64_t NoMoveDue = std::numeric_limits<std::int64_t>::min();

// The flag bits of NpcRecord::knownRooms' words.
inline constexpr std::uint32_t kRoomHasNodes = 0x1;
inline constexpr std::uint32_t kRoomVisited = 0x2;

// One of a character's weapons.
struct WeaponEntry {
    std::int32_t weaponId = 0;
    // The weapon's range; also the state word that the readiness test reads.
    std::int32_t range = 0;
    // 100 from the mission reader; nothing reads it.
    std::int32_t third = 0;
};

class NpcRecord {
public:
    NpcRecord() = default;
    NpcRecord(const NpcRecord&) = delete;
    NpcRecord& operator=(const NpcRecord&) = delete;

    bool IsActive() const { return (flags & kActiveMask) == 0; }

    // The portal route: replaced whole, index 0. Its nodes belong to the game's nets.
    void SetRoute(std::vector<NavPortalNode*> nodes);
    // The first node of the route; null when it is empty.
    NavPortalNode* RouteFront() const;
    // The next portal node to walk to: null without a route, when the route's last node leads
    // into the character's room (finished), or when no node of the route lies in that room.
    // Leading nodes of other rooms are dropped. A last node leading nowhere is not finished.
    NavPortalNode* NextRouteNode();
    void ClearRoute();

    // The planned path in the room: replaced whole, index 0.
    void SetPath(std::vector<Vertex3> points);
    // Advances to the next path point whose box (half the radius across, half the half-height
    // up) does not hold the character's position; a one-point path gives its point at once.
    // None at the end of the path.
    std::optional<Vertex3> NextPathPoint();
    // Takes a non-empty path to end, in the record's room, and starts its first leg from where the
    // record stands; the leg's waypoint is returned. A path whose every point lies in the body box
    // still ends somewhere: at its last point.
    Vertex3 TakePath(std::vector<Vertex3> points, const Vertex3& end);
    // Frees the path; index and both path values 0.
    void ClearPath();

    // The ten state bytes mirrored from the character: health (0 = dead), observation (sight
    // and follow range in whole units), morale, and seven more the behaviours name as they need.
    std::uint8_t health = 0;
    std::uint8_t observation = 0;
    std::uint8_t morale = 0;
    std::array<std::uint8_t, 7> otherStats{};
    std::int32_t rangeValue = 32767;
    float radius = 0.0f;
    float halfHeight = 0.0f;
    // The registry key; negative for a mission NPC not yet placed in the game.
    std::int32_t characterId = 0;
    // The character's section of the mission file.
    std::string sectionName;
    std::string callsign;
    std::string nickname;
    std::string soundNickname;
    std::string rank;
    std::int32_t objectNumber = 0;
    std::uint16_t seed = 0;
    std::uint8_t control = 0;
    std::uint8_t classId = 0;
    // "KIVOBJECT", replaced by its object mapping on arrival.
    std::string objectName;
    std::uint8_t spareByte = 0;
    std::int32_t currentWeapon = 0;
    std::uint8_t leadership = 0;
    std::int32_t target = 0;
    std::int32_t priorGoal = 0;
    std::int32_t goal = 0;
    // 0 means the goal's first task.
    std::int32_t task = 0;
    std::int32_t stepCounter = 0;
    // 50 or 100; 0 belongs to no side.
    std::uint8_t teamId = 0;
    // The key that named its team in the mission file.
    std::string teamName;
    std::uint8_t squadId = 0;
    std::string squadName;
    std::uint8_t fireTeamId = 0;
    // Its own copies of its goal's tasks.
    TaskMap taskList;
    // Room number to flag word (known, visited by the squad).
    std::map<std::int32_t, std::uint32_t> knownRooms;
    // The mission reader gives each NPC not captured the entry {1, rangeValue, 100}; the list's
    // size is its entry count.
    std::vector<WeaponEntry> weapons;
    // 1-based.
    std::int32_t room = 0;
    Vertex3 position = kUnsetPoint;
    // The room the mission gives.
    std::int32_t startRoom = 0;
    std::int32_t destinationRoom = 0;
    // The room of the last stop.
    std::int32_t lastRoom = 0;
    std::int32_t moveProgress = 0;
    // The end of the current leg and the behaviours' further points.
    Vertex3 destination = kUnsetPoint;
    Vertex3 legStart = kUnsetPoint;
    Vertex3 waypoint = kUnsetPoint;
    Vertex3 facing = kUnsetPoint;
    Vertex3 farTarget = kUnsetPoint;
    Vertex3 taskPoint = kUnsetPoint;
    Vertex3 replanPoint = kUnsetPoint;
    std::vector<NavPortalNode*> route;
    std::int32_t routeIndex = 0;
    // The room the route starts from.
    std::int32_t routeStartRoom = 0;
    // Where the room route heads in the destination room; the portal to walk to once planned.
    Vertex3 routeTarget = kUnsetPoint;
    std::vector<Vertex3> path;
    std::int32_t pathIndex = 0;
    std::int32_t savedLinkedGoal = 0;
    // The room where the squad's rearmost member was last marked.
    std::int32_t markedRoom = 0;
    // Fields the behaviours name as they come.
    std::array<std::int32_t, 2> spareWords{};
    // The gait of the next move.
    std::uint8_t gait = 4;
    // 7 still or arrived, 2, 3 and 4 gaits of a move.
    std::int32_t moveState = 7;
    // NPC_STANCE_*: 1 stand, 2 kneel, 3 prone, 4 flying.
    std::int32_t stance = 1;
    // The last stance ordered of the game and the game time of the order (0: none yet): the
    // game's snapshots report the old stance until it has taken the order.
    std::int32_t orderedStance = 0;
    std::int32_t stanceOrderedMs = 0;
    // A spoken order to take cover holds the NPC at its spot, whatever its goal rates, until the
    // next spoken order for it.
    bool holdsCover = false;
    // When the last move command sent for the NPC is overdue (the game time by which even a
    // crawl would have got there); NoMoveDue: none pending.
    std::int64_t moveDueMs = NoMoveDue;
    // A fighting NPC's next look for a shot is pending (one at a time).
    bool shotRetryPending = false;
    // Cleared with the path: the route-distance cache (target room, distance) and, apart from it
    // so that neither is read as the other, the room-crossing cache (target room, crossings).
    std::array<std::int32_t, 2> pathValues{};
    std::array<std::int32_t, 2> hopValues{};
    std::int32_t wakeTime = 0;
    // The game time of the last arrival the AI posted for itself; none yet: the lowest time.
    std::int64_t lastArrivalPost = std::numeric_limits<std::int64_t>::min();
    // When the callback that stands for an arrival posted again at one instant falls due; one at a
    // time per NPC.
    std::int64_t arrivalRetryAt = std::numeric_limits<std::int64_t>::min();
    // Read and changed by both threads; each change is one atomic step.
    std::atomic<std::uint32_t> flags{0};
    std::int32_t spareWord = 0;

    // ---- placement and position refresh ----
    // Where the game last reported the character standing; facing holds the way it moved since.
    Vertex3 lastReported = kUnsetPoint;
    // The live formation cycle of this member; an older cycle that finds another value ends.
    std::uint32_t formationGeneration = 0;
};

// The records are of two characters.
inline bool IsOther(const NpcRecord& record, const NpcRecord& npc)
{
    return record.characterId != npc.characterId;
}
