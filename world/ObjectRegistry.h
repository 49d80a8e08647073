#pragma once
// Every object of the world in one place: the map from object id to object (which owns them), the
// list of troops that the sight pass, the HUD and the AI bridge walk, the player's troop and the
// object the view follows, and the world lock that guards them. It runs the 40 ms world tick and
// the 500 ms sight pass. The application owns one for the whole run; ids start at 1 and are never
// given twice in a run, so an id names at most one object ever (0 and -1 name none).
//
// Threads: the game thread alone adds, removes, ticks and runs the sight pass, each under the
// world lock. Other threads (the AI library's) look objects up and read them only while holding
// Lock(); a pointer they get is good until they let it go. An object removed during a tick or a
// sight pass leaves the map, its room and the lists at once, but is freed when the pass is over,
// so an object's own update may remove it (or others) safely.
#include "world/WorldLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class WorldContext;
class WorldObject;

class ObjectRegistry {
public:
    // The world tick's step, and the first tick's delay at the start of play.
    static constexpr std::int32_t TickStepMs = 40;
    static constexpr std::int32_t SightIntervalMs = 500;
    static constexpr std::int32_t FirstSightDelayMs = 250;
    // The level's count-down falls by one every this many ticks.
    static constexpr std::int32_t TicksPerCountDown = 26;
    // Rooms nobody occupies run their idle pass every this many sight passes.
    static constexpr std::int32_t SightPassesPerIdlePass = 3;
    // A troop that met the player's troop chatters again after this pause and a random part.
    static constexpr std::int32_t ChatterPauseMs = 10000;
    static constexpr std::int32_t ChatterFlags = 2;
    static constexpr float ChatterRange = 100.0f;

    // world gives the level, the AI library, the sounds, the input device and the queues.
    explicit ObjectRegistry(WorldContext& world);
    // Frees every object still held.
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    WorldLock& Lock() { return lock_; }
    WorldContext& World() const { return world_; }

    // Into the map under the next id (a troop also into the troop list), onto the level's target
    // list when it has a target id, and into the room of that 1-based index (when the level has
    // it). Returns the id.
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<WorldObject> object);
    // Out of its room, the map, the target and troop lists, the player and followed places, and
    // freed. False, and nothing changes, when no object has the id.
    bool RemoveObject(std::int32_t objectId);
    // RemoveObject of the id when it still names that very object: deferred work that kept both
    // removes what it meant or nothing.
    bool RemoveIfAlive(const WorldObject* object, std::int32_t objectId);
    // Every object out and freed, the troop list emptied, player and followed cleared. Ids go on
    // counting.
    void Clear();

    // Null when no object has the id. Off the game thread, only while holding Lock().
    WorldObject* FindObject(std::int32_t objectId) const;
    // In the troop list, leaving out the player's troop: the n-th troop of that squad and team (any
    // troop with squad -1); for n of 0 or less the first troop visited. Null when there are fewer.
    WorldObject* FindTroop(std::int32_t squad, std::int32_t team, std::int32_t n) const;
    // The followed-troop index plus one, which it keeps, wrapped to 0 at the troop count.
    std::int32_t NextTroopIndex();
    std::int32_t FollowedTroopIndex() const { return followedTroopIndex_; }
    // In the order they were added. Off the game thread, only while holding Lock().
    const std::vector<WorldObject*>& Troops() const { return troops_; }
    std::size_t ObjectCount() const;

    // Game thread; objects in the map, or null.
    void SetPlayer(WorldObject* object);
    WorldObject* Player() const { return player_; }
    // The player's id, 0 without one; any thread (the main thread's speech names its speaker).
    std::int32_t PlayerId() const { return playerId_.load(); }
    void SetFollowed(WorldObject* object) { followed_ = object; }
    WorldObject* Followed() const { return followed_; }

    // Play starts at nowMs: the tick and sight counters start again and the first world tick
    // (TickStepMs on) and sight pass (FirstSightDelayMs on) are posted on the game-time queue.
    // Ticks posted for an earlier start of play no longer run.
    void StartPlay(std::int32_t nowMs);
    // The world tick at timeMs: the input device is polled, every TicksPerCountDown-th tick the
    // level counts down by one, every object in id order steps from timeMs - stepMs over stepMs,
    // then the next tick is posted stepMs on.
    void UpdateObjects(std::int32_t timeMs, std::int32_t stepMs);
    // The sight pass at timeMs: each live troop marks its room occupied and runs the room's
    // proximity check, each pair of live troops of different teams (0 or more) is tested; every
    // SightPassesPerIdlePass-th pass the level's idle rooms run; the listener moves to the
    // followed object.
    void SightTick(std::int32_t timeMs);
    // Whether first sees second, and the sight sets, contact partners, AI messages and chatter
    // that follow. Both are troops of the list.
    void SightPair(WorldObject& first, WorldObject& second, std::int32_t timeMs);
    // Which start of play the posted ticks belong to.
    std::int32_t PlayGeneration() const { return playGeneration_; }

private:
    // Frees what was removed while a pass ran, once no pass runs.
    class PassGuard;

    void Retire(std::unique_ptr<WorldObject> object);
    // Whether the id still names that object (a pass's copy of a list may hold removed ones).
    bool Holds(const WorldObject* object) const;
    void Chatter(WorldObject& listener, WorldObject& speaker, std::int32_t timeMs);
    // With KIV_ROOM_CHECK: each troop's first breach of its room (world/RoomCheck.h) on the
    // standard error.
    void CheckRooms(std::int32_t timeMs);

    WorldContext& world_;
    mutable WorldLock lock_;
    std::map<std::int32_t, std::unique_ptr<WorldObject>> objects_;
    // The same objects by ascending id, side by side in memory: the tick pass walks them without
    // visiting the map's scattered nodes, which drawing pushes out of the caches between ticks.
    using IdEntry = std::pair<std::int32_t, WorldObject*>;
    std::vector<IdEntry> byId_;
    // Not owning: every one is in the map.
    std::vector<WorldObject*> troops_;
    std::int32_t nextId_ = 1;
    std::int32_t followedTroopIndex_ = 0;
    WorldObject* player_ = nullptr;
    std::atomic<std::int32_t> playerId_{0};
    WorldObject* followed_ = nullptr;
    std::int32_t tickCounter_ = 0;
    std::int32_t sightCounter_ = 0;
    std::int32_t playGeneration_ = 0;
    // Tick and sight passes under way, and what was removed during them.
    std::int32_t passDepth_ = 0;
    std::vector<std::unique_ptr<WorldObject>> retired_;
    // Objects taken out so far: while the count stands still, the place the tick pass holds in
    // byId_ still names its object, and every troop of the sight pass's copy is still listed.
    std::uint64_t removals_ = 0;
    // The troops whose breach of their room was reported.
    std::set<std::int32_t> roomBreaches_;
};
