/*
 * Writes block headers and the ids of active objects, and supplies GameObject's fallbacks for size
 * and version, which throw.
 */
#include "core/GameObject.h"

#include "core/BinaryStream.h"
#include "core/KivError.h"

void WriteBlockHeader(BinaryWriter& writer, std::int32_t typeId, std::int32_t version, std::int32_t size)
{
    writer.WriteInt32(typeId);
    writer.WriteInt32(version);
    // Must match the test in BlockReader::ReadObject, or the reader would take the size for a
    // field.
    if (version >= SizedBlockVersion)
        writer.WriteInt32(size);
}

std::int32_t GameObject::goSize() const
{
    throw KivError("goSize:: no pure calling allowed.");
}

std::int32_t GameObject::goVersion() const
{
    throw KivError("goVersion:: no pure calling allowed.");
}

ActiveObjectBase::ActiveObjectBase(BinaryReader& reader)
{
    targetId = reader.ReadInt32();
    objectId = reader.ReadInt32();
}

void ActiveObjectBase::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    // These calls are virtual, so a kind written here needs its own goVersion and goSize in place
    // of GameObject's.
    WriteBlockHeader(writer, TypeId(), goVersion(), goSize());
    writer.WriteInt32(targetId);
    writer.WriteInt32(objectId);
}

bool ActiveObjectBase::OnEvent(AppContext&, std::int32_t, std::int32_t, std::int32_t)
{
    return false;
}
