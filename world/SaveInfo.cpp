/*
 * Reads, prints and writes one saved-game record, three strings and an optional troop, where the
 * version number alone tells the reader whether a troop follows.
 */
#include "world/SaveInfo.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <ostream>

SaveInfo::SaveInfo() = default;

SaveInfo::SaveInfo(BlockReader& reader, std::int32_t version)
{
    const std::string& stream = reader.Stream().Name();
    // Checked before any string is read, since the layout of another version is not known here.
    if (version != StringsVersion && version != TroopVersion)
        throw KivError(FormatText("%s: saved game version %d", stream.c_str(), version));
    levelFile = reader.ReadString();
    levelName = reader.ReadString();
    description = reader.ReadString();
    if (version == StringsVersion)
        return;
    troop = reader.ReadObject();
    // Only a troop is restored into the player.
    if (!troop || troop->TypeId() != BlockType::Troop)
        throw KivError(FormatText("%s: a saved game holds no troop", stream.c_str()));
}

void SaveInfo::Dump(std::ostream& out) const
{
    out << "Level:" << levelFile << "\nLevelName:" << levelName << "\nDescription:" << description << '\n';
}

void SaveInfo::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    // The version follows from the troop pointer, so a record read as version 1 and given a troop,
    // as in SaveSlots::Save, goes out as version 2.
    WriteBlockHeader(writer, TypeId(), troop ? TroopVersion : StringsVersion);
    writer.WriteString(levelFile);
    writer.WriteString(levelName);
    writer.WriteString(description);
    if (troop)
        troop->Write(out);
}
