#pragma once
// Every character the AI knows, by character id, with the world lock: the AI's own recursive lock
// (not the game's) that guards NPC state between the AI thread and the game thread. The registry
// owns its records; they are freed only on the AI thread (erase, clear, the mission-end reset), so
// another thread may keep a pointer from Walk while it holds the lock or while the AI thread waits.
//
// Every operation takes the world lock. A scan that calls the game walks the copy Walk returns,
// so the lock is never held across a call into the game.
#include "ai/runtime/NpcRecord.h"
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

class NpcRegistry {
public:
    using Entry = std::pair<std::int32_t, NpcRecord*>;

    // Stores the record under its character id. When the id is taken, the stored record stays
    // and the new one is handed back (null when it was stored): its caller destroys it.
    std::unique_ptr<NpcRecord> Insert(std::unique_ptr<NpcRecord> record);
    // Unlinks the record of id (when its character id still is id) and hands it to the caller;
    // null when there is none.
    std::unique_ptr<NpcRecord> Erase(std::int32_t id);
    // The record of id, or null; with skipDisabled a disabled record counts as absent.
    NpcRecord* Find(std::int32_t id, bool skipDisabled = false) const;
    // Frees every record (the mission-end reset).
    void Clear();
    std::size_t Size() const;
    // The records in ascending id, copied under the lock.
    std::vector<Entry> Walk() const;

    // The first active record of the player's side (control 0), in id order; null when none.
    NpcRecord* FirstActive() const;
    // The first active control-0 record of that team and squad.
    NpcRecord* FindSquadMember(std::uint8_t team, std::uint8_t squad) const;
    // The first active record driving game object n; null for n = 0.
    NpcRecord* FindByObjectNumber(std::int32_t n) const;
    // The first active record whose call sign is exactly the text.
    NpcRecord* FindByCallsign(std::string_view text) const;

    // At least two active records pursue the goal.
    bool GoalShared(std::int32_t goal) const;
    // An active record in that room, other than excludeId when it is not 0, holds the point in its
    // body box round its position.
    bool IsPointOccupied(const Vertex3& point, std::int32_t room, std::int32_t excludeId) const;
    // Another active record of the record's team holds the point in its body box round its
    // destination (A) or its waypoint (B).
    bool TeammatePointAtA(const NpcRecord& record, const Vertex3& point) const;
    bool TeammatePointAtB(const NpcRecord& record, const Vertex3& point) const;
    // A spot the NPC may take: no active record in the room other than excludeId holds it, and no
    // teammate heads for it (A).
    bool IsSpotFree(const NpcRecord& npc, const Vertex3& point, std::int32_t room, std::int32_t excludeId = 0) const;
    // False when an active record of another team in the record's room, with health of at least
    // 1, has a range value of 0 or at least twice the record's truncated radius; true otherwise.
    bool CheckRoomOpponents(const NpcRecord& record) const;

    // The fields both threads refresh, copied in one locked look: searches on the AI thread work on
    // the copy while the game thread goes on moving the record.
    struct Place {
        Vertex3 position;
        Vertex3 destination;
        Vertex3 legStart;
        std::int32_t room = 0;
        std::int32_t moveState = 0;
        std::int32_t stance = 0;
        std::uint8_t health = 0;
    };
    Place PlaceOf(const NpcRecord& record) const;
    // A draw of 0..n on the record's own generator, under the world lock: both threads draw on it.
    std::int32_t DrawOnSeed(NpcRecord& record, std::int32_t n) const;

    std::recursive_mutex& WorldLock() const { return worldLock_; }

private:
    template <class Test> NpcRecord* FirstWhere(Test test) const;
    bool TeammatePointAt(const NpcRecord& record, const Vertex3& point, Vertex3 NpcRecord::*centre) const;

    mutable std::recursive_mutex worldLock_;
    std::map<std::int32_t, std::unique_ptr<NpcRecord>> records_;
};

// A record's body box round a centre: half-extents radius across and half the half-height up,
// each truncated to a whole number.
bool BodyBoxHolds(const NpcRecord& record, const Vertex3& centre, const Vertex3& point);
