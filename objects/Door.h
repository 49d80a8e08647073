#pragma once
// A door standing in a portal between two rooms, made from a DOOR object file. It opens and closes
// with its state's animations, each change ended by a DoorStateEvent that names it by door id; it
// can be locked, answers a locked touch with its sound and text (at once, then at most every 15 s),
// runs its level action when its description asks, answers level-action codes and collides through
// its animated model placed in the portal.
//
// Game thread only; the state is an atomic because the AI thread's sight test reads it.
#include "objects/DoorDesc.h"
#include "world/WorldDoor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct BBox;
class GameWorld;
struct SweepResult;

class Door final : public WorldDoor {
public:
    // A locked touch reacts at most once in this long.
    static constexpr std::int32_t LockedTouchIntervalMs = 15000;
    // A door stays open at least Rest and this long after the last request to open it.
    static constexpr std::int32_t CloseDelayMs = 550;

    // Every creator makes doors closed (state 2) with a creation argument of 3, which the door keeps
    // and never reads. The description belongs to the object-file cache and outlives the door.
    Door(WorldContext& world, const DoorDesc& description, std::int32_t state, std::int32_t creationArgument);
    // A closed door from the object file, through the world's object-file cache; null when the
    // file describes anything but a door. Errors of the loading pass.
    static std::unique_ptr<Door> FromFile(GameWorld& world, const std::string& objectFile);

    // ---- GameObject: doors are rebuilt from the level files, never written ----
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return BlockType::Door; }
    std::int32_t goSize() const override { return 8; }

    // Codes 1 lock, 2 unlock, 3 toggle the lock, 4 open, 5 close, 6 toggle open; true.
    bool OnEvent(AppContext& app, std::int32_t timeMs, std::int32_t code, std::int32_t value) override;

    // ---- WorldDoor ----
    std::int32_t GetState() const override { return state_.load(); }
    std::int32_t DoorType() const override { return description_->doorType; }
    std::int32_t MoveType() const override { return description_->moveType; }
    std::int32_t TriggerType() const override { return triggerType; }
    std::int32_t KeyId() const override { return keyId; }
    bool Locked() const override { return locked; }
    float Range() const override { return description_->range; }
    std::string DescriptionName() const override { return description_->name; }
    bool Open(WorldContext& world, std::int32_t timeMs) override;
    bool Close(WorldContext& world, std::int32_t timeMs) override;
    void SetState(WorldContext& world, std::int32_t state) override;
    void OnLockedTouch(WorldContext& world, WorldObject& object, std::int32_t timeMs) override;
    std::optional<Vertex3> SegmentHit(std::int32_t timeMs, const Vertex3& start, const Vertex3& end,
                                      const Portal& portal, bool flipped) override;
    bool CollectContacts(std::int32_t timeMs, const ContactProbe& probe, ContactList& contacts, const Portal& portal,
                         bool flipped) override;
    void Draw(Renderer& renderer, const ::Light* lights, const Portal& portal, bool flipped) override;

    // A box moved by displacement against the door standing in the portal.
    bool Collide(std::int32_t timeMs, const BBox& box, const Vertex3& displacement, float floorCos,
                 const Portal& portal, bool flipped, SweepResult& result) const;
    // Takes the door's model into the room: its first anchor onto the portal's frame, turned a
    // half turn about x on the flipped side. Identity when the model of the state has no anchor.
    Matrix34 GetTransform(const Portal& portal, bool flipped) const;

    const DoorDesc& Desc() const { return *description_; }
    std::int32_t StateStart() const { return stateStart_; }
    std::int32_t CreationArgument() const { return creationArgument_; }

    std::int32_t triggerType = 0;
    std::int32_t keyId = 0;
    std::int32_t actionId = 0;
    bool locked = false;

private:
    // The action with that target when the description runs it on this occasion.
    void RunActionOn(std::int32_t occasion, std::int32_t timeMs, std::int32_t target);
    // The state's animation sound at the centre of each side in the room of `roomIndex`.
    void PlayAtSides(Sound* sound, std::int32_t roomIndex, std::int32_t flags, float range);
    // A state change posted for when the animation of `animType` ends.
    void PostStateEnd(std::int32_t timeMs, std::int32_t animType, std::int32_t kind);

    WorldContext* world_;
    const DoorDesc* description_;
    std::atomic<std::int32_t> state_;
    std::int32_t creationArgument_;
    std::int32_t stateStart_ = 0;
    std::int32_t lastOpenRequest_ = 0;
    // None yet: the first locked touch reacts whenever it comes.
    bool lockedTouched_ = false;
    std::int32_t lastLockedTouch_ = 0;
    Sound* currentSound_ = nullptr;
};
