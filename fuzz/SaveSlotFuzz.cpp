// A slot file as the saved-game slots read it, in a working directory of the fuzzer's own, over a
// world that holds the troop kinds of the tests. Reading never throws and gives a record or an
// empty slot; a record read writes back through the slots and reads and writes the same again
// (the first write may still settle a troop's current weapon and health).
#include "fuzz/ScratchFolder.h"
#include "tests/support/LoaderWorld.h"
#include "tests/support/TroopKinds.h"

#include "objects/ObjectTypes.h"
#include "world/SaveSlots.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class SlotWorld final : public LoaderWorld {
public:
    SlotWorld()
    {
        RegisterObjectTypes(registry);
        AddTroopFiles(files);
    }
    LoaderContext* RecordContext() override { return &source; }

    WorldDescriptionSource source{*this};
};

struct Shared {
    Shared() { folder.Enter(); }
    ScratchFolder folder{"kiv_fuzz_save_slot_"};
    SlotWorld world;
};

Shared& Reading()
{
    static Shared shared;
    return shared;
}

std::string Written(const SaveInfo& info)
{
    std::ostringstream out;
    info.Write(out);
    return out.str();
}

// The slot as read afresh, and its bytes as the slots write it.
std::string WriteAndReadBack(SlotWorld& world)
{
    SaveSlots slots(world, world.registry);
    if (!slots.Write(1))
        std::abort();
    SaveSlots again(world, world.registry);
    if (again.GetInfo(1).Empty())
        std::abort();
    return Written(again.GetInfo(1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Shared& shared = Reading();
    {
        std::ofstream out(SaveSlots::FileName(1), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SaveSlots slots(shared.world, shared.world.registry);
    if (slots.GetInfo(1).Empty())
        return 0;
    const std::string first = WriteAndReadBack(shared.world);
    if (WriteAndReadBack(shared.world) != first)
        std::abort();
    return 0;
}
