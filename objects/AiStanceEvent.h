#pragma once
// An AI stance order (block type 34: time, then the troop's id and the stance). A moving troop
// goes on at the gait its new stance allows.
#include "core/BlockTypes.h"
#include "objects/WorldEvent.h"

#include <cstdint>

class AiStanceEvent final : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;

    AiStanceEvent(GameWorld& world, std::int32_t troopId, std::int32_t stance)
        : WorldEvent(world), troopId_(troopId), stance_(stance)
    {
    }
    // A read event finds its world through the application that posts it.
    explicit AiStanceEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::AiStanceEvent; }

    std::int32_t TroopId() const { return troopId_; }
    std::int32_t Stance() const { return stance_; }

private:
    std::int32_t troopId_ = 0;
    std::int32_t stance_ = 0;
};
