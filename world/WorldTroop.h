#pragma once
// What the object registry, its sight pass, the motion code and the input events ask of a troop
// beyond a world object: its condition and groups, the troops it sees, when it may chatter next,
// its contact partner, its snapshot for the AI library and the two motion values that input and
// velocity changes touch. Troops implement it; a world object that is a troop answers AsTroop.
#include "aibridge/GameObjInfo.h"

#include <cstdint>
#include <set>

class Sound;
class WorldObject;

class WorldTroop {
public:
    // Conditions in which a troop neither moves nor sees.
    static constexpr std::int32_t Dead = 3;
    static constexpr std::int32_t Dying = 5;
    // Move codes that a velocity change plays.
    static constexpr std::int32_t MovingCode = 2;
    static constexpr std::int32_t StandingCode = 7;

    virtual ~WorldTroop() = default;

    // 1 healthy, 2 wounded, 3 dead, 4 being hit, 5 dying.
    virtual std::int32_t Condition() const = 0;
    // A negative team takes part in no sight test.
    virtual std::int32_t Team() const = 0;
    virtual std::int32_t Squad() const = 0;
    // The ids of the troops it sees now; the sight pass keeps it.
    virtual std::set<std::int32_t>& SightSet() = 0;
    const std::set<std::int32_t>& SightSet() const { return const_cast<WorldTroop*>(this)->SightSet(); }
    virtual std::int32_t NextChatterTime() const = 0;
    virtual void SetNextChatterTime(std::int32_t timeMs) = 0;
    // What it says when it meets the player's troop; null for nothing.
    virtual Sound* ChatterSound() = 0;
    // With a weapon in hand, checks the other as its contact partner at the time: true when the
    // other has just become its partner. Without a weapon, false.
    virtual bool CheckContact(WorldObject& other, std::int32_t timeMs) = 0;
    // The snapshot for the AI library, which frees it.
    virtual ObjInfoPtr Snapshot(std::int32_t timeMs) const = 0;
    // The animation its motion plays (MovingCode, StandingCode, ...).
    virtual void SetMoveCode(std::int32_t code, std::int32_t timeMs) = 0;
    // Zero or less: movement input leaves it standing.
    virtual float MovementFactor() const = 0;

protected:
    WorldTroop() = default;
    WorldTroop(const WorldTroop&) = default;
    WorldTroop& operator=(const WorldTroop&) = default;
};
