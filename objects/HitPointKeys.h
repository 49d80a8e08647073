#pragma once
// The keys that every shootable kind of object file shares (pickups, proximity triggers): hit
// points, corpse, the level action and when it runs, the collision modes, the reach, the death
// impact's height and the hit sound; and the end such an object comes to when its hits run out.
#include <cstdint>
#include <string_view>

class ActiveObject;
class GameWorld;
class IniFile;
class Sound;

struct HitPointKeys {
    // [Info] Range, Hits, Corpse, ActionID, TriggerOn, [Physics] Objects and Projectiles, [Info]
    // DeathImpactHeight, [Sounds] Hit; the kinds give the defaults that differ.
    void Read(const IniFile& file, GameWorld& world, float defaultRange, std::int32_t defaultTriggerOn,
              std::int32_t defaultProjectiles);

    float range = 70.0f;
    float hits = 20.0f;
    bool corpse = false;
    std::int32_t actionId = 0;
    std::int32_t triggerOn = 2;
    std::int32_t objectCollision = 1;
    std::int32_t projectileCollision = 2;
    float deathImpactHeight = 0.0f;
    // Null without a sound system or file.
    Sound* hitSound = nullptr;
};

// What follows the blow that destroyed an object: unless it stays as a corpse it leaves the world
// removalDelayMs later, and the AI library hears that sourceId killed it.
void EndDestroyedObject(GameWorld& world, const ActiveObject& object, std::int32_t timeMs, std::int32_t sourceId,
                        std::int32_t removalDelayMs, bool corpse);
// The object id of the source when it is in the world, else 0: the target a level action gets.
std::int32_t LiveSourceId(GameWorld& world, std::int32_t sourceId);
