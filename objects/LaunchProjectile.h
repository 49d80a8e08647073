#pragma once
// One launch of a weapon made into a shot in the world: turned by the shooter's aim error, flying
// at its description's speed from the launch point, carrying the shooter's id and team, and taken
// out of the world again when its life time is over. It enters the world through an
// AddObjectEvent posted for the launch time.
#include "core/Matrix34.h"
#include "core/Vertex3.h"

#include <cstdint>

class GameWorld;
class ProjectileDesc;
class WeaponOwner;

// Nothing is launched when the direction, once turned, is no direction (zero or not finite).
void LaunchProjectile(GameWorld& world, ProjectileDesc& description, const Vertex3& point, std::int32_t room,
                      const Vertex3& direction, std::int32_t timeMs, WeaponOwner& shooter);

// Where a shot flying along the unit direction from the point starts: its first axis against
// the flight, the other two across it.
Matrix34 LaunchPlacement(const Vertex3& direction, const Vertex3& point);
