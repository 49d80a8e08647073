#pragma once
// Small event and object kinds for the block and event tests, and a registry that reads them.
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/Event.h"
#include "core/EventList.h"
#include "core/GameObject.h"
#include "core/TypeRegistry.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

// A recordable event of any type id: header (id, 1), time, one int32 value.
class TestEvent : public Event {
public:
    TestEvent(std::int32_t typeId, std::int32_t value, int* deletions = nullptr)
        : value(value), typeId_(typeId), deletions_(deletions)
    {
    }
    TestEvent(BlockReader& reader, std::int32_t typeId) : Event(reader), value(reader.ReadInt32()), typeId_(typeId) { }
    ~TestEvent() override
    {
        if (deletions_)
            ++*deletions_;
    }

    void Dump(std::ostream& out) const override { out << "Test " << typeId_ << " at " << time << '\n'; }
    void Write(std::ostream& out) const override
    {
        BinaryWriter writer(out);
        WriteBlockHeader(writer, typeId_, 1);
        Event::Write(out);
        writer.WriteInt32(value);
    }
    std::int32_t TypeId() const override { return typeId_; }

    std::int32_t value = 0;

private:
    std::int32_t typeId_;
    int* deletions_ = nullptr;
};

class TestEventFactory : public BlockFactory {
public:
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t id, std::int32_t) const override
    {
        return std::make_unique<TestEvent>(reader, id);
    }
};

// A plain (version 1) object that is not an event: one int32.
class TestPlainObject : public GameObject {
public:
    static constexpr std::int32_t Id = 40;
    explicit TestPlainObject(BinaryReader& reader) : value(reader.ReadInt32()) { }
    void Dump(std::ostream& out) const override { out << "Plain " << value << '\n'; }
    void Write(std::ostream& out) const override
    {
        BinaryWriter writer(out);
        WriteBlockHeader(writer, Id, 1);
        writer.WriteInt32(value);
    }
    std::int32_t TypeId() const override { return Id; }

    std::int32_t value;
};

// A sized (version 16) object: the active-object header and its two integers.
class TestSizedObject : public ActiveObjectBase {
public:
    static constexpr std::int32_t Id = 41;
    using ActiveObjectBase::ActiveObjectBase;
    void Dump(std::ostream& out) const override { out << "Sized " << objectId << '\n'; }
    std::int32_t TypeId() const override { return Id; }
};

// The event kinds the tests use: the replayed input kinds, the record control kind, a plain
// object, a sized object and the event list.
inline void RegisterTestTypes(TypeRegistry& registry)
{
    for (std::int32_t id : {11, 12, 13, 15, 16, 18})
        registry.Register(id, std::make_unique<TestEventFactory>());
    registry.Register(TestPlainObject::Id, std::make_unique<BlockFactoryFor<TestPlainObject>>());
    registry.Register(TestSizedObject::Id, std::make_unique<BlockFactoryFor<TestSizedObject>>());
    registry.Register(BlockType::EventList, std::make_unique<BlockFactoryFor<EventList>>());
}
