// The block list reader over a registry of the recordable event kinds (input, velocity, heading,
// speech and condition events), a sized object with a string, and the event list. Whatever the
// bytes, reading ends in objects or a KivError; what was read runs without a world (doing nothing)
// and writes back to bytes that read the same again.
#include "BlockRoundTrip.h"
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/Event.h"
#include "core/EventList.h"
#include "core/GameObject.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "objects/ObjectTypes.h"
#include "objects/SetHeadingEvent.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class NamedObject : public ActiveObjectBase {
public:
    explicit NamedObject(BlockReader& reader) : ActiveObjectBase(reader), name(reader.ReadString()) { }
    void Dump(std::ostream& out) const override { out << "Named " << name << '\n'; }
    void Write(std::ostream& out) const override
    {
        ActiveObjectBase::Write(out);
        BinaryWriter(out).WriteString(name);
    }
    std::int32_t TypeId() const override { return BlockType::Troop; }
    std::int32_t goSize() const override
    {
        return ActiveObjectBase::goSize() + static_cast<std::int32_t>(name.size()) + 1;
    }

    std::string name;
};

const TypeRegistry& Registry()
{
    static const std::unique_ptr<TypeRegistry> registry = [] {
        auto r = std::make_unique<TypeRegistry>();
        RegisterObjectTypes(*r);
        // Read by no file of the game, but a reader all the same.
        r->Register(BlockType::SetHeadingEvent, std::make_unique<BlockFactoryFor<SetHeadingEvent>>());
        // A sized object of its own in place of the troop, whose records need a world.
        r->Replace(BlockType::Troop, std::make_unique<BlockFactoryFor<NamedObject>>());
        r->Register(BlockType::EventList, std::make_unique<BlockFactoryFor<EventList>>());
        return r;
    }();
    return *registry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return CheckBlockRoundTrip(data, size, Registry(), [](GameObject& object) {
        std::ostringstream dump;
        object.Dump(dump);
        if (auto* event = dynamic_cast<Event*>(&object))
            event->Execute();
    });
}
