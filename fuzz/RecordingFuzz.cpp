// A recording file played as the game plays "record.krf": read through the game's registry,
// bound to a world with a player's troop, scheduled on its game-time queue, and every event it
// posted run, without a fault, a leak or a hang. A list that reads writes bytes that read and
// write the same again (the first write drops what reading ignores: reserved words, padding,
// linked ids).
#include "fuzz/ScratchFolder.h"
#include "tests/support/LoaderWorld.h"
#include "tests/support/TroopKinds.h"

#include "app/AppTypes.h"
#include "app/EventRecorder.h"
#include "core/BlockReader.h"
#include "core/EventList.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "objects/CharacterDesc.h"
#include "objects/ObjectTypes.h"
#include "objects/Troop.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A world of one object, the player's troop, without rooms.
class PlayerWorld final : public LoaderWorld {
public:
    PlayerWorld()
    {
        RegisterObjectTypes(registry);
        RegisterAppTypes(registry);
        AddTroopFiles(files);
    }
    ActiveObject* PlayerObject() override { return player.get(); }
    ActiveObject* FindObject(std::int32_t objectId) override
    {
        return player && player->objectId == objectId ? player.get() : nullptr;
    }
    void Reset()
    {
        Mover start;
        start.room = 1;
        player = std::make_unique<Troop>(dynamic_cast<CharacterDesc&>(*LoadObjectFile("Grunt.kof")), nullptr, start,
                                         *this, 0);
        player->objectId = 1;
    }

    std::unique_ptr<Troop> player;
};

struct Shared {
    Shared() { folder.Enter(); }
    ScratchFolder folder{"kiv_fuzz_recording_"};
    PlayerWorld world;
};

Shared& Playing()
{
    static Shared shared;
    return shared;
}

// The list's bytes as read and written again; empty when the bytes hold no list.
std::string ReadWrite(const TypeRegistry& registry, const std::string& bytes)
{
    MemoryInputStream in(bytes.data(), bytes.size(), EventRecorder::FileName);
    BlockReader reader(in, registry);
    const std::unique_ptr<GameObject> object = reader.ReadObject();
    if (!dynamic_cast<EventList*>(object.get()))
        return {};
    std::ostringstream out;
    object->Write(out);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Shared& shared = Playing();
    PlayerWorld& world = shared.world;
    world.Reset();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(EventRecorder::FileName, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    EventRecorder recorder(world, world.registry);
    try {
        recorder.Play(50000);
    } catch (const KivError&) {
    }
    EventQueue& queue = world.app.gameTime;
    while (std::unique_ptr<Event> event = queue.PopDue(std::numeric_limits<std::int32_t>::max()))
        event->Execute();
    queue.Flush();

    std::string first;
    try {
        first = ReadWrite(world.registry, bytes);
    } catch (const KivError&) {
        return 0;
    }
    if (first.empty())
        return 0;
    const std::string again = ReadWrite(world.registry, first);
    if (ReadWrite(world.registry, again) != again)
        std::abort();
    return 0;
}
