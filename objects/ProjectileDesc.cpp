/*
 * Loads a shot's settings from its object file and draws its model on a clock of the shot's own.
 * The constructor copies the keys into public fields that other code reads later;
 * ShardDesc::Spawn, for one, takes speed and lifeTimeMs from them. Draw leaves those fields alone
 * but borrows the renderer's shared frame time while the model is drawn.
 */
#include "objects/ProjectileDesc.h"

#include "core/IniFile.h"
#include "core/TimeMath.h"
#include "objects/GameWorld.h"
#include "render/Renderer.h"
#include "world/RoomTemplate.h"

#include <cmath>

namespace {

// Colour keys are 0..255.
constexpr float ColourUnit = 0.00392156862745098f;
// Up to three bounces of one kind of shot are heard at once.
constexpr std::int32_t RicochetSoundSlots = 3;

} // namespace

ProjectileDesc::ProjectileDesc(const IniFile& file, std::string name, GameWorld& world)
    : ObjDesc(file, std::move(name), StepHeightPreference(world))
{
    offset = Vertex3{0.0f, 0.0f, 0.0f};
    mass = file.GetFloat("Physics", "Mass", 0.0f);
    bounceCount = file.GetInt("Stats", "BounceCount", 0);
    damage = file.GetInt("Stats", "Damage", 10);
    speed = file.GetFloat("Stats", "Speed", 0.5f);
    lifeTimeMs = file.GetInt("Stats", "LifeTime", 10000);
    newTeam = file.GetInt("Stats", "NewTeam", 0);
    impactOnTroops = file.GetBool("Stats", "ImpactOnTO", false);
    timeScale = file.GetFloat("Stats", "TimeScale", 1.0f);
    impactName = file.GetString("Stats", "Impact", NoImpact);
    hasImpact = impactName != NoImpact;
    gravityFactor = file.GetFloat("Physics", "GravMul", 0.0f);
    dragFactor = file.GetFloat("Physics", "DragMul", 0.0f);
    elasticityFactor = file.GetFloat("Physics", "ElasticityMul", 1.0f);
    objectCollisionMode = file.GetInt("Physics", "Objects", 1);
    projectileCollisionMode = file.GetInt("Physics", "Projectiles", 0);
    shootSound = LookupSound(file, world, "Shoot");
    ricochetSound = LookupSound(file, world, "Ricochet", {}, RicochetSoundSlots);
    // Each channel is scaled from 0..255 to 0..1, so a key of 128 becomes about 0.502.
    colour = Vertex3{file.GetFloat("Stats", "ColorR", 255.0f), file.GetFloat("Stats", "ColorG", 255.0f),
                     file.GetFloat("Stats", "ColorB", 0.0f)} *
        ColourUnit;
    // A missing Draw key reads as "~", which leaves model null, and Draw then draws nothing.
    const std::string modelName = file.GetString("Graphics", "Draw", "~");
    if (modelName != "~")
        model = LoadModel(world, modelName);
}

ProjectileDesc::~ProjectileDesc() = default;

void ProjectileDesc::Draw(Renderer& renderer, std::int32_t timeMs, const Matrix34& placement, const Light*) const
{
    const std::int32_t saved = renderer.frameTime.load();
    // With a scale of 0.5, time 2000 is drawn as 1000. The product is taken in double because a
    // float holds whole milliseconds exactly only up to 16777216, under five hours.
    if (std::fabs(timeScale) > 0.00001f)
        renderer.frameTime = SaturatingMs(static_cast<double>(timeMs) * timeScale);
    if (model)
        model->DrawAt(renderer, placement, nullptr);
    renderer.frameTime = saved;
}
