/*
 * Stores an event as its time alone, leaving out the owner, and draws its memory from the shared
 * ObjectPool, which gets it back on delete.
 */
#include "core/Event.h"

#include "core/BinaryStream.h"
#include "core/ObjectPool.h"

Event::Event(BinaryReader& reader)
{
    time = reader.ReadInt32();
}

void Event::Dump(std::ostream&) const
{
}

void Event::Write(std::ostream& out) const
{
    BinaryWriter(out).WriteInt32(time);
}

void* Event::operator new(std::size_t size)
{
    return ObjectPool::Instance().Alloc(size);
}

void Event::operator delete(void* block, std::size_t size) noexcept
{
    ObjectPool::Instance().Free(block, size);
}
