/*
 * Turns one shot of a weapon into a projectile and a posted event that brings it into the world.
 * LaunchProjectile applies the aim error, rejects a direction it cannot use, fills a Mover whose
 * frame comes from LaunchPlacement, and moves the projectile into an AddObjectEvent. The shot is
 * therefore not in the world yet when the function returns.
 */
#include "objects/LaunchProjectile.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/GameWorld.h"
#include "objects/Mover.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/WeaponOwner.h"

#include <cmath>
#include <memory>

namespace {

// Shots this close to straight up or down take their side axis from y, as z would lie along them.
constexpr float Steep = 0.86f;
constexpr std::int32_t LaunchSoundFlags = 66;
constexpr float LaunchSoundRange = 100.0f;

} // namespace

Matrix34 LaunchPlacement(const Vertex3& direction, const Vertex3& point)
{
    const Vertex3 first = direction.Negated();
    // A cross product with a parallel axis would be zero. For a flight along (0, 0, 1), first is
    // (0, 0, -1), y is the reference and second comes out as (1, 0, 0).
    const Vertex3 reference = std::fabs(direction.z) >= Steep ? Vertex3{0.0f, 1.0f, 0.0f} : Vertex3{0.0f, 0.0f, 1.0f};
    const Vertex3 second = first.Cross(reference).Normalized();
    return Matrix34(first, second, first.Cross(second), point);
}

void LaunchProjectile(GameWorld& world, ProjectileDesc& description, const Vertex3& point, std::int32_t room,
                      const Vertex3& direction, std::int32_t timeMs, WeaponOwner& shooter)
{
    const Vertex3 turned = shooter.ApplyAimError(direction);
    const float lengthSquared = turned.LengthSquared();
    // The negated test also catches NaN. The squared length is checked for infinity because finite
    // components can overflow when squared.
    if (!(lengthSquared > 0.0f) || !Finite(turned) || !std::isfinite(lengthSquared))
        return;
    const Vertex3 along = turned.Normalized();

    Mover start;
    start.room = room;
    start.transform = LaunchPlacement(along, point);
    start.velocity = along * description.speed;
    start.startTime = timeMs;
    ActiveObject& body = shooter.Body();
    auto shot = std::make_unique<Projectile>(&description, start, body.objectId, timeMs);
    shot->shooterTeam = shooter.Team();
    world.App().GameTimeQueue().Post(timeMs,
                                     std::make_unique<AddObjectEvent>(world, std::move(shot), room, 0, -1,
                                                                      SaturatingAddMs(timeMs, description.lifeTimeMs)));
    // The player's own shots get no sound from here.
    if (description.shootSound && !shooter.IsPlayer())
        world.PlaySoundAt(description.shootSound, point, LaunchSoundFlags, LaunchSoundRange);
}
