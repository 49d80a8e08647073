/*
 * Runs an object that has hits and shows its damage through its animations. The hits and the time
 * since animationStart give an animation type in GetAnimType, and the box, the collision tests,
 * the snapshot and the drawing all go by that type. TakeDamage lowers the hits and, when they run
 * out, starts the death sequence; OnEvent lets actions destroy, repair, enable or disable the
 * object along the same paths. Damage and the player's nearness share currentSound, so that one
 * can stop or recognise what the other started.
 */
#include "objects/Destroyable.h"

#include "aibridge/CAIMessage.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/DestroyableDesc.h"
#include "objects/GameWorld.h"
#include "objects/RemoveObjectEvent.h"
#include "objects/ShardDesc.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/Drawable.h"
#include "world/DrawableList.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t ObjectSoundFlags = 2;
// An animation sound without its own range reaches a little further than the hit sound.
constexpr float AnimSoundReach = 5.0f;
// A blow below this changes the hits but makes no sound.
constexpr float AudibleBlow = 1.0f;
// Relighting: after moving more than 3 units or turning more than pi / 8.
constexpr float RelightAfterMoveSquared = 9.0f;
constexpr float RelightAfterTurn = 0.3926991f;

Vertex3 Centre(const BBox& box)
{
    return (box.min + box.max) * 0.5f;
}

} // namespace

Destroyable::Destroyable(DestroyableDesc& description, const Mover& start, GameWorld& world, std::int32_t spawnTimeMs,
                         std::int32_t targetIdGiven)
    : ActiveObject(&description, start), hits(description.hits), animationStart(spawnTimeMs), world_(&world)
{
    // A targetId of 0 keeps the one the base took from the description.
    if (targetIdGiven != 0)
        targetId = targetIdGiven;
    // The modes are copied because OnEvent switches them for this object alone and later restores
    // them from the description.
    objectCollisionMode = description.objectCollisionMode;
    projectileCollisionMode = description.projectileCollisionMode;
    // Without localLight no light buffers are made here; the lighting and drawing code checks the
    // size of Lights() before it uses one.
    if (description.localLight)
        CreateLights();
}

DestroyableDesc* Destroyable::Desc() const
{
    // The cast gives null for a description of another kind, which is why the callers test the
    // result.
    return dynamic_cast<DestroyableDesc*>(Description());
}

std::int32_t Destroyable::TypeId() const
{
    return BlockType::Destroyable;
}

std::int32_t Destroyable::GetAnimType(std::int32_t timeMs) const
{
    const DestroyableDesc* desc = Desc();
    if (!desc)
        return 1;
    const std::int32_t n = desc->NumAnims();
    if (hits > 0.0f) {
        // Hits above the description's (a repaired or a negative blow) count as whole.
        const float hurt = desc->hits > 0.0f ? 1.0f - hits / desc->hits : 0.0f;
        // With a corpse the last two animations are the death and the corpse, otherwise only the
        // last is the death; the rest are stages of damage. Of 5 animations with a corpse, 1 to 3
        // show damage, 4 is the death and 5 the corpse.
        const float stages = static_cast<float>(n - 2 + (desc->corpse ? 0 : 1));
        // For n = 5 with a corpse and 60 of 100 hits left, 3 * 0.4 = 1.2 gives stage 1, so type 2;
        // 30 hits left give 2.1 and type 3. The 0.001 keeps a product such as 0.9999999 from
        // falling a stage short.
        const float stage = std::trunc(stages * hurt + 0.001f);
        return stage > 0.0f ? 1 + static_cast<std::int32_t>(std::min(stage, static_cast<float>(n))) : 1;
    }
    // The death animation holds up to and including its full length, then the corpse's takes over.
    // The 64-bit difference cannot overflow, however far apart the two times are.
    if (desc->corpse && std::int64_t{timeMs} - animationStart <= desc->GetAnimLength(n - 1))
        return std::max(n - 1, 1);
    return std::max(n, 1);
}

// ---- blows and actions ----

bool Destroyable::RunAction(GameWorld& world, std::int32_t timeMs, std::int32_t concernedId)
{
    const DestroyableDesc* desc = Desc();
    Level* level = world.CurrentLevel();
    LevelObjectives* objectives = level ? level->Objectives() : nullptr;
    // Action id 0 means the object has no action; without a level or its objectives there is
    // nothing to run it, and the result is false.
    if (!desc || desc->actionId == 0 || !objectives)
        return false;
    return objectives->RunAction(timeMs, desc->actionId, ActionMessage::Go, concernedId);
}

void Destroyable::StartAnimSound(GameWorld& world, const AnimRecord& anim, std::int32_t timeMs)
{
    // The sound is remembered so that PlayStateSound does not start it a second time and
    // StopStateSound can end it.
    currentSound = anim.sound;
    // Desc() is used unchecked here, so a caller must have made sure of the description, as
    // TakeDamage and PlayStateSound do. With a description range of 40 an animation without its
    // own range is heard to 45.
    const float range = anim.soundRange != 0.0f ? anim.soundRange : Desc()->range + AnimSoundReach;
    world.PlaySoundOnObject(anim.sound, objectId, timeMs, anim.soundFlags | ObjectSoundFlags, range);
}

void Destroyable::TakeDamage(GameWorld& world, float amount, ActiveObject*, std::int32_t timeMs, std::int32_t sourceId)
{
    DestroyableDesc* desc = Desc();
    // An object already destroyed takes no more blows, so the burst, the removal and the messages
    // below happen once. The negated test also turns away hits that are not a number.
    if (!desc || !(hits > 0.0f))
        return;
    // The type is taken before and after the blow, and an animation sound starts only if the blow
    // moved the object to another type.
    const std::int32_t before = GetAnimType(timeMs);
    // The burst starts from the box the object had before the blow.
    const BBox whole = GetBoxAt(timeMs);
    hits -= amount;
    const std::int32_t after = GetAnimType(timeMs);
    if (amount >= AudibleBlow && desc->hitSound)
        world.PlaySoundOnObject(desc->hitSound, objectId, timeMs, ObjectSoundFlags, desc->range);
    if (after != before) {
        if (const AnimRecord* anim = desc->FindAnim(after)) {
            // Only a looping animation silences the running sound first; a sound that does not
            // loop is started beside it.
            if (anim->soundLoop && currentSound)
                world.StopSound(currentSound);
            if (anim->sound)
                StartAnimSound(world, *anim, timeMs);
        }
    }
    // The source may have left the world by now. The action then gets 0 as the one concerned,
    // while the AI message below still carries the original id.
    const std::int32_t concerned = world.FindObject(sourceId) ? sourceId : 0;
    if (hits > 0.0f) {
        // OnEveryHit covers the blows the object survives; the blow that destroys it passes this
        // by and answers only to OnDestruction.
        if (desc->triggerOn == DestroyableDesc::OnEveryHit)
            RunAction(world, timeMs, concerned);
        return;
    }

    // From here on the time counts from the destruction: GetAnimType measures the death animation
    // by it, and the drawing gets it as the animation's start.
    animationStart = timeMs;
    // Only a shard description makes a burst; a death impact of any other type is ignored here, as
    // is an object whose box was empty.
    if (auto* burst = desc->deathImpact && desc->deathImpact->TypeId() == BlockType::Shard
            ? dynamic_cast<ShardDesc*>(desc->deathImpact)
            : nullptr;
        burst && !whole.empty) {
        Vertex3 point = Centre(whole);
        point.z += desc->deathImpactHeight;
        burst->Spawn(world, RoomIndex(), point, timeMs);
    }
    // An object without a corpse leaves the world once its last animation has played. The event is
    // given the id and not a pointer, and the saturating sum keeps a very late time from wrapping
    // round to an early one. With a corpse nothing is posted and the object stays.
    if (!desc->corpse)
        world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, desc->GetAnimLength(desc->NumAnims())),
                                         std::make_unique<RemoveObjectEvent>(world, objectId));
    world.SendToAi(MakeAiMessage<KilledMessage>(timeMs, objectId, sourceId));
    if (desc->triggerOn == DestroyableDesc::OnDestruction)
        RunAction(world, timeMs, concerned);
}

void Destroyable::ShowDebug(const char* text)
{
    // The text is used as a format and must hold exactly one integer conversion, which receives
    // the targetId.
    if (world_ && world_->App().Prefs().misc.actionDebug)
        world_->ShowMessage(FormatText(text, targetId), Color4{1.0f, 1.0f, 0.0f, -1.0f}, DebugMessageMs);
}

bool Destroyable::OnEvent(AppContext&, std::int32_t time, std::int32_t code, std::int32_t value)
{
    const DestroyableDesc* desc = Desc();
    if (!world_ || !desc)
        return false;
    // Taken before the switch, because code 1 changes the hits: codes 1 and 2 return whether the
    // object stood when the event came.
    const bool standing = hits > 0.0f;
    switch (code) {
    case 0:
        return RunAction(*world_, time, value);
    case 1:
        // One more than the hits left takes 40 hits to -1. The amount is thus above AudibleBlow
        // even for a nearly destroyed object, so the hit sound plays too. Source 0 means that
        // nobody is concerned.
        if (standing)
            TakeDamage(*world_, hits + 1.0f, nullptr, time, 0);
        ShowDebug("Destroyable %d is destroyed.");
        return standing;
    case 2:
        // Only a standing object is repaired. A destroyed one stays so, since its removal may
        // already be queued.
        if (standing)
            hits = desc->hits;
        ShowDebug("Destroyable %d is repaired.");
        return standing;
    case 3:
        // Code 4 overwrote both modes, so they come back from the description. Codes 3 and 4
        // return false although they have done their work.
        objectCollisionMode = desc->objectCollisionMode;
        projectileCollisionMode = desc->projectileCollisionMode;
        SetDisabled(false);
        ShowDebug("Destroyable %d is enabled.");
        return false;
    case 4:
        // Both steps are needed: the modes end the contacts found in CollideWith, and the disabled
        // flag makes Draw skip the object.
        objectCollisionMode = NoCollision;
        projectileCollisionMode = NoCollision;
        SetDisabled(true);
        ShowDebug("Destroyable %d is disabled.");
        return false;
    default:
        return false;
    }
}

// ---- state sound ----

float Destroyable::Range() const
{
    const DestroyableDesc* desc = Desc();
    return desc ? desc->range : 0.0f;
}

bool Destroyable::ProximityTrigger(WorldContext& world, WorldObject* other, std::int32_t timeMs)
{
    auto* game = dynamic_cast<GameWorld*>(&world);
    return game && PlayStateSound(*game, other, timeMs);
}

bool Destroyable::ProximityRelease(WorldContext& world, std::int32_t timeMs)
{
    auto* game = dynamic_cast<GameWorld*>(&world);
    return game && StopStateSound(*game, timeMs);
}

bool Destroyable::PlayStateSound(GameWorld& world, const WorldObject* object, std::int32_t timeMs)
{
    const DestroyableDesc* desc = Desc();
    // Only the player sets off the sound; other objects that come near are ignored.
    if (!desc || !object || object != world.Player())
        return false;
    const AnimRecord* anim = desc->FindAnim(GetAnimType(timeMs));
    // Stamped before the early returns, so that each call with the player near renews the hold
    // that StopStateSound waits out, even when no sound is started.
    lastSoundTime = timeMs;
    // The right sound is already current; starting it again at each call would lay copies over
    // each other.
    if (anim && anim->sound && anim->sound == currentSound)
        return true;
    if (currentSound && !anim)
        return true;
    if (anim && anim->soundLoop && currentSound)
        world.StopSound(currentSound);
    if (anim && anim->sound)
        StartAnimSound(world, *anim, timeMs);
    return true;
}

bool Destroyable::StopStateSound(GameWorld& world, std::int32_t timeMs)
{
    // The sound outlasts the last call of PlayStateSound by StateSoundHoldMs, so a short gap
    // between calls does not cut it off.
    if (std::int64_t{timeMs} - lastSoundTime < StateSoundHoldMs)
        return false;
    if (currentSound)
        world.StopSound(currentSound);
    // Must be cleared: PlayStateSound would otherwise take the stopped sound for a running one and
    // stay silent when the player returns.
    currentSound = nullptr;
    return true;
}

// ---- place, box and snapshot ----

BBox Destroyable::GetBoxAt(std::int32_t timeMs) const
{
    const DestroyableDesc* desc = Desc();
    // Without models the description has no box: nothing to hit, rather than an error in play.
    if (!desc || desc->subModels.empty())
        return BBox();
    const BBox box = desc->GetAnimBox(GetAnimType(timeMs));
    // An empty or full box goes back as it stands, since GetPosition and TakeDamage test those
    // flags.
    if (box.empty || box.full)
        return box;
    const Matrix34 placement = mover.TransformAt(timeMs);
    return BBox(placement.TransformPoint(box.min), placement.TransformPoint(box.max));
}

Vertex3 Destroyable::GetPosition(std::int32_t timeMs) const
{
    const BBox box = GetBoxAt(timeMs);
    // The position is the middle of the current animation's box, not the mover's place, so it can
    // shift when the type changes. Without a usable box it is the zero vector.
    return box.empty || box.full ? Vertex3() : Centre(box);
}

ObjInfoPtr Destroyable::MakeObjInfo(std::int32_t timeMs) const
{
    return std::make_unique<DestroyableObjInfo>(timeMs, Width(), Height(), mover, TypeId(), targetId,
                                                GetAnimType(timeMs), GetPosition(timeMs));
}

// ---- collision ----

std::optional<SegmentContact> Destroyable::SegmentHitBox(std::int32_t timeMs, const Vertex3& start, const Vertex3& end)
{
    const DestroyableDesc* desc = Desc();
    if (!desc)
        return std::nullopt;
    const Matrix34 placement = mover.TransformAt(timeMs);
    SegmentHit hit;
    if (!desc->AnimSegmentHitTransformed(timeMs - animationStart, GetAnimType(timeMs), start, end, placement, &hit))
        return std::nullopt;
    // This stands in when the hit names no valid triangle: the direction from the segment's end
    // back to its start. A triangle's normal is in model space and has to be rotated into the
    // world.
    Vertex3 normal = (start - end).Normalized();
    if (hit.mesh && hit.triangle >= 0 && hit.triangle < static_cast<std::int32_t>(hit.mesh->triangles.size()))
        normal = placement.RotateVector(hit.mesh->triangles[static_cast<std::size_t>(hit.triangle)].normal);
    return SegmentContact{hit.point, normal};
}

bool Destroyable::CollideWith(std::int32_t timeMs, const ActiveObject& moving, const ContactProbe& sweep,
                              ContactList& contacts)
{
    const std::int32_t mode =
        moving.TypeId() == BlockType::Projectile ? ProjectileCollisionMode() : ObjectCollisionMode();
    const DestroyableDesc* desc = Desc();
    // Cylinder is left to the base class, ModelGeometry is worked out below, and any other mode,
    // NoCollision among them, gives no contact. Projectiles go by a mode of their own.
    if (mode == Cylinder || !desc)
        return mode == Cylinder && ActiveObject::CollideWith(timeMs, moving, sweep, contacts);
    if (mode != ModelGeometry)
        return false;
    const Matrix34 placement = mover.TransformAt(timeMs);
    // The models stay as stored and the moving object is brought into their space instead; the
    // results are turned back by placement.
    const Matrix34 inverse = placement.InverseRigid();
    const std::int32_t elapsed = timeMs - animationStart;
    const std::int32_t type = GetAnimType(timeMs);
    // An object without width is traced as a point along the segment from its previous to its
    // present position, and the nearest hit gives a single contact of depth 0.
    if (moving.Width() == 0.0f) {
        SegmentHit hit;
        if (!desc->AnimSegmentNearestHit(elapsed, type, inverse.TransformPoint(sweep.previousPosition),
                                         inverse.TransformPoint(sweep.position), &hit))
            return false;
        Vertex3 normal = sweep.motion.Negated().Normalized();
        if (hit.mesh && hit.triangle >= 0 && hit.triangle < static_cast<std::int32_t>(hit.mesh->triangles.size()))
            normal = placement.RotateVector(hit.mesh->triangles[static_cast<std::size_t>(hit.triangle)].normal);
        contacts.hitPoint = placement.TransformPoint(hit.point);
        contacts.hasHitPoint = true;
        contacts.Add(Contact{nullptr, normal, 0.0f}, sweep.motion);
        return true;
    }
    // The probe is copied because its positions change space. The positions take the whole
    // inverse, but the motion is a direction and is only rotated, as moving it would falsify it.
    ContactProbe local = sweep;
    local.cache = nullptr;
    local.position = inverse.TransformPoint(sweep.position);
    local.previousPosition = inverse.TransformPoint(sweep.previousPosition);
    local.motion = inverse.RotateVector(sweep.motion);
    // Contacts are gathered in a list of their own, since they are in model space until converted
    // below, while the caller's list is in world space.
    ContactList mine;
    if (!desc->AnimCollectContacts(elapsed, type, local, mine) || mine.count == 0)
        return false;
    if (mine.hasHitPoint) {
        contacts.hitPoint = placement.TransformPoint(mine.hitPoint);
        contacts.hasHitPoint = true;
    }
    // However many contacts were found, at most two normals are passed on, both with the last
    // surface and the largest depth. The motion given to Add is the world one, to match the
    // rotated normals.
    contacts.Add(Contact{mine.lastSurface, placement.RotateVector(mine.firstNormal), mine.largestDepth}, sweep.motion);
    if (mine.count >= 2)
        contacts.Add(Contact{mine.lastSurface, placement.RotateVector(mine.secondNormal), mine.largestDepth},
                     sweep.motion);
    return true;
}

// ---- drawing and light ----

bool Destroyable::RelightIfStale(std::int32_t subModel, const ::Light& lights, std::int32_t timeMs)
{
    const DestroyableDesc* desc = Desc();
    if (!desc || subModel < 1 || subModel > static_cast<std::int32_t>(Lights().size()))
        return false;
    const Matrix34 placement = mover.TransformAt(timeMs);
    // The translation column of the 3x4 matrix.
    const Vertex3 at{placement.m[3], placement.m[7], placement.m[11]};
    const float heading = mover.GetHeading();
    // The squared distance is compared with 9 to save the root: a move of exactly 3 units does not
    // relight yet, 3.1 units (9.61) does.
    if (!((at - lastLitPosition_).LengthSquared() > RelightAfterMoveSquared ||
          std::fabs(heading - lastLitHeading_) > RelightAfterTurn))
        return false;
    const SubModel& sub = desc->subModels[static_cast<std::size_t>(subModel - 1)];
    auto* list = sub.model ? dynamic_cast<DrawableList*>(sub.model->objects.get()) : nullptr;
    if (!list)
        return false;
    ColorBufferSet* cache = Lights()[static_cast<std::size_t>(subModel - 1)].get();
    // The old colours belong to the former place and are dropped before the new ones are written.
    cache->ClearAll();
    // The model the animation shows is lit as posed now; another stands in its first pose.
    const std::int32_t type = GetAnimType(timeMs);
    const AnimRecord* anim = desc->FindAnim(type);
    if (anim && anim->subModel == subModel)
        desc->LightAnim(timeMs, placement, lights, cache, type, animationStart);
    else
        list->LightObjects(0, lights, cache, placement);
    lastLitPosition_ = at;
    lastLitHeading_ = heading;
    return true;
}

void Destroyable::Relight(GameWorld& world, std::int32_t timeMs)
{
    const Room* room = world.GetRoom(RoomIndex());
    const DestroyableDesc* desc = Desc();
    // The light comes from the template of the room the object is in; without a room or lights the
    // buffers keep their colours.
    if (!room || !room->GetTemplate().lights || !desc)
        return;
    for (std::int32_t i = 1; i <= desc->GetSubModelCount(); ++i)
        RelightIfStale(i, *room->GetTemplate().lights, timeMs);
}

void Destroyable::Draw(Renderer& renderer, const ::Light* lights)
{
    const DestroyableDesc* desc = Desc();
    // The player's own object is not drawn here, nor is a disabled one.
    if (!desc || IsDisabled() || (world_ && world_->Player() == this))
        return;
    const std::int32_t timeMs = renderer.frameTime.load();
    const std::int32_t type = GetAnimType(timeMs);
    const AnimRecord* anim = desc->FindAnim(type);
    if (!anim)
        return;
    // A sub-model the description does not have gets no light buffer: it draws unlit.
    const bool lit = anim->subModel >= 1 && anim->subModel <= static_cast<std::int32_t>(Lights().size());
    // Relighting comes before the buffer is used, so a moved object shows its new light in the
    // same frame. Objects whose TypeId is Pickup are not relit here.
    if (lit && lights && TypeId() != BlockType::Pickup)
        RelightIfStale(anim->subModel, *lights, timeMs);
    ColorBufferSet* cache = lit ? Lights()[static_cast<std::size_t>(anim->subModel - 1)].get() : nullptr;
    desc->DrawAnim(renderer, mover.TransformAt(timeMs), 0, type, animationStart, cache);
}
