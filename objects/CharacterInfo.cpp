/*
 * Keeps a character's attributes and state, and stores them as a block with a fixed field order
 * and two counted texts. The setters for health, stance and movement limit one another and go
 * through UpdateAnimCode, which packs the state into animCode and notes in animTime when that code
 * last changed. Aim error is worked out from accuracy and health and applied as two random
 * sideways offsets.
 */
#include "objects/CharacterInfo.h"

#include "core/BinaryStream.h"
#include "core/BlockTypes.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/KivRand.h"
#include "core/TextFormat.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace {

// The stored size word counts 24 bytes fewer than follow it.
constexpr std::int32_t StoredSizeBase = 92;

bool InDeathCondition(std::int32_t condition)
{
    return condition == CharacterInfo::Dead || condition == CharacterInfo::BeingHit ||
        condition == CharacterInfo::Dying;
}

// n bytes of a length-prefixed text, checked against the bytes left before anything is allocated.
std::string ReadCountedText(BinaryReader& reader, std::size_t limit, const char* what)
{
    const std::int32_t length = reader.ReadInt32();
    if (length < 0 || static_cast<std::size_t>(length) > limit)
        throw KivError(FormatText("%s: %s of %d bytes", reader.Stream().Name().c_str(), what, length));
    CheckCount(reader, length, 1, BytesLeft(reader), what);
    std::string text(static_cast<std::size_t>(length), '\0');
    reader.ReadBytes(text.data(), text.size());
    return text;
}

void WriteCountedText(BinaryWriter& writer, const std::string& text)
{
    writer.WriteInt32(static_cast<std::int32_t>(text.size()));
    writer.WriteBytes(text.data(), text.size());
}

} // namespace

CharacterInfo::CharacterInfo()
{
    SetHealth(100.0f, 0);
    maxHealth = health_;
}

CharacterInfo::CharacterInfo(BinaryReader& reader) : CharacterInfo()
{
    Read(reader);
}

void CharacterInfo::Dump(std::ostream&) const
{
}

std::int32_t CharacterInfo::TypeId() const
{
    return BlockType::CharacterInfo;
}

std::int32_t CharacterInfo::goSize() const
{
    return StoredSizeBase + static_cast<std::int32_t>(name_.size() + typeFile.size());
}

void CharacterInfo::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), goVersion(), goSize());
    for (float value : {accuracy, shields, health_, maxHealth, morale, maxMorale, speed, observation, stamina,
                        experience, leadership, riskTaking, dependability})
        writer.WriteFloat(value);
    WriteCountedText(writer, name_);
    WriteCountedText(writer, typeFile);
    for (std::int32_t value : {tag, shotTime, allowedStances, animCode, animTime, team, squad})
        writer.WriteInt32(value);
    for (std::int32_t value : {moveCode, stance, condition, pose})
        writer.WriteUInt8(static_cast<std::uint8_t>(value & 0xFF));
    for (float value : {kills, killsSecond, thirdCounter})
        writer.WriteFloat(value);
}

void CharacterInfo::Read(BinaryReader& reader)
{
    accuracy = reader.ReadFloat();
    shields = reader.ReadFloat();
    // SetHealth caps the value but may also change condition, stance and the animation fields. The
    // stored values of those are read further down and overwrite its effects, so this call must
    // stay ahead of them.
    SetHealth(reader.ReadFloat(), 0);
    for (float* value : {&maxHealth, &morale, &maxMorale, &speed, &observation, &stamina, &experience, &leadership,
                         &riskTaking, &dependability})
        *value = reader.ReadFloat();
    name_ = ReadCountedText(reader, MaxNameLength, "character name");
    // The limit lets every non-negative length through, so the check against the bytes left is
    // what bounds this text.
    typeFile = ReadCountedText(reader, std::numeric_limits<std::int32_t>::max(), "character type file name");
    for (std::int32_t* value : {&tag, &shotTime, &allowedStances, &animCode, &animTime, &team, &squad})
        *value = reader.ReadInt32();
    for (std::int32_t* value : {&moveCode, &stance, &condition, &pose})
        *value = reader.ReadUInt8();
    for (float* value : {&kills, &killsSecond, &thirdCounter})
        *value = reader.ReadFloat();
}

void CharacterInfo::SetName(std::string_view name)
{
    // Read refuses a name longer than MaxNameLength, so cutting it here keeps a written block
    // loadable.
    name_ = name.substr(0, MaxNameLength);
}

void CharacterInfo::SetHealth(float value, std::int32_t timeMs)
{
    health_ = value > 200.0f ? 200.0f : value;
    // The negated comparison also catches NaN, which ends up as Dead through the next test.
    if (!(health_ > 80.0f)) {
        condition = Wounded;
        UpdateAnimCode(timeMs);
    }
    if (!(health_ > 0.0f)) {
        condition = Dead;
        UpdateAnimCode(timeMs);
    }
    if (health_ < 60.0f && stance == Stand)
        SetStance(Kneel, timeMs);
    // Comes after the kneel step because SetStance refuses Kneel below 32. A standing character
    // set to 25 stays up in that step and goes prone here, if allowed to; at 50 it only kneels.
    if (health_ < 32.0f && stance != Prone)
        SetStance(Prone, timeMs);
}

void CharacterInfo::SetStance(std::int32_t wanted, std::int32_t timeMs)
{
    switch (wanted) {
    case Stand:
        if (health_ >= 60.0f)
            stance = Stand;
        break;
    case Kneel:
    case Fly:
        if (!(allowedStances & (wanted == Kneel ? MayKneel : MayFly)))
            return;
        if (health_ >= 32.0f)
            stance = wanted;
        break;
    case Prone:
        if (!(allowedStances & MayGoProne))
            return;
        stance = Prone;
        break;
    default:
        return;
    }
    if ((wanted == Kneel || wanted == Prone) && moveCode == Run)
        moveCode = Walk;
    UpdateAnimCode(timeMs);
}

void CharacterInfo::SetMoveCode(std::int32_t code, std::int32_t timeMs)
{
    // The move code has four bits in the animation code, so a value above 15 would spill into the
    // pose field.
    if (code < 1 || code > 15)
        return;
    if (condition == Wounded && code == Run)
        code = Walk;
    if (InDeathCondition(condition))
        code = Still;
    if ((stance == Kneel || stance == Prone) && code == Run)
        code = Walk;
    moveCode = code;
    UpdateAnimCode(timeMs);
}

void CharacterInfo::UpdateAnimCode(std::int32_t timeMs)
{
    std::int32_t code = (stance << 16) | (condition << 12);
    if (!InDeathCondition(condition)) {
        code |= moveCode << 4;
        // Any pose but 1 forces the condition field to 1 and the move field to 7. Stance 1,
        // condition 2, move 3 and pose 2 start as 0x12030, become 0x11070 here and end as 0x11270.
        if (pose != 1)
            code = (code & ~0xE080) | 0x1070;
        code |= pose << 8;
    }
    // An unchanged code keeps its start time, so repeated calls do not restart the animation.
    if (code != animCode)
        animTime = timeMs;
    animCode = code;
}

float CharacterInfo::AimErrorScale() const
{
    const float a = accuracy;
    const float h = health_;
    // Falls from 0.02 at accuracy 0 to 0.0075 at 50 and 0.004 at 100; both branches agree at 50.
    float scale = a < 50.0f ? ((50.0f - a) * 0.02f + a * 0.0075f) * 0.02f
                            : ((a - 50.0f) * 0.004f + (100.0f - a) * 0.0075f) * 0.02f;
    if (h >= 60.0f && h < 99.0f)
        scale *= (99.0f - h) * 0.025641026f * 0.3f + 0.7f;
    else if (h >= 32.0f && h < 60.0f)
        scale *= (60.0f - h) * 0.035714287f * 0.4f + 0.3f;
    return scale;
}

Vertex3 CharacterInfo::ApplyAimError(const Vertex3& direction) const
{
    const float length = std::sqrt(direction.LengthSquared());
    if (length == 0.0f)
        return direction;
    const Vertex3 u = direction / length;
    // A helper nearly parallel to u would make the cross product almost vanish, so steep
    // directions use the Y axis instead of Z.
    const Vertex3 helper = std::fabs(u.z) >= 0.85f ? Vertex3(0.0f, 1.0f, 0.0f) : Vertex3(0.0f, 0.0f, 1.0f);
    const Vertex3 a = u.Cross(helper);
    const Vertex3 b = u.Cross(a);
    // pi / 8192: a draw's distance from the middle, as an angle.
    constexpr float DrawAngle = 0.0003834952f;
    Vertex3 r = u + a * std::sin(static_cast<float>(KivRand() - 16384) * (AimErrorScale() * DrawAngle));
    // A separate statement fixes the order of the two random draws. At scale 0.02, a draw 16384
    // from the middle turns into about 0.126 radians.
    r = r + b * std::sin(static_cast<float>(KivRand() - 16384) * (AimErrorScale() * DrawAngle));
    return r * length;
}
