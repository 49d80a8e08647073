/*
 * Keeps the saved-game slots, each in a numbered file, and moves the game in and out of them.
 * GetInfo reads a slot's file on first use and keeps the record, so the other methods work on that
 * one copy in memory. Save fills the record from the world and writes it; Load hands the record's
 * troop and level file back to the world. A KivError while reading ends as an empty slot, one
 * while writing as a message.
 */
#include "world/SaveSlots.h"

#include "core/AtomicFileWriter.h"
#include "core/BlockReader.h"
#include "core/Color4.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "world/Level.h"
#include "world/WorldContext.h"

#include <ostream>

namespace {

constexpr Color4 FailureColour{1.0f, 1.0f, 0.0f, -1.0f};
// The HUD's MessageTime preference.
constexpr std::int32_t PreferredMessageTime = -1;

} // namespace

SaveSlots::SaveSlots(WorldContext& world) : SaveSlots(world, TypeRegistry::Instance())
{
}

SaveSlots::SaveSlots(WorldContext& world, const TypeRegistry& registry) : world_(world), registry_(registry)
{
}

std::string SaveSlots::FileName(std::int32_t n)
{
    return FormatText("info%d.sav", n);
}

std::unique_ptr<SaveInfo> SaveSlots::ReadSlot(std::int32_t n) const
{
    try {
        InputFileStream in(FileName(n));
        BlockReader reader(in, registry_, world_.RecordContext());
        std::unique_ptr<GameObject> object = reader.ReadObject();
        // Matching the type id is what permits the static_cast; a block of another type, no block
        // or a KivError all end in the empty record below.
        if (object && object->TypeId() == BlockType::SaveInfo)
            return std::unique_ptr<SaveInfo>(static_cast<SaveInfo*>(object.release()));
    } catch (const KivError&) {
    }
    return std::make_unique<SaveInfo>();
}

SaveInfo& SaveSlots::GetInfo(std::int32_t n)
{
    if (!InRange(n))
        return outside_;
    // The slot number is the index: asking first for slot 5 makes six entries, of which 0 to 4
    // stay null until asked for.
    const auto index = static_cast<std::size_t>(n);
    if (index >= slots_.size())
        slots_.resize(index + 1);
    if (!slots_[index])
        slots_[index] = ReadSlot(n);
    return *slots_[index];
}

bool SaveSlots::Write(std::int32_t n)
{
    if (!InRange(n))
        return false;
    const SaveInfo& info = GetInfo(n);
    const std::string name = FileName(n);
    try {
        WriteFileAtomically(name, [&info](std::ostream& out) { info.Write(out); });
    } catch (const KivError& error) {
        Fail(error.what());
        return false;
    }
    return true;
}

void SaveSlots::Fail(const std::string& reason)
{
    world_.ShowMessage("Couldn't save the game: " + reason, FailureColour, PreferredMessageTime);
}

void SaveSlots::WriteAll()
{
    // A slot that fails shows its message and does not stop the ones after it.
    for (std::int32_t n = 1; n <= HighestSlot(); ++n)
        Write(n);
}

bool SaveSlots::Save(std::int32_t n)
{
    if (!InRange(n))
        return false;
    Level* level = world_.CurrentLevel();
    if (!level) {
        Fail("no level is being played");
        return false;
    }
    std::unique_ptr<GameObject> troop = world_.CopyPlayerTroop();
    if (!troop) {
        Fail("there is no player's troop");
        return false;
    }
    // Touched only after the level and troop checks, so a save refused by them leaves the slot as
    // it was. The description is not changed here.
    SaveInfo& info = GetInfo(n);
    info.levelFile = world_.LevelFileName();
    info.levelName = level->levelName;
    info.troop = std::move(troop);
    if (!Write(n))
        return false;
    world_.ShowMessage(FormatText("Game saved in slot %d.", n), ElementMessageColour, PreferredMessageTime);
    return true;
}

bool SaveSlots::Load(std::int32_t n)
{
    if (!InRange(n))
        return false;
    const SaveInfo& info = GetInfo(n);
    if (info.Empty())
        return false;
    world_.CarryOver(info.troop.get());
    // The level may end the world the slot's troop was read into.
    world_.LoadLevelFile(std::string(info.levelFile));
    return true;
}
