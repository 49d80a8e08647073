#include "objects/ShardDesc.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/KivRand.h"
#include "core/Matrix34.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/AddObjectEvent.h"
#include "objects/GameWorld.h"
#include "objects/Mover.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr std::int32_t ImpactSoundFlags = 0x42;
// Two impacts at once are both heard.
constexpr std::int32_t ImpactSoundSlots = 2;
// A kind of shard so marked is thrown only where someone looks.
constexpr std::uint8_t ViewRoomOnly = 120;
// rand() over 0..32767 spread over a half turn.
constexpr float RandToAngle = 3.14159265f / 16384.0f;
constexpr float HalfPi = 3.14159265f / 2.0f;
// Directions this close to straight up take their side axis from y instead of z.
constexpr float Steep = 0.86f;

// Origin at the point, flying along -(second axis).
Matrix34 ShardPlacement(const Vertex3& direction, const Vertex3& point)
{
    const Vertex3 back = direction.Negated();
    const Vertex3 reference = direction.z >= Steep ? Vertex3{0.0f, 1.0f, 0.0f} : Vertex3{0.0f, 0.0f, 1.0f};
    const Vertex3 first = back.Cross(reference).Normalized();
    return Matrix34(first, back, first.Cross(back), point);
}

} // namespace

ShardDesc::ShardDesc(const IniFile& file, std::string name, GameWorld& world)
    : ObjDesc(file, std::move(name), StepHeightPreference(world))
{
    impactSound = LookupSound(file, world, "Impact", {}, ImpactSoundSlots);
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

void ShardDesc::Spawn(GameWorld& world, std::int32_t room, const Vertex3& point, std::int32_t timeMs)
{
    if (impactSound)
        world.PlaySoundAt(impactSound, point, ImpactSoundFlags,
                          2.0f * static_cast<float>(world.App().Prefs().sounds.doorRange));
    const std::int32_t types = GetTypeCount();
    if (types < 1)
        return;
    // A file may ask for any count; a burst stays within what a description may size.
    const std::int32_t count = std::min(shardCount, MaxCount);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t type = typeSelection != 0 ? i % types : KivRand() % types;
        ProjectileDesc* kind = nullptr;
        try {
            kind = dynamic_cast<ProjectileDesc*>(world.LoadObjectFile(GetTypeName(type)));
        } catch (const KivError&) {
        }
        if (!kind)
            continue;
        if (world.ViewRoom() != 0 && world.ViewRoom() != room && priority == ViewRoomOnly)
            continue;
        const float yaw = static_cast<float>(KivRand()) * RandToAngle;
        const float pitch = dispersion == 1 ? HalfPi : static_cast<float>(KivRand()) * RandToAngle;
        const Vertex3 direction{std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};

        Mover start;
        start.room = room;
        start.transform = ShardPlacement(direction, point);
        start.startTime = timeMs;
        start.velocity = direction * kind->speed;
        auto shard = std::make_unique<Projectile>(kind, start, 0, timeMs);
        world.App().GameTimeQueue().Post(timeMs,
                                         std::make_unique<AddObjectEvent>(world, std::move(shard), room, 0, 0,
                                                                          SaturatingAddMs(timeMs, kind->lifeTimeMs)));
    }
}
