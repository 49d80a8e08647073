#pragma once
// Snapshots of world objects for the AI library: what it may know of one object at one game time.
// The game makes them from an object (ActiveObject::MakeObjInfo) and hands them across, as the
// answer to GetCharacterInfo or inside a message; the receiver frees them through the virtual
// destructor, and tells the kinds apart by GetType, never by RTTI across the two binaries. A
// snapshot never changes after it is made.
#include "core/BlockTypes.h"
#include "objects/CharacterInfo.h"
#include "objects/Mover.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class GameObjInfo {
public:
    static constexpr std::int32_t Kind = BlockType::ActiveObject;

    // The mover is copied whole; its linked object is meaningful only inside the game.
    GameObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover, std::int32_t typeId,
                std::int32_t targetId);
    virtual ~GameObjInfo();

    GameObjInfo(const GameObjInfo&) = delete;
    GameObjInfo& operator=(const GameObjInfo&) = delete;

    // 29, 54 or 31.
    virtual std::int32_t GetType() const { return Kind; }

    std::int32_t time;
    float width;
    float height;
    Mover mover;
    // The object's block type: 31 troop, 39 projectile, 54 destroyable, 66 pickup, 67 proximity
    // trigger, 72 control object, 29 plain.
    std::int32_t typeId;
    // The number by which level actions and the AI name the object.
    std::int32_t targetId;
};

// A snapshot's owner: the one who received it frees it.
using ObjInfoPtr = std::unique_ptr<GameObjInfo>;

// Destroyables, pickups and triggers: the mover stands at the centre of the object's box at the
// snapshot time, from that time, so the position at the time is the box centre.
class DestroyableObjInfo final : public GameObjInfo {
public:
    static constexpr std::int32_t Kind = BlockType::Destroyable;

    DestroyableObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover, std::int32_t typeId,
                       std::int32_t targetId, std::int32_t state, const Vertex3& boxCentre);

    std::int32_t GetType() const override { return Kind; }

    std::int32_t state;
};

// The range of the first firing mode of a troop's first three weapons, and how many it has.
struct WeaponSummary {
    WeaponSummary() = default;
    // One range per weapon; those beyond the third are counted, not kept.
    explicit WeaponSummary(std::span<const float> firstModeRanges);

    // Zero beyond the weapon count.
    std::array<float, 3> ranges{};
    std::int32_t count = 0;
};

class TroopObjInfo final : public GameObjInfo {
public:
    static constexpr std::int32_t Kind = BlockType::Troop;

    TroopObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover, std::int32_t typeId,
                 std::int32_t targetId, const CharacterInfo& character, const WeaponSummary& weapons);

    std::int32_t GetType() const override { return Kind; }

    CharacterInfo character;
    WeaponSummary weapons;
};
