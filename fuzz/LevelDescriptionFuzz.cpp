// A level description loaded over the demo rooms (from an archive), whatever its settings, room
// count, templates, names and links: the load ends with a level or a KivError, and the level's
// operations (rooms by index, start room, targets, count-down, idle pass, doors, objectives) and its
// tear-down run without a fault.
#include "fuzz/LevelFuzzSupport.h"

#include "core/MemoryInputStream.h"
#include "world/PortalLink.h"
#include "world/Room.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLevelSetting& setting = FuzzLevelSetting::Get();
    static const std::uint8_t none = 0;
    FuzzLevelSetting::Write("fuzz.KAF", &none, 0);

    FuzzLevelWorld world;
    world.app.archive = setting.archive.get();
    MemoryInputStream stream(data, size, "fuzz.lev");
    std::unique_ptr<Level> level;
    try {
        level = Level::Load(stream, world, setting.registry, "fuzz.lev", "fuzz.lev");
    } catch (const KivError&) {
        return 0;
    }
    world.level = level.get();
    for (std::int32_t i = -1; i <= level->NumRooms() + 1; ++i) {
        if (Room* room = level->GetRoom(i)) {
            for (std::int32_t id = 1; id <= room->MaxPortalId(); ++id) {
                if (PortalLink* link = room->GetPortal(id))
                    link->GetTargetRoom();
            }
        }
    }
    level->StartRoom();
    level->StartObjectives(0);
    level->SendToTargets(0, 0, 0, 0);
    level->CountDown(1);
    world.gameTime = 5000;
    level->IdlePass();
    level->ResetDoors();
    level->GetAfterBrief();
    RunDueGameEvents(world, 1);
    return 0;
}
