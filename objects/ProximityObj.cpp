/*
 * Runs a trigger through the cycle Released, Triggering, Triggered, Releasing and back. Trigger
 * and Release start a change at once and queue a ProximityStateEvent for the end of its animation;
 * that event calls SetState to enter the settled state. Requests during a change start nothing,
 * because Trigger needs Released and Release needs Triggered. Level-action codes reach the same
 * two methods through OnEvent, and both refuse once hits are at or below zero.
 */
#include "objects/ProximityObj.h"

#include "aibridge/CAIMessage.h"
#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/ProximityStateEvent.h"
#include "objects/RemoveObjectEvent.h"
#include "render/Renderer.h"
#include "world/LevelObjectives.h"

#include <memory>

ProximityObj::ProximityObj(GameWorld& world, ProximityDesc& description, const Mover& start, std::int32_t spawnTimeMs,
                           const Vertex3& position, std::int32_t targetIdGiven)
    : Destroyable(description, start, world, spawnTimeMs, targetIdGiven), world_(&world), description_(&description),
      triggerPoint_(position)
{
    triggerType = description.triggerType;
    keyId = description.keyId;
    locked = description.locked;
}

// The bits exclude and are tested one by one: 0 lets anything in, while ByPlayer and ByOthers
// together (0x30) shut everything out.
bool ProximityObj::Allows(WorldContext& world, const WorldObject& object) const
{
    const bool isPlayer = &object == world.Player();
    if ((triggerType & ByOthers) && !isPlayer)
        return false;
    if ((triggerType & ByPlayer) && isPlayer)
        return false;
    if ((triggerType & WithoutKey) && object.KeyValue() != keyId)
        return false;
    // Objects that are not troops pass this test whatever key they carry.
    if ((triggerType & TroopWithoutKey) && object.TypeId() == TroopType && object.TroopKeyValue() != keyId)
        return false;
    return true;
}

void ProximityObj::RunActionOn(std::int32_t occasion, std::int32_t timeMs, std::int32_t target)
{
    if (description_->triggerOn == occasion)
        RunAction(*world_, timeMs, target);
}

// animType picks the animation to wait for and kind the state that follows: an 800 ms Triggering
// animation started at 5000 brings Triggered at 5800.
void ProximityObj::PostStateEnd(std::int32_t timeMs, std::int32_t animType, std::int32_t kind)
{
    world_->App().GameTimeQueue().Post(SaturatingAddMs(timeMs, description_->GetAnimLength(animType)),
                                       std::make_unique<ProximityStateEvent>(*world_, objectId, kind));
}

bool ProximityObj::Trigger(WorldContext& world, WorldObject* object, std::int32_t timeMs)
{
    if (hits <= 0.0f)
        return false;
    // A level action passes no object and so gets past both the lock and the trigger bits.
    if (object && (locked || !Allows(world, *object)))
        return false;
    // Noted before the state test, so an object that stays near a Triggered plate keeps putting
    // off its release.
    lastTriggerRequest_ = timeMs;
    if (state_ != Released)
        return false;
    RunActionOn(ProximityDesc::OnTriggering, timeMs, 0);
    SetState(timeMs, Triggering);
    animationStart = timeMs;
    PostStateEnd(timeMs, Triggering, Triggered);
    return true;
}

bool ProximityObj::Release(WorldContext&, std::int32_t timeMs)
{
    if (hits <= 0.0f || state_ != Triggered)
        return false;
    // With a rest of 500 the sum is 1050: a request 1050 ms old still holds the trigger, one 1051
    // ms old lets it go. The 64-bit sums cannot overflow.
    if (std::int64_t{description_->restMs} + ReleaseDelayMs >= std::int64_t{timeMs} - lastTriggerRequest_)
        return false;
    RunActionOn(ProximityDesc::OnReleasing, timeMs, 0);
    SetState(timeMs, Releasing);
    animationStart = timeMs;
    PostStateEnd(timeMs, Releasing, Released);
    return true;
}

void ProximityObj::SetState(std::int32_t timeMs, std::int32_t state)
{
    const AnimRecord* old = description_->FindAnim(state_);
    // A looping sound would otherwise run on into the next state; one that does not loop is left
    // to finish.
    if (currentSound && old && old->soundLoop)
        world_->StopSound(currentSound);
    state_ = state;
    const AnimRecord* anim = description_->FindAnim(state);
    if (!anim || !anim->sound)
        return;
    currentSound = anim->sound;
    // Zero flags or a zero range in the record count as unset and become 2 and 100.
    world_->PlaySoundOnObject(anim->sound, objectId, timeMs, anim->soundFlags != 0 ? anim->soundFlags : 2,
                              anim->soundRange != 0.0f ? anim->soundRange : 100.0f);
}

void ProximityObj::TakeDamage(GameWorld& world, float amount, ActiveObject*, std::int32_t timeMs, std::int32_t sourceId)
{
    // Later blows stop here, so the removal, the AI message and the action happen for the killing
    // blow alone.
    if (hits <= 0.0f)
        return;
    hits -= amount;
    if (hits > 0.0f)
        return;
    animationStart = timeMs;
    if (!description_->corpse)
        world.App().GameTimeQueue().Post(
            SaturatingAddMs(timeMs, description_->GetAnimLength(ProximityDesc::DestroyedAnim)),
            std::make_unique<RemoveObjectEvent>(world, objectId));
    world.SendToAi(MakeAiMessage<KilledMessage>(timeMs, objectId, sourceId));
    // The source may have left the world by now; the action then gets 0 as its target.
    RunActionOn(ProximityDesc::OnDestroyed, timeMs, world.FindObject(sourceId) ? sourceId : 0);
}

std::int32_t ProximityObj::GetAnimType(std::int32_t) const
{
    return state_;
}

bool ProximityObj::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t code, std::int32_t value)
{
    if (timeMs != eventTime_) {
        eventTime_ = timeMs;
        eventsAtTime_ = 0;
    }
    // The 17th message at one time returns before the RunAction at the end, which breaks the loop.
    // Pinning the count at 17 keeps it from growing further.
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
        // The action runs while the trigger is still locked; code 1 sets its flag before the
        // action.
        RunActionOn(ProximityDesc::OnUnlocking, timeMs, 0);
        locked = false;
        break;
    case 3:
        // Tests the lock as it stands before the flip: OnLocking matches when it is open and about
        // to close.
        if ((description_->triggerOn == ProximityDesc::OnLocking && !locked) ||
            (description_->triggerOn == ProximityDesc::OnUnlocking && locked))
            RunAction(*world_, timeMs, 0);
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
        // Release leaves the state at Releasing, or at Triggered when refused, so the second test
        // cannot undo it in the same message.
        if (state_ == Triggered)
            Release(*world_, timeMs);
        if (state_ == Released)
            Trigger(*world_, nullptr, timeMs);
        break;
    default:
        break;
    }
    // Runs for unknown codes too and whatever triggerOn says, in addition to an occasion's action
    // above.
    RunAction(*world_, timeMs, value);
    return true;
}

void ProximityObj::Draw(Renderer& renderer, const ::Light*)
{
    if (this == world_->Player())
        return;
    const std::int32_t timeMs = renderer.frameTime.load();
    description_->DrawAnim(renderer, mover.TransformAt(timeMs), 0, state_, animationStart, nullptr);
}
