// The weapon handler's commands, its state machine, firing, sound, HUD and first-person drawing.
#include "objects/WeaponHandler.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/KivError.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/LaunchProjectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponEvent.h"
#include "objects/WeaponOwner.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

// A state's sound plays in a voice of its own that no later play takes.
constexpr std::int32_t VoiceFlags = 0xC;
// The first-person model is relit once the eye moved this far (squared) or turned this much.
constexpr float ViewModelRelightMoveSquared = 9.0f;
constexpr float ViewModelRelightTurn = 0.7853982f;
// A partner nearer than this gives no direction to aim along.
constexpr float AimDistanceSquared = 1e-12f;

// Where an animation begun at startMs ends: whole milliseconds, held at the timer's limits.
std::int32_t AnimEnd(const AnimRecord& anim, std::int32_t startMs)
{
    return SaturatingMs(std::floor(static_cast<double>(anim.lengthMs) + startMs));
}

} // namespace

// ---- commands ----

void WeaponHandler::PullTrigger(std::int32_t timeMs, std::int32_t mode)
{
    firingMode = mode == -1 ? currentMode : mode;
    triggerHeld = true;
    if (state == Ready)
        Fire(timeMs);
}

void WeaponHandler::ReleaseTrigger()
{
    triggerHeld = false;
}

void WeaponHandler::StartBlock(std::int32_t timeMs)
{
    defendHeld = true;
    if (state == Ready && HasBlockAnim())
        Transition(timeMs, Blocking, Ready);
}

void WeaponHandler::StopBlock()
{
    defendHeld = false;
}

void WeaponHandler::Lift(std::int32_t timeMs)
{
    if (state == Lowered)
        Transition(timeMs, Lifting, Ready);
}

void WeaponHandler::Lower(std::int32_t timeMs)
{
    if (state != Lowered)
        Transition(timeMs, Dropping, Lowered);
}

void WeaponHandler::NextMode(std::int32_t timeMs)
{
    const std::int32_t modes = description_ ? description_->ModeCount() : 0;
    if (modes < 1)
        return;
    targetMode = currentMode + 1 > modes || currentMode < 1 ? 1 : currentMode + 1;
    Transition(timeMs, SwitchingMode, Ready);
}

void WeaponHandler::PriorMode(std::int32_t timeMs)
{
    const std::int32_t modes = description_ ? description_->ModeCount() : 0;
    if (modes < 1)
        return;
    targetMode = currentMode - 1 < 1 || currentMode > modes ? modes : currentMode - 1;
    Transition(timeMs, SwitchingMode, Ready);
}

void WeaponHandler::Reload(std::int32_t timeMs)
{
    Transition(timeMs, Reloading, Ready);
}

// ---- the state machine ----

void WeaponHandler::Transition(std::int32_t timeMs, std::int32_t newState, std::int32_t next)
{
    SetState(newState, timeMs);
    const AnimRecord* anim = description_ ? description_->FindAnim(animCode) : nullptr;
    if (anim) {
        const std::int32_t slot = SlotNumber();
        if (slot > 0 && world_) {
            // At least a millisecond on: a zero-length animation repeated while the trigger is
            // held must not run again within the same pass of the queue.
            const std::int32_t end = std::max(AnimEnd(*anim, timeMs), SaturatingAddMs(timeMs, 1));
            world_->App().GameTimeQueue().Post(
                end, std::make_unique<WeaponStateEvent>(*world_, owner_->Body().objectId, slot));
        }
    } else {
        if (newState == SwitchingMode)
            currentMode = targetMode;
        SetState(next, timeMs);
    }
    ShowHud();
    UpdateSound();
}

void WeaponHandler::OnAnimEnd(std::int32_t timeMs)
{
    const AnimRecord* anim = description_ ? description_->FindAnim(animCode) : nullptr;
    if (!anim || timeMs < AnimEnd(*anim, animTime))
        return;
    switch (state) {
    case Lifting:
    case Reloading:
        SetState(Ready, timeMs);
        UpdateSound();
        break;
    case Dropping:
        SetState(Lowered, timeMs);
        UpdateSound();
        break;
    case Firing: {
        const WeaponMode* mode = description_->GetMode(firingMode);
        const float* left = mode && mode->ammoType > 0 && owner_ ? owner_->AmmoAmount(mode->ammoType) : nullptr;
        if (left && *left <= 0.0f && world_) {
            // The character that ran dry changes its own weapon, whoever it is.
            SelectWeaponSlot(*world_, *owner_, BestSlot(), timeMs);
        } else if (triggerHeld) {
            SetState(Ready, timeMs);
            PullTrigger(timeMs, -1);
        } else if (defendHeld) {
            SetState(Ready, timeMs);
            StartBlock(timeMs);
        } else {
            SetState(Ready, timeMs);
            UpdateSound();
        }
        break;
    }
    case SwitchingMode:
        currentMode = targetMode;
        SetState(Ready, timeMs);
        UpdateSound();
        ShowHud();
        break;
    case Blocking:
        if (defendHeld) {
            SetState(Ready, timeMs);
            StartBlock(timeMs);
        } else if (triggerHeld) {
            SetState(Ready, timeMs);
            PullTrigger(timeMs, -1);
        } else {
            SetState(Ready, timeMs);
            UpdateSound();
        }
        break;
    default:
        break;
    }
}

std::int32_t WeaponHandler::SlotNumber() const
{
    if (!owner_)
        return 0;
    for (std::int32_t slot = 1; slot <= owner_->WeaponSlotCount(); ++slot) {
        if (owner_->WeaponSlot(slot) == this)
            return slot;
    }
    return 0;
}

std::int32_t WeaponHandler::BestSlot() const
{
    std::int32_t best = 0;
    std::int32_t bestPriority = 0;
    for (std::int32_t slot = 1; slot <= owner_->WeaponSlotCount(); ++slot) {
        const WeaponHandler* weapon = owner_->WeaponSlot(slot);
        if (!weapon || !weapon->hasWeapon || !weapon->description_)
            continue;
        const std::int32_t type = weapon->GetAmmoType();
        const float* left = type > 0 ? owner_->AmmoAmount(type) : nullptr;
        if (left && *left <= 0.0f)
            continue;
        const std::int32_t priority = weapon->description_->priority;
        if (best == 0 || priority > bestPriority) {
            best = slot;
            bestPriority = priority;
        }
    }
    return best == 0 ? 1 : best;
}

// ---- firing ----

void WeaponHandler::Fire(std::int32_t timeMs)
{
    const WeaponMode* mode = description_ ? description_->GetMode(firingMode) : nullptr;
    if (!mode || !owner_)
        return;
    if (mode->ammoType > 0) {
        if (float* left = owner_->AmmoAmount(mode->ammoType)) {
            if (*left < mode->ammoUsed)
                return;
            *left -= mode->ammoUsed;
        }
    }
    const std::int32_t slot = SlotNumber();
    // Launches outside the description's are skipped; the bounds keep a wild count from looping.
    const std::int64_t first = std::max<std::int64_t>(mode->firstLaunch, 1);
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t{mode->firstLaunch} + mode->launchCount - 1, description_->LaunchCount());
    for (std::int64_t i = first; i <= last; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        const WeaponLaunch& launch = *description_->GetLaunch(index);
        if (launch.delayMs == 0) {
            FireLaunch(timeMs, index);
        } else if (slot > 0 && world_) {
            world_->App().GameTimeQueue().Post(
                SaturatingAddMs(timeMs, launch.delayMs),
                std::make_unique<WeaponLaunchEvent>(*world_, owner_->Body().objectId, slot, index));
        }
    }
    Transition(timeMs, Firing, Ready);
}

void WeaponHandler::FireLaunch(std::int32_t timeMs, std::int32_t launchIndex)
{
    const WeaponLaunch* launch = description_ ? description_->GetLaunch(launchIndex) : nullptr;
    if (!launch || !owner_ || !world_)
        return;
    const bool player = owner_->IsPlayer();
    if (!player && owner_->Condition() > 2)
        return;
    const Matrix34 frame = owner_->FiringFrame(timeMs);
    const Vertex3 offset = owner_->ShotOffset();
    const Vertex3 origin = Vertex3{frame.m[3], frame.m[7], frame.m[11]} + offset;
    Vertex3 direction = frame.GetZAxis().Negated();
    if (!player) {
        if (const std::optional<Vertex3> partner = owner_->PartnerPosition(timeMs)) {
            const Vertex3 toPartner = *partner - origin;
            if (toPartner.LengthSquared() >= AimDistanceSquared)
                direction = toPartner.Normalized();
        }
    }
    // Offsets run right, down and out of the frame: along its x, -y and -z.
    const Vertex3 from =
        frame.TransformPoint(Vertex3{launch->offsetRight, -launch->offsetDown, -launch->offsetOut}) + offset;

    ProjectileDesc* bullet = nullptr;
    try {
        bullet = dynamic_cast<ProjectileDesc*>(world_->LoadObjectFile(launch->bullet));
    } catch (const KivError&) {
        // A shot whose file cannot be read is not fired; the game goes on.
    }
    if (!bullet)
        return;
    ActiveObject& body = owner_->Body();
    LaunchProjectile(*world_, *bullet, from, body.RoomIndex(), direction, timeMs, *owner_);
}

// ---- sound, HUD, drawing ----

void WeaponHandler::UpdateSound()
{
    if (!world_)
        return;
    const AnimRecord* anim = description_ ? description_->FindAnim(animCode) : nullptr;
    if (!anim || anim->soundLoop) {
        StopVoice(voice_);
        StopVoice(underVoice_);
    }
    if (anim && anim->sound) {
        // A one-shot sound over a loop leaves the loop playing, but still ours to stop.
        if (voice_.play != 0 && voice_.loops)
            underVoice_ = voice_;
        voice_ = {anim->sound, world_->StartVoice(anim->sound, anim->soundFlags | VoiceFlags), anim->soundLoop};
    }
}

void WeaponHandler::StopVoice(Voice& voice)
{
    if (voice.play != 0)
        world_->StopVoice(voice.sound, voice.play);
    voice = Voice();
}

void WeaponHandler::ShowHud()
{
    if (!owner_ || !world_ || !description_ || !owner_->IsPlayer())
        return;
    const WeaponMode* mode = description_->GetMode(currentMode);
    world_->OpenOverlay(mode && !mode->hud.empty() ? mode->hud : description_->hud);
}

void WeaponHandler::DrawFirstPerson(View& view, Renderer& renderer)
{
    if (!description_ || description_->subModels.empty())
        return;
    const AnimRecord* anim = description_->FindAnim(animCode);
    if (!anim)
        return;
    const Matrix34& eye = view.matrix;
    renderer.SetCameraMatrix(eye);
    description_->ApplyView(renderer);
    renderer.ClearDepth();

    // A copy or a handler read from a record makes its caches when first drawn.
    if (lights_.empty()) {
        for (std::int32_t i = 0; i < description_->GetSubModelCount(); ++i)
            lights_.push_back(std::make_unique<ColorBufferSet>(description_->GetFrameCount(i)));
        lastLitHeading = 1e8f;
    }
    const auto sub = static_cast<std::size_t>(anim->subModel - 1);
    ColorBufferSet* colours = anim->subModel >= 1 && sub < lights_.size() ? lights_[sub].get() : nullptr;

    const Vertex3 position{eye.m[3], eye.m[7], eye.m[11]};
    const Vertex3 facing = eye.GetZAxis().Negated();
    const float heading = std::atan2(facing.y, facing.x);
    const bool moved = (position - lastLitPosition).LengthSquared() > ViewModelRelightMoveSquared;
    const bool turned = std::fabs(heading - lastLitHeading) > ViewModelRelightTurn;
    const ::Light* lights = view.room ? view.room->GetTemplate().lights.get() : nullptr;
    if (colours && lights && (moved || turned)) {
        // Lighting adds to what the cache holds: it starts again from black.
        colours->ClearAll();
        description_->LightAnim(renderer.frameTime.load(), eye, *lights, colours, animCode, animTime);
        lastLitPosition = position;
        lastLitHeading = heading;
    }
    description_->DrawAnim(renderer, eye, 0, animCode, animTime, colours);
    // The views drawn after this one (a mirror, the HUD's own windows) start from the view's lens.
    renderer.SetFocal(view.focal);
    renderer.SetNearFar(view.nearDistance, view.farDistance);
}
