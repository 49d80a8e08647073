#pragma once
// One saved-game slot's record: the level file that was being played (empty for an empty slot),
// the level's name, a description and the player's troop as it stood. world/ knows no troops, so
// the troop is kept as the object the block reader made of it, checked to be a troop.
//
// Block: type 68, version 2, the three strings, then the troop's own block. An empty slot has no
// troop and is written as version 1, which ends after the strings.
#include "core/BlockTypes.h"
#include "core/GameObject.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class BlockReader;

class SaveInfo final : public GameObject {
public:
    static constexpr std::int32_t StringsVersion = 1;
    static constexpr std::int32_t TroopVersion = 2;

    // An empty slot: no level file, "--", "Empty", no troop.
    SaveInfo();
    // After the block header. Another version, or a second object that is no troop, is a KivError.
    SaveInfo(BlockReader& reader, std::int32_t version);

    // "Level:", "LevelName:" and "Description:" lines.
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::SaveInfo; }

    bool Empty() const { return levelFile.empty(); }

    std::string levelFile;
    std::string levelName = "--";
    std::string description = "Empty";
    // Null for an empty slot and for a version 1 record.
    std::unique_ptr<GameObject> troop;
};
