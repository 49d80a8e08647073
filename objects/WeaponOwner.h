#pragma once
// What a weapon handler asks of the character that holds it: its ammunition, its other weapons,
// where and how it aims, and whether it is the player's. Troops implement it; weapon tests use a
// small fake.
#include "core/Matrix34.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <optional>

class ActiveObject;
class WeaponHandler;

class WeaponOwner {
public:
    virtual ~WeaponOwner() = default;

    // The character as an object of the world (the shooter of its shots).
    virtual ActiveObject& Body() = 0;
    virtual bool IsPlayer() const = 0;
    // 1 healthy, 2 wounded; above 2 (dead, hit, dying) it fires nothing.
    virtual std::int32_t Condition() const = 0;
    virtual std::int32_t Team() const = 0;

    // The amount left of an ammunition type (1-based); null when it has no record of that type.
    virtual float* AmmoAmount(std::int32_t type) = 0;
    // Its weapon slots, 1-based; a slot may hold no handler (null).
    virtual std::int32_t WeaponSlotCount() const = 0;
    virtual WeaponHandler* WeaponSlot(std::int32_t slot) = 0;
    // Null when it has no weapon.
    virtual WeaponHandler* CurrentWeapon() = 0;
    // A slot without a handler never becomes current.
    virtual void SetCurrentWeapon(std::int32_t slot) = 0;

    // The frame shots leave from at the time: the player's camera for the player, the character's
    // own turned frame for the others. Its negated third axis is the way it faces.
    virtual Matrix34 FiringFrame(std::int32_t timeMs) const = 0;
    // Added to the frame's position for the origin of a shot.
    virtual Vertex3 ShotOffset() const = 0;
    // Where its contact partner is at the time, for characters that aim at one; none otherwise.
    virtual std::optional<Vertex3> PartnerPosition(std::int32_t timeMs) const = 0;
    // The direction turned by the character's aim error.
    virtual Vertex3 ApplyAimError(const Vertex3& direction) const = 0;

protected:
    WeaponOwner() = default;
    WeaponOwner(const WeaponOwner&) = default;
    WeaponOwner& operator=(const WeaponOwner&) = default;
};
