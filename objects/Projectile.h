#pragma once
// A shot in flight: a bullet, bolt, spark or fragment that a weapon launch fires or a shard
// spawn throws out, described by a ProjectileDesc. It flies under its own variant of the physics
// tick, bounces off the world as often as its description allows, damages the first object it
// hits that is not its shooter, spawns its impact, and leaves the world through a
// RemoveObjectEvent. Once it has hit or used up its bounces it is spent: it neither moves nor hits
// again while its removal is on its way.
#include "objects/ActiveObject.h"

#include <cstdint>

class ProjectileDesc;

class Projectile final : public ActiveObject {
public:
    // Flying as the start mover says; no shooter is id 0. The shooter's team is -1 until the
    // launcher sets it.
    Projectile(ProjectileDesc* description, const Mover& start, std::int32_t shooter, std::int32_t creationTimeMs);

    std::int32_t TypeId() const override;
    // The model animates from the launch: it is drawn at the time since creation.
    void Draw(Renderer& renderer, const ::Light* lights) override;
    // The bounce off the world after a sweep with one or two contacts; the last one ends the flight.
    void SlideOnContacts(GameWorld& world, std::int32_t timeMs, const ContactProbe& sweep,
                         const ContactList& contacts) override;
    // The hit: damage to the other object, the impact, and the end of the flight. The shooter is
    // never hit.
    void OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                std::int32_t timeMs) override;
    bool FindContacts(GameWorld& world, std::int32_t timeMs, ContactProbe& sweep, ContactList& contacts) override;
    void Update(GameWorld& world, std::int32_t timeMs, std::int32_t stepMs, bool stopOnContact) override;

    // The description's impact, spawned in the projectile's room at the point; nothing when it
    // names none, names something that is no burst of shards, or cannot be loaded.
    void SpawnImpact(GameWorld& world, const Vertex3& point, std::int32_t timeMs);

    const ProjectileDesc* Desc() const { return desc_; }
    // A shot passes through its shooter's team mates. A negative team is no side at all (a placed
    // troop, the player's without an AI, a shard): it makes nobody a team mate.
    bool SparesTeam(std::int32_t team) const { return shooterTeam >= 0 && team == shooterTeam; }
    bool Spent() const { return spent_; }

    std::int32_t creationTime;
    std::int32_t shooterId;
    std::int32_t shooterTeam = -1;
    // With 0 the projectile neither hits objects nor is hit by them.
    std::int32_t damage = 0;
    std::int32_t bouncesLeft = 0;

private:
    // Spent where it stands at the time; its removal is posted for then.
    void EndFlight(GameWorld& world, std::int32_t timeMs);
    // The rotation turned so that its first axis lies along the flight.
    void FaceFlight();

    ProjectileDesc* desc_;
    bool spent_ = false;
};

static_assert(FitsActiveObjectPool<Projectile>);
