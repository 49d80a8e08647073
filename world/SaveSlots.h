#pragma once
// The numbered saved-game slots, one file each ("info<n>.sav" in the working directory), read
// when first asked for and kept. A slot whose file is missing, damaged or foreign reads as an
// empty slot. A save says on a message line that it was made, or why it was not (the old file is
// then left whole). Saving and loading reach the player's troop, the level and the game runner
// through the world. Game thread.
#include "world/SaveInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TypeRegistry;
class WorldContext;

class SaveSlots {
public:
    // Slot numbers run from 0 to this, as the HUD's screens number them.
    static constexpr std::int32_t MaxSlot = 999;

    explicit SaveSlots(WorldContext& world);
    SaveSlots(WorldContext& world, const TypeRegistry& registry);
    SaveSlots(const SaveSlots&) = delete;
    SaveSlots& operator=(const SaveSlots&) = delete;

    static std::string FileName(std::int32_t n);

    // The slot's record, read from its file the first time. Outside the slot numbers, one shared
    // empty slot.
    SaveInfo& GetInfo(std::int32_t n);
    // The slot's record to its file; false when nothing was written (the reason is shown).
    bool Write(std::int32_t n);
    // Slots 1 to the highest asked for; slot 0 is not written.
    void WriteAll();
    // The level file, the level's name and a copy of the player's troop into the slot, its
    // description kept, then written, and a line says so. False, writing nothing, without a player
    // troop or a level (a line says which).
    bool Save(std::int32_t n);
    // A full slot's troop is carried into its level, which loads; an empty slot does nothing.
    bool Load(std::int32_t n);

    // The highest slot asked for; -1 before any.
    std::int32_t HighestSlot() const { return static_cast<std::int32_t>(slots_.size()) - 1; }
    std::size_t TableSize() const { return slots_.size(); }

private:
    static bool InRange(std::int32_t n) { return n >= 0 && n <= MaxSlot; }
    std::unique_ptr<SaveInfo> ReadSlot(std::int32_t n) const;
    // "Couldn't save the game: " and the reason, on a message line.
    void Fail(const std::string& reason);

    WorldContext& world_;
    const TypeRegistry& registry_;
    std::vector<std::unique_ptr<SaveInfo>> slots_;
    SaveInfo outside_;
};
