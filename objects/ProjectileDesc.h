#pragma once
// The description of a projectile (object files of Type LASER): its flight (speed, life time,
// bounces, gravity, drag, elasticity), its damage and team change, what it collides with, its
// sounds, its model and colour, and the impact it makes where it ends.
#include "objects/ObjDesc.h"

#include <cstdint>
#include <string>

class GameWorld;
class RoomTemplate;

class ProjectileDesc : public ObjDesc {
public:
    // The value of Impact that names no impact; any other text, in any case, names a file.
    static constexpr const char* NoImpact = "None";

    // The plain description's keys, then its own in the file format's order; the mass defaults
    // to 0 and the offset is zero.
    ProjectileDesc(const IniFile& file, std::string name, GameWorld& world);
    ~ProjectileDesc() override;

    std::int32_t TypeId() const override { return BlockType::Projectile; }
    // The model at placement; the renderer's frame time is scaled by the time scale for the call
    // (unless the scale is about zero) and restored afterwards.
    void Draw(Renderer& renderer, std::int32_t timeMs, const Matrix34& placement, const Light* lights) const override;

    std::int32_t objectCollisionMode = 1;
    std::int32_t projectileCollisionMode = 0;
    Sound* shootSound = nullptr;
    Sound* ricochetSound = nullptr;
    std::int32_t bounceCount = 0;
    std::int32_t damage = 10;
    std::int32_t newTeam = 0;
    // World units per millisecond.
    float speed = 0.5f;
    // Owned by the room-template cache; null for none.
    RoomTemplate* model = nullptr;
    // ColorR, ColorG, ColorB over 255: yellow by default.
    Vertex3 colour{1.0f, 1.0f, 0.0f};
    std::int32_t lifeTimeMs = 10000;
    bool impactOnTroops = false;
    bool hasImpact = false;
    float timeScale = 1.0f;
    std::string impactName = NoImpact;
    float gravityFactor = 0.0f;
    float dragFactor = 0.0f;
    float elasticityFactor = 1.0f;
};
