#include "objects/ShardDesc.h"

#include "core/IniFile.h"
#include "core/TextFormat.h"
#include "objects/GameWorld.h"

ShardDesc::ShardDesc(const IniFile& file, std::string name, GameWorld& world)
    : ObjDesc(file, std::move(name), StepHeightPreference(world))
{
    impactSound = LookupSound(file, world, "Impact");
    shardCount = file.GetInt("Stats", "ShardCount", 6);
    const std::int32_t typeCount = ReadCount(file, "Stats", "ShardTypes", 1);
    for (std::int32_t i = 1; i <= typeCount; ++i) {
        typeNames.push_back(file.GetString("Stats", FormatText("Type%d", i), "Spark.kof"));
        // Only fills the cache, so that spawning never reads a file.
        world.LoadObjectFile(typeNames.back());
    }
    dispersion = file.GetInt("Stats", "Dispersion", 0);
    typeSelection = file.GetInt("Stats", "TypeSelection", 0);
}

ShardDesc::~ShardDesc() = default;
