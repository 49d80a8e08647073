#pragma once
// The description of a burst of debris or sparks (object files of Type IMPACT): how many
// projectiles fly off, of which descriptions, how they spread, and the sound of the impact.
#include "core/Vertex3.h"
#include "objects/ObjDesc.h"

#include <cstdint>
#include <string>
#include <vector>

class GameWorld;

class ShardDesc : public ObjDesc {
public:
    // The plain description's keys, then its own. Each type's file is loaded through the world
    // as it is read; one that cannot be loaded fails this load.
    ShardDesc(const IniFile& file, std::string name, GameWorld& world);
    ~ShardDesc() override;

    std::int32_t TypeId() const override { return BlockType::Shard; }

    std::int32_t GetTypeCount() const { return static_cast<std::int32_t>(typeNames.size()); }
    // The i-th type's object file, from 0.
    const std::string& GetTypeName(std::int32_t i) const { return typeNames.at(static_cast<std::size_t>(i)); }

    // The impact sound at the point, then shardCount projectiles (at most MaxCount) flying away from it, each
    // entering the room at the time and leaving it after its LifeTime (posted AddObjectEvents). A
    // type that is no projectile description is left out, and so is every shard of a kind marked
    // for the viewer's room (priority 120) while the view is elsewhere.
    void Spawn(GameWorld& world, std::int32_t room, const Vertex3& point, std::int32_t timeMs);

    Sound* impactSound = nullptr;
    std::int32_t shardCount = 6;
    // Type1.. of [Stats], ShardTypes of them.
    std::vector<std::string> typeNames;
    // 1: every shard flies straight up.
    std::int32_t dispersion = 0;
    // Non-zero: types in turn; 0: at random.
    std::int32_t typeSelection = 0;
};
