// A level's statistics file: whatever actions, counts and trigger values it holds, building the
// objectives ends with them or a KivError, and running every action with every message type, the
// Auto actions, the fired events (as many as one pass of the game loop runs), a restart's reload
// and the tear-down run without a fault.
#include "fuzz/LevelFuzzSupport.h"

#include "core/MemoryInputStream.h"
#include "world/LevelObjectives.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzLevelSetting& setting = FuzzLevelSetting::Get();
    FuzzLevelSetting::Write("fuzz.KAF", data, size);

    FuzzLevelWorld world;
    world.app.prefs.misc.actionDebug = size % 2 == 1;
    const std::string description = "[Level]\n";
    MemoryInputStream stream(description.data(), description.size(), "fuzz.lev");
    std::unique_ptr<Level> level;
    try {
        level = Level::Load(stream, world, setting.registry, "fuzz.lev", "fuzz.lev");
    } catch (const KivError&) {
        return 0;
    }
    world.level = level.get();
    LevelObjectives& objectives = *level->Objectives();
    level->StartObjectives(0);
    const std::int32_t last = std::min(objectives.ActionCount(), 64) + 1;
    for (std::int32_t action = -1; action <= last; ++action) {
        for (std::int32_t type = 0; type <= 4; ++type)
            objectives.RunAction(10, action, type, 7);
    }
    for (std::int32_t code : {9000, 9001, 9999})
        objectives.RunAction(20, code, code, 0);
    RunDueGameEvents(world, 1000000);
    world.app.gameTime.Flush();
    try {
        level->ReloadObjectives();
    } catch (const KivError&) {
    }
    RunDueGameEvents(world, 1000000);
    return 0;
}
