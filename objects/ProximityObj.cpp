#include "objects/ProximityObj.h"

#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/ProximityStateEvent.h"
#include "render/Renderer.h"
#include "world/LevelObjectives.h"

#include <memory>

ProximityObj::ProximityObj(GameWorld& world, ProximityDesc& description, const Mover& start, std::int32_t spawnTimeMs,
                           const Vertex3& position, std::int32_t targetIdGiven)
    : ActiveObject(&description, start), world_(&world), description_(&description), triggerPoint_(position),
      hits_(description.keys.hits), animStart_(spawnTimeMs)
{
    if (targetIdGiven != 0)
        targetId = targetIdGiven;
    objectCollisionMode = description.keys.objectCollision;
    projectileCollisionMode = description.keys.projectileCollision;
    triggerType = description.triggerType;
    keyId = description.keyId;
    locked = description.locked;
}

bool ProximityObj::Allows(WorldContext& world, const WorldObject& object) const
{
    const bool isPlayer = &object == world.Player();
    if ((triggerType & ByOthers) && !isPlayer)
        return false;
    if ((triggerType & ByPlayer) && isPlayer)
        return false;
    if ((triggerType & WithoutKey) && object.KeyValue() != keyId)
        return false;
    if ((triggerType & TroopWithoutKey) && object.TypeId() == TroopType && object.TroopKeyValue() != keyId)
        return false;
    return true;
}

void ProximityObj::RunActionOn(std::int32_t occasion, std::int32_t timeMs, std::int32_t target)
{
    if (description_->keys.triggerOn == occasion)
        RunLevelAction(*world_, timeMs, description_->keys.actionId, target);
}

void ProximityObj::PostStateEnd(std::int32_t timeMs, std::int32_t animType, std::int32_t kind)
{
    world_->App().GameTimeQueue().Post(SaturatingAddMs(timeMs, description_->GetAnimLength(animType)),
                                       std::make_unique<ProximityStateEvent>(*world_, objectId, kind));
}

bool ProximityObj::Trigger(WorldContext& world, WorldObject* object, std::int32_t timeMs)
{
    if (hits_ <= 0.0f)
        return false;
    if (object && (locked || !Allows(world, *object)))
        return false;
    lastTriggerRequest_ = timeMs;
    if (state_ != Released)
        return false;
    RunActionOn(ProximityDesc::OnTriggering, timeMs, 0);
    SetState(timeMs, Triggering);
    animStart_ = timeMs;
    PostStateEnd(timeMs, Triggering, Triggered);
    return true;
}

bool ProximityObj::Release(WorldContext&, std::int32_t timeMs)
{
    if (hits_ <= 0.0f || state_ != Triggered)
        return false;
    if (std::int64_t{description_->restMs} + ReleaseDelayMs >= std::int64_t{timeMs} - lastTriggerRequest_)
        return false;
    RunActionOn(ProximityDesc::OnReleasing, timeMs, 0);
    SetState(timeMs, Releasing);
    animStart_ = timeMs;
    PostStateEnd(timeMs, Releasing, Released);
    return true;
}

void ProximityObj::SetState(std::int32_t timeMs, std::int32_t state)
{
    const AnimRecord* old = description_->FindAnim(state_);
    if (currentSound_ && old && old->soundLoop)
        world_->StopSound(currentSound_);
    state_ = state;
    const AnimRecord* anim = description_->FindAnim(state);
    if (!anim || !anim->sound)
        return;
    currentSound_ = anim->sound;
    world_->PlaySoundOnObject(anim->sound, objectId, timeMs, anim->soundFlags != 0 ? anim->soundFlags : 2,
                              anim->soundRange != 0.0f ? anim->soundRange : 100.0f);
}

void ProximityObj::TakeDamage(GameWorld& world, float amount, ActiveObject*, std::int32_t timeMs, std::int32_t sourceId)
{
    if (hits_ <= 0.0f)
        return;
    hits_ -= amount;
    if (hits_ > 0.0f)
        return;
    animStart_ = timeMs;
    EndDestroyedObject(world, *this, timeMs, sourceId, description_->GetAnimLength(ProximityDesc::DestroyedAnim),
                       description_->keys.corpse);
    if (description_->keys.actionId != 0)
        RunActionOn(ProximityDesc::OnDestruction, timeMs, LiveSourceId(world, sourceId));
}

bool ProximityObj::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t code, std::int32_t value)
{
    if (timeMs != eventTime_) {
        eventTime_ = timeMs;
        eventsAtTime_ = 0;
    }
    if (++eventsAtTime_ > MaxEventsAtOneTime) {
        eventsAtTime_ = MaxEventsAtOneTime + 1;
        return true;
    }
    const auto say = [&](const char* what) {
        ShowActionDebug(*world_, FormatText("ProximityObj %d is %s", targetId, what));
    };
    switch (code) {
    case 1:
        say("locked");
        locked = true;
        RunActionOn(ProximityDesc::OnLocking, timeMs, 0);
        break;
    case 2:
        say("unlocked");
        RunActionOn(ProximityDesc::OnUnlocking, timeMs, 0);
        locked = false;
        break;
    case 3:
        if ((description_->keys.triggerOn == ProximityDesc::OnLocking && !locked) ||
            (description_->keys.triggerOn == ProximityDesc::OnUnlocking && locked))
            RunLevelAction(*world_, timeMs, description_->keys.actionId, 0);
        locked = !locked;
        say(locked ? "locked" : "unlocked");
        break;
    case 4:
        if (state_ == Released) {
            say("triggered");
            Trigger(*world_, nullptr, timeMs);
        }
        break;
    case 5:
        if (state_ == Triggered) {
            say("released");
            Release(*world_, timeMs);
        }
        break;
    case 6:
        if (state_ == Triggered)
            Release(*world_, timeMs);
        if (state_ == Released)
            Trigger(*world_, nullptr, timeMs);
        break;
    default:
        break;
    }
    RunLevelAction(*world_, timeMs, description_->keys.actionId, value);
    return true;
}

void ProximityObj::Draw(Renderer& renderer, const ::Light*)
{
    if (this == world_->Player())
        return;
    const std::int32_t timeMs = renderer.frameTime.load();
    description_->DrawAnim(renderer, mover.TransformAt(timeMs), 0, state_, animStart_, nullptr);
}
