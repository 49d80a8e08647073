/*
 * Turns a key press or release into input events, holding the world lock throughout. Turning and
 * looking post a change of rate, standing upright changes the mover at once, and the movement keys
 * go through the troop's key state, from which a new movement vector is posted.
 */
#include "objects/MoveCommandEvent.h"

#include "core/EventQueue.h"
#include "objects/ActiveObject.h"
#include "objects/MoveInputEvent.h"
#include "objects/PitchRateEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/Troop.h"
#include "objects/YawRateEvent.h"

#include <memory>

namespace {

enum Code : std::int32_t {
    TurnRight = 3,
    TurnLeft = 4,
    LookUp = 5,
    LookDown = 6,
    Jump = 8,
    Nothing = 11,
    StandUpright = 12,
    LastCode = 12
};

} // namespace

void MoveCommandEvent::Execute()
{
    GameWorld* world = World();
    if (!world || code_ < 1 || code_ > LastCode)
        return;
    const std::scoped_lock hold(world->GetWorldLock());
    ActiveObject* player = world->PlayerObject();
    if (!player)
        return;
    auto* troop = dynamic_cast<Troop*>(player);
    const std::int32_t at = world->GameTimeAt(time);
    EventQueue& queue = world->App().GameTimeQueue();
    // A release cancels its press.
    const float sign = pressed_ ? 1.0f : -1.0f;

    switch (code_) {
    case TurnRight:
    case TurnLeft:
        // Turn left posts +TurnRate on press and -TurnRate on release; turn right posts the
        // reverse.
        queue.Post(
            at, std::make_unique<YawRateEvent>(*world, PlayerId, (code_ == TurnRight ? -TurnRate : TurnRate) * sign));
        return;
    case LookUp:
    case LookDown:
        queue.Post(at,
                   std::make_unique<PitchRateEvent>(*world, PlayerId, (code_ == LookUp ? -TurnRate : TurnRate) * sign));
        return;
    case Nothing:
        return;
    case StandUpright:
        if (pressed_)
            player->mover.Upright();
        return;
    default:
        break;
    }
    // Turning, looking and standing upright work for any player object, but the rest needs a
    // troop.
    if (!troop)
        return;
    troop->SetKeyState(code_, pressed_);
    // The jump speed is added to the present vertical speed: 1 with a jump speed of 4 gives 5. A
    // ground normal whose z is 0 allows no jump.
    if (code_ == Jump && pressed_ && !world->JumpLock() && player->mover.groundNormal.z != 0.0f) {
        Vertex3 velocity = player->mover.velocity;
        velocity.z += troop->GetJumpSpeed();
        queue.Post(at, std::make_unique<SetVelocityEvent>(*world, PlayerId, velocity));
    }
    // Jump keys come here too, pressed or released, and the key state must already be updated.
    queue.Post(troop->NextInputTime(at), std::make_unique<MoveInputEvent>(*world, PlayerId, troop->GetMoveVelocity()));
}
