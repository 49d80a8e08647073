#include "objects/RemoveObjectEvent.h"

#include "objects/GameWorld.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "world/WorldLock.h"

#include <mutex>

void RemoveObjectEvent::Execute()
{
    const std::scoped_lock lock(world_.GetWorldLock());
    ActiveObject* object = world_.FindObject(objectId_);
    if (!object)
        return;
    // A shot that makes its impact on troops makes it however its flight ended, even when a hit
    // already made one.
    if (auto* shot = dynamic_cast<Projectile*>(object); shot && shot->Desc() && shot->Desc()->impactOnTroops)
        shot->SpawnImpact(world_, shot->GetPosition(time), time);
    world_.RemoveObject(objectId_);
}
