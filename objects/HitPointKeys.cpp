/*
 * Reads the settings that shootable objects share and carries out what follows their destruction.
 * Read sets each field of the struct, so the initial values in the header last only until it runs.
 */
#include "objects/HitPointKeys.h"

#include "aibridge/CAIMessage.h"
#include "core/EventQueue.h"
#include "core/IniFile.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/ObjDesc.h"
#include "objects/RemoveObjectEvent.h"

void HitPointKeys::Read(const IniFile& file, GameWorld& world, float defaultRange, std::int32_t defaultTriggerOn,
                        std::int32_t defaultProjectiles)
{
    range = file.GetFloat("Info", "Range", defaultRange);
    hits = file.GetFloat("Info", "Hits", 20.0f);
    corpse = file.GetBool("Info", "Corpse", false);
    actionId = file.GetInt("Info", "ActionID", 0);
    triggerOn = file.GetInt("Info", "TriggerOn", defaultTriggerOn);
    objectCollision = file.GetInt("Physics", "Objects", 1);
    projectileCollision = file.GetInt("Physics", "Projectiles", defaultProjectiles);
    deathImpactHeight = file.GetFloat("Info", "DeathImpactHeight", 0.0f);
    hitSound = ObjDesc::LookupSound(file, world, "Hit");
}

void EndDestroyedObject(GameWorld& world, const ActiveObject& object, std::int32_t timeMs, std::int32_t sourceId,
                        std::int32_t removalDelayMs, bool corpse)
{
    // The removal is posted by id, and the saturating sum keeps a time near the top of the range
    // from wrapping into the past.
    if (!corpse)
        world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, removalDelayMs),
                                         std::make_unique<RemoveObjectEvent>(world, object.objectId));
    // Sent for a corpse too: the flag holds back only the removal.
    world.SendToAi(MakeAiMessage<KilledMessage>(timeMs, object.objectId, sourceId));
}

std::int32_t LiveSourceId(GameWorld& world, std::int32_t sourceId)
{
    // Ids of 0 and below are turned away before the lookup, and a source that has left gives 0 as
    // well.
    return sourceId > 0 && world.FindObject(sourceId) ? sourceId : 0;
}
