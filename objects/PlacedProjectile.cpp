#include "objects/PlacedObjects.h"

#include "objects/ActiveObject.h"

// Projectiles are not made yet: a placed one places nothing.
std::unique_ptr<ActiveObject> MakePlacedProjectile(GameWorld&, ProjectileDesc&, const Mover&, std::int32_t)
{
    return nullptr;
}
