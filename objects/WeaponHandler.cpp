/*
 * Builds, copies, saves and restores a weapon's state, and turns that state into the animation
 * code by which sound, drawing and timing find their animation. A state change goes through
 * SetState into UpdateAnimCode, which also stamps the start time that later decides when the
 * animation has ended. A handler read from a record has neither owner nor world until SetOwner
 * supplies them. The remaining queries look up the description by mode and give a neutral answer
 * when it is null.
 */
#include "objects/WeaponHandler.h"

#include "core/BinaryStream.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/GameWorld.h"
#include "objects/WeaponDesc.h"
#include "world/ColorBufferSet.h"

namespace {

// Object-file names longer than this are refused before anything is allocated.
constexpr std::int32_t MaxNameLength = 4096;

} // namespace

WeaponHandler::WeaponHandler(WeaponDesc& description, WeaponOwner& owner, GameWorld& world, std::int32_t timeMs)
    : blockMultiplier(description.blockMultiplier), animTime(timeMs), description_(&description),
      descriptionName_(description.name), world_(&world), owner_(&owner)
{
    // Must precede UpdateSound, which looks the sound up by animCode: ready in mode 1 gives 0x310,
    // not the field's initial 0x300.
    UpdateAnimCode(timeMs);
    for (std::int32_t i = 0; i < description.GetSubModelCount(); ++i)
        lights_.push_back(std::make_unique<ColorBufferSet>(description.GetFrameCount(i)));
    UpdateSound();
    ShowHud();
}

// The voices stay empty, so destroying the copy cannot stop a sound the source is still playing.
WeaponHandler::WeaponHandler(const WeaponHandler& other)
    : blockMultiplier(other.blockMultiplier), currentMode(other.currentMode), firingMode(other.firingMode),
      targetMode(other.targetMode), state(other.state), animCode(other.animCode), animTime(other.animTime),
      triggerHeld(other.triggerHeld), defendHeld(other.defendHeld), hasWeapon(other.hasWeapon),
      description_(other.description_), descriptionName_(other.descriptionName_), world_(other.world_),
      owner_(other.owner_), lastLitPosition(other.lastLitPosition), lastLitHeading(other.lastLitHeading)
{
}

WeaponHandler::WeaponHandler(BinaryReader& reader, GameWorld& world)
{
    const std::int32_t version = reader.ReadInt32();
    if (version != RecordVersion)
        throw KivError(FormatText("%s: weapon record version %d", reader.Stream().Name().c_str(), version));
    reader.ReadInt32(); // size: the name's length says the same
    currentMode = reader.ReadInt32();
    firingMode = reader.ReadInt32();
    targetMode = reader.ReadInt32();
    state = reader.ReadInt32();
    animCode = reader.ReadInt32();
    animTime = reader.ReadInt32();
    const std::int32_t length = reader.ReadInt32();
    // Checked before the cast to size_t, where a negative length would turn into a huge one.
    if (length < 0 || length > MaxNameLength)
        throw KivError(FormatText("%s: weapon file name of %d bytes", reader.Stream().Name().c_str(), length));
    CheckCount(reader, length, 1, BytesLeft(reader), "weapon file name");
    descriptionName_.assign(static_cast<std::size_t>(length), '\0');
    reader.ReadBytes(descriptionName_.data(), descriptionName_.size());
    triggerHeld = reader.ReadUInt8() != 0;
    defendHeld = reader.ReadUInt8() != 0;
    hasWeapon = reader.ReadUInt8() != 0;
    // Null when the object is not a WeaponDesc; the name is kept, so Write still stores it.
    description_ = dynamic_cast<WeaponDesc*>(world.LoadObjectFile(descriptionName_));
    if (description_)
        blockMultiplier = description_->blockMultiplier;
}

WeaponHandler::~WeaponHandler()
{
    // A looping sound must not outlive its weapon; copies and handlers read back play nothing.
    if (world_) {
        // StopVoice reaches through the raw world_ pointer, so a handler with a playing voice must
        // go before its world does.
        StopVoice(voice_);
        StopVoice(underVoice_);
    }
}

// The field order must match the reading constructor's. blockMultiplier is not stored, as reading
// takes it from the description.
void WeaponHandler::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    writer.WriteInt32(RecordVersion);
    writer.WriteInt32(goSize());
    writer.WriteInt32(currentMode);
    writer.WriteInt32(firingMode);
    writer.WriteInt32(targetMode);
    writer.WriteInt32(state);
    writer.WriteInt32(animCode);
    writer.WriteInt32(animTime);
    writer.WriteInt32(static_cast<std::int32_t>(descriptionName_.size()));
    writer.WriteBytes(descriptionName_.data(), descriptionName_.size());
    writer.WriteUInt8(triggerHeld ? 1 : 0);
    writer.WriteUInt8(defendHeld ? 1 : 0);
    writer.WriteUInt8(hasWeapon ? 1 : 0);
}

std::int32_t WeaponHandler::goSize() const
{
    // The fixed part is nine 4-byte integers, version and size included, plus three flag bytes: 36
    // + 3 = 39. A 10-byte name gives 49.
    return RecordFixedSize + static_cast<std::int32_t>(descriptionName_.size());
}

void WeaponHandler::SetOwner(WeaponOwner& owner, GameWorld& world)
{
    owner_ = &owner;
    world_ = &world;
}

// Starts no sound and posts no event; Transition adds those.
void WeaponHandler::SetState(std::int32_t newState, std::int32_t timeMs)
{
    state = newState;
    UpdateAnimCode(timeMs);
}

void WeaponHandler::UpdateAnimCode(std::int32_t timeMs)
{
    const std::int32_t mode = state == Firing ? firingMode : currentMode;
    // Switching from mode 2 to 3 gives 0x600 | 0x20 | 3 = 0x623. A mode above 15 would spill into
    // the state's bits.
    std::int32_t code = (state << 8) | (mode << 4);
    if (state == SwitchingMode)
        code |= targetMode;
    // An unchanged code keeps its start time, so repeated fire passes through Ready to restart the
    // animation.
    if (code != animCode) {
        animCode = code;
        animTime = timeMs;
    }
}

std::int32_t WeaponHandler::GetAmmoType() const
{
    const WeaponMode* mode = description_ ? description_->GetMode(currentMode) : nullptr;
    if (!mode || mode->ammoUsed == 0.0f)
        return -1;
    return mode->ammoType;
}

std::int32_t WeaponHandler::StateAnimMs(std::int32_t animState) const
{
    // Lacks the target mode that UpdateAnimCode adds, so it does not suit SwitchingMode.
    const AnimRecord* anim = description_ ? description_->FindAnim((animState << 8) | (currentMode << 4)) : nullptr;
    return anim ? SaturatingMs(anim->lengthMs) : 0;
}

bool WeaponHandler::HasBlockAnim() const
{
    return description_ && description_->FindAnim((Blocking << 8) | (currentMode << 4)) != nullptr;
}

float WeaponHandler::GetRange() const
{
    if (!description_)
        return 0.0f;
    const WeaponMode* mode = description_->GetMode(currentMode);
    if (!mode)
        mode = description_->GetMode(1);
    return mode ? mode->range : 0.0f;
}
