/*
 * Runs a door through closed, opening, open and closing. Open and Close start a change only from
 * the opposite resting state: they run the level action, set the new state, stamp its start and
 * post an event, due when the animation ends, that carries the resting state to follow. The state
 * number doubles as the animation number, so drawing, segment tests and collision ask the
 * description for that state's animation, placed in the portal by GetTransform. Level-action codes
 * drive the same two methods and also set the lock, which Open itself does not check; a caller
 * that respects the lock must test it first.
 */
#include "objects/Door.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/Matrix34.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/DoorStateEvent.h"
#include "objects/GameWorld.h"
#include "world/Drawable.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/LevelObjectives.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldContext.h"
#include "world/WorldObject.h"

#include <memory>

namespace {

// The first anchor among the model's members, skipping members of other kinds; null without a
// model, without anchors or when none matches.
const KivAnchor* FirstAnchor(const RoomTemplate* model)
{
    if (!model || !model->anchors)
        return nullptr;
    for (const auto& member : model->anchors->Members()) {
        if (const auto* anchor = dynamic_cast<const KivAnchor*>(member.get()))
            return anchor;
    }
    return nullptr;
}

} // namespace

Door::Door(WorldContext& world, const DoorDesc& description, std::int32_t state, std::int32_t creationArgument)
    : world_(&world), description_(&description), state_(state), creationArgument_(creationArgument)
{
    // Copied so that each door has its own lock and action: an event that locks this door leaves
    // others made from the same description alone.
    targetId = description.targetId;
    triggerType = description.triggerType;
    keyId = description.keyId;
    actionId = description.actionId;
    locked = description.locked;
}

std::unique_ptr<Door> Door::FromFile(GameWorld& world, const std::string& objectFile)
{
    // The cast gives null both for a failed load and for a description of another kind, so one
    // test covers the two.
    const auto* description = dynamic_cast<const DoorDesc*>(world.LoadObjectFile(objectFile));
    if (!description)
        return nullptr;
    return std::make_unique<Door>(world, *description, StateClosed, 3);
}

void Door::RunActionOn(std::int32_t occasion, std::int32_t timeMs, std::int32_t target)
{
    if (description_->triggerOn == occasion)
        RunLevelAction(*world_, timeMs, actionId, target);
}

// The event holds the door's id, not a pointer to the door. The sum saturates, so a time near the
// end of the clock's range cannot wrap into the past and end the state at once.
void Door::PostStateEnd(std::int32_t timeMs, std::int32_t animType, std::int32_t kind)
{
    world_->App().GameTimeQueue().Post(SaturatingAddMs(timeMs, description_->GetAnimLength(animType)),
                                       std::make_unique<DoorStateEvent>(*world_, doorId, kind));
}

bool Door::Open(WorldContext&, std::int32_t timeMs)
{
    // Stamped before the state test: a request made while the door is already open returns false
    // but still puts off its closing.
    lastOpenRequest_ = timeMs;
    if (GetState() != StateClosed)
        return false;
    RunActionOn(DoorDesc::OnOpening, timeMs, 0);
    SetState(*world_, StateOpening);
    stateStart_ = timeMs;
    PostStateEnd(timeMs, StateOpening, StateOpen);
    return true;
}

bool Door::Close(WorldContext&, std::int32_t timeMs)
{
    if (GetState() != StateOpen)
        return false;
    // With a rest of 500 ms the door refuses to close until more than 1050 ms have passed since
    // the last request: at 1050 it stays, at 1051 it closes. The 64-bit terms keep the sum and the
    // difference from overflowing.
    if (std::int64_t{description_->restMs} + CloseDelayMs >= std::int64_t{timeMs} - lastOpenRequest_)
        return false;
    RunActionOn(DoorDesc::OnClosing, timeMs, 0);
    SetState(*world_, StateClosing);
    stateStart_ = timeMs;
    PostStateEnd(timeMs, StateClosing, StateClosed);
    return true;
}

void Door::PlayAtSides(Sound* sound, std::int32_t roomIndex, std::int32_t flags, float range)
{
    // A side may be null and is skipped. When both sides lie in the given room, the sound plays at
    // each.
    for (const PortalLink* side : {firstSide, secondSide}) {
        if (side && side->GetRoom().Index() == roomIndex)
            world_->PlaySoundAt(sound, side->Centre(), flags, range);
    }
}

void Door::SetState(WorldContext&, std::int32_t state)
{
    state_ = state;
    const AnimRecord* anim = description_->FindAnim(state);
    // The previous sound is cut when the new state has no animation or a looping one; otherwise it
    // may play out under the new one.
    if (currentSound_ && (!anim || anim->soundLoop))
        world_->StopSound(currentSound_);
    if (!anim || !anim->sound)
        return;
    currentSound_ = anim->sound;
    // Heard in the player's room only; without a player nobody hears it.
    const WorldObject* player = world_->Player();
    if (!player)
        return;
    const float range =
        anim->soundRange != 0.0f ? anim->soundRange : static_cast<float>(world_->App().Prefs().sounds.doorRange);
    // Zero in the animation record means unset: the range then comes from the preference and the
    // flags become 2.
    PlayAtSides(anim->sound, player->RoomIndex(), anim->soundFlags != 0 ? anim->soundFlags : 2, range);
}

void Door::OnLockedTouch(WorldContext&, WorldObject& object, std::int32_t timeMs)
{
    // The flag lets the first touch through whatever the clock says. Ignored touches do not move
    // the time, so after a reaction at 10000 one at 24999 is dropped and one at 25000 reacts, even
    // if the object kept pushing.
    if (lockedTouched_ && std::int64_t{timeMs} - lastLockedTouch_ < LockedTouchIntervalMs)
        return;
    lockedTouched_ = true;
    lastLockedTouch_ = timeMs;
    if (description_->lockedSound && world_->Player())
        PlayAtSides(description_->lockedSound, object.RoomIndex(), 2,
                    static_cast<float>(world_->App().Prefs().sounds.doorRange));
    // A single character is a placeholder, never shown.
    if (description_->lockedMessage.size() >= 2)
        ShowDesignerText(*world_, description_->lockedMessage);
}

bool Door::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t code, std::int32_t value)
{
    const auto say = [&](const char* what) { ShowActionDebug(*world_, FormatText("Door %d is %s", targetId, what)); };
    const auto sayLock = [&] { say(locked ? "locked" : "unlocked"); };
    switch (code) {
    case 1:
        say("locked");
        locked = true;
        RunActionOn(DoorDesc::OnLocking, timeMs, 0);
        break;
    case 2:
        say("unlocked");
        RunActionOn(DoorDesc::OnUnlocking, timeMs, 0);
        locked = false;
        break;
    case 3:
        // Tested before the flip, so the old value tells which way the lock goes: still unlocked
        // means this toggle locks it.
        if ((description_->triggerOn == DoorDesc::OnLocking && !locked) ||
            (description_->triggerOn == DoorDesc::OnUnlocking && locked))
            RunLevelAction(*world_, timeMs, actionId, 0);
        locked = !locked;
        sayLock();
        break;
    case 4:
        if (GetState() == StateClosed) {
            say("opened");
            Open(*world_, timeMs);
            RunActionOn(DoorDesc::OnOpening, timeMs, value);
        }
        break;
    case 5:
        if (GetState() == StateOpen) {
            say("closed");
            Close(*world_, timeMs);
            RunActionOn(DoorDesc::OnClosing, timeMs, value);
        }
        break;
    case 6:
        if (GetState() == StateOpen) {
            Close(*world_, timeMs);
            RunActionOn(DoorDesc::OnClosing, timeMs, value);
        }
        // Close above leaves the state closing, or open if it refused, never closed, so one event
        // cannot shut the door and open it again.
        if (GetState() == StateClosed) {
            Open(*world_, timeMs);
            RunActionOn(DoorDesc::OnOpening, timeMs, value);
        }
        break;
    default:
        break;
    }
    return true;
}

Matrix34 Door::GetTransform(const Portal& portal, bool flipped) const
{
    const AnimRecord* anim = description_->FindAnim(GetState());
    const std::size_t sub = anim ? static_cast<std::size_t>(anim->subModel) : 0;
    // Sub-models count from 1, hence the range test and the minus one; 0 stands for no animation
    // and gives no model.
    const RoomTemplate* model =
        sub >= 1 && sub <= description_->subModels.size() ? description_->subModels[sub - 1].model : nullptr;
    const KivAnchor* anchor = FirstAnchor(model);
    if (!anchor)
        return {};
    Matrix34 transform = portal.frame;
    if (flipped)
        transform = transform.Multiply(FlipMatrix());
    // Read from the right: the model goes into its anchor's own space, is turned if flipped, then
    // lands on the portal's frame. Turning before the anchor is undone would swing the door about
    // the model's origin instead.
    return transform.Multiply(anchor->frame.InverseRigid());
}

void Door::Draw(Renderer& renderer, const ::Light*, const Portal& portal, bool flipped)
{
    description_->DrawAnim(renderer, GetTransform(portal, flipped), 0, GetState(), stateStart_, nullptr);
}

std::optional<Vertex3> Door::SegmentHit(std::int32_t timeMs, const Vertex3& start, const Vertex3& end,
                                        const Portal& portal, bool flipped)
{
    ::SegmentHit hit;
    // The animation is asked by the time since the state began, so the hit meets the door as far
    // open as it is at that moment.
    if (!description_->AnimSegmentHitTransformed(timeMs - stateStart_, GetState(), start, end,
                                                 GetTransform(portal, flipped), &hit))
        return std::nullopt;
    return hit.point;
}

bool Door::CollectContacts(std::int32_t timeMs, const ContactProbe& probe, ContactList& contacts, const Portal& portal,
                           bool flipped)
{
    return description_->AnimCollectContactsTransformed(timeMs - stateStart_, GetState(), probe, contacts,
                                                        GetTransform(portal, flipped));
}

bool Door::Collide(std::int32_t timeMs, const BBox& box, const Vertex3& displacement, float floorCos,
                   const Portal& portal, bool flipped, SweepResult& result) const
{
    return description_->AnimCollideTransformed(timeMs - stateStart_, GetState(), box, displacement, floorCos,
                                                GetTransform(portal, flipped), result);
}
