/*
 * Keeps motion as a transform valid at startTime plus velocity and turning rates, so a later
 * position or rotation is computed on demand rather than stepped. PositionAt and TransformAt only
 * read. CommitRotation and CommitMotion fold elapsed motion into the transform and move startTime
 * on; without that, a changed rate would also apply to the time already past. ReadBody and
 * WriteBody must keep the same field order.
 */
#include "objects/Mover.h"

#include "core/BinaryStream.h"
#include "core/BlockTypes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace {

// Below this |heading x up|^2 the heading is vertical and no upright frame follows from it.
constexpr float VerticalHeading = 1e-12f;

// Times come from records too: the difference is taken wide so that no pair of them overflows.
float Elapsed(std::int32_t from, std::int32_t to)
{
    return static_cast<float>(static_cast<std::int64_t>(to) - from);
}

Matrix34 WithoutTranslation(Matrix34 m)
{
    m.SetTranslationColumn({});
    return m;
}

} // namespace

Mover::Mover(BinaryReader& reader, std::int32_t /*version*/)
{
    ReadBody(reader);
}

void Mover::ReadBody(BinaryReader& reader)
{
    room = reader.ReadInt32();
    // Read only to step past it: linkedObject is not set from a record.
    reader.ReadInt32(); // the linked object's id
    startTime = reader.ReadInt32();
    yawRate = reader.ReadFloat();
    pitchRate = reader.ReadFloat();
    transform = reader.ReadMatrix34();
    acceleration = reader.ReadVertex3();
    velocity = reader.ReadVertex3();
    input = reader.ReadVertex3();
    groundNormal = reader.ReadVertex3();
    wakeTime = reader.ReadInt32();
}

void Mover::Dump(std::ostream&) const
{
}

void Mover::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), goVersion(), goSize());
    WriteBody(writer);
}

void Mover::WriteBody(BinaryWriter& writer) const
{
    // An id of -1 is written when no object is linked.
    WriteBody(writer, linkedObject ? linkedObject->objectId : -1);
}

void Mover::WriteBody(BinaryWriter& writer, std::int32_t linkedId) const
{
    writer.WriteInt32(room);
    writer.WriteInt32(linkedId);
    writer.WriteInt32(startTime);
    writer.WriteFloat(yawRate);
    writer.WriteFloat(pitchRate);
    writer.WriteMatrix34(transform);
    writer.WriteVertex3(acceleration);
    writer.WriteVertex3(velocity);
    writer.WriteVertex3(input);
    writer.WriteVertex3(groundNormal);
    writer.WriteInt32(wakeTime);
}

std::int32_t Mover::TypeId() const
{
    return BlockType::Mover;
}

Vertex3 Mover::PositionAt(std::int32_t timeMs) const
{
    return Translation() + velocity * Elapsed(startTime, timeMs);
}

Matrix34 Mover::RotationAfter(float time) const
{
    Matrix34 r = WithoutTranslation(transform);
    if (pitchRate != 0.0f)
        r.RotateAxis(HeadingAxis(), pitchRate * time);
    // Rates are per millisecond: 0.0015707964 over 1000 ms turns about 1.57 radians, a quarter
    // turn.
    if (yawRate != 0.0f)
        r.RotateZ(yawRate * time);
    return r;
}

Matrix34 Mover::TransformAt(std::int32_t timeMs) const
{
    const float dt = Elapsed(startTime, timeMs);
    // Within 3 ms the stored transform is returned as it is, position included, whereas PositionAt
    // has no such threshold. A time before startTime makes dt negative and ends here too.
    if (dt < 3.0f)
        return transform;
    Matrix34 out = RotationAfter(dt);
    out.SetTranslationColumn(Translation() + velocity * dt);
    return out;
}

void Mover::CommitRotation(std::int32_t timeMs)
{
    // RotationAfter drops the translation, so it is kept aside and put back unadvanced.
    // CommitMotion is the one that also adds the distance travelled.
    const Vertex3 t = Translation();
    transform = RotationAfter(Elapsed(startTime, timeMs));
    transform.SetTranslationColumn(t);
    KeepUpright();
    startTime = timeMs;
}

void Mover::CommitMotion(std::int32_t timeMs)
{
    // Taken first, because CommitRotation resets startTime and the elapsed time would then be 0.
    const Vertex3 at = PositionAt(timeMs);
    CommitRotation(timeMs);
    SetTranslation(at);
}

void Mover::SetTransform(const Matrix34& m, std::int32_t timeMs)
{
    transform = m;
    startTime = timeMs;
}

void Mover::Rebuild(bool levelled)
{
    Vertex3 heading = HeadingAxis();
    // A vertical heading leaves the frame untouched, since no side axis can be made from it.
    if (heading.Cross(WorldUp).LengthSquared() < VerticalHeading)
        return;
    Vertex3 up = WorldUp;
    const Vertex3 side = WorldUp.Cross(heading).Normalized();
    // Levelling drops the heading's climb; otherwise the heading stays and up tilts to fit. With z
    // as world up, heading (0.6, 0, 0.8) has side (0, 1, 0) and becomes (1, 0, 0), or keeps its
    // direction with up (-0.8, 0, 0.6).
    if (levelled)
        heading = side.Cross(WorldUp);
    else
        up = heading.Cross(side);
    transform.SetXAxis(heading);
    transform.SetYAxis(side);
    transform.SetZAxis(up);
}

void Mover::KeepUpright()
{
    // An up axis pointing below the horizon means the frame has tipped over; the rebuild rights it
    // and keeps the heading.
    if (transform.GetZAxis().z < 0.0f)
        Rebuild(false);
}

void Mover::Upright()
{
    Rebuild(true);
}

void Mover::Turn(float angle)
{
    // Elements 0 and 4 are the first axis's x and y, so atan2 gives the present heading.
    SetHeadingAndPitch(std::atan2(transform.m[4], transform.m[0]) + angle, PitchAngle());
}

void Mover::SetHeading(float angle)
{
    const Vertex3 t = Translation();
    transform.SetRotationZ(angle);
    transform.SetTranslationColumn(t);
}

void Mover::Pitch(float angle)
{
    // The sum is limited, not the step, so repeated tilts stop at MaxPitch either way.
    const float pitch = std::clamp(PitchAngle() + angle, -MaxPitch, MaxPitch);
    SetHeadingAndPitch(std::atan2(transform.m[4], transform.m[0]), pitch);
}

float Mover::PitchAngle() const
{
    // The first axis's partners: the second axis rises by sin(pitch), the up axis keeps cos(pitch).
    return std::atan2(transform.m[9], transform.m[10]);
}

void Mover::SetHeadingAndPitch(float heading, float pitch)
{
    // Built from the two angles every time, so that no sequence of turns and tilts gathers
    // rounding into a roll: the first axis stays exactly horizontal.
    const float ch = std::cos(heading);
    const float sh = std::sin(heading);
    const float cp = std::cos(pitch);
    const float sp = std::sin(pitch);
    // At heading 0 the axes are (1, 0, 0), (0, cp, sp) and (0, -sp, cp); PitchAngle gets the pitch
    // back from sp and cp.
    transform.SetXAxis({ch, sh, 0.0f});
    transform.SetYAxis({-sh * cp, ch * cp, sp});
    transform.SetZAxis({sh * sp, -ch * sp, cp});
}

float Mover::GetHeading() const
{
    const float x = transform.m[0];
    const float y = transform.m[4];
    // Uses whichever of acos and asin is away from its steep ends. An axis of (0, -1) gives 3/2
    // pi, but (0.8, -0.6) gives about -0.64, so results can be negative.
    if (std::fabs(y) >= 0.707f) {
        const float a = std::acos(x);
        return y < 0.0f ? 2.0f * std::numbers::pi_v<float> - a : a;
    }
    const float a = std::asin(y);
    return x < 0.0f ? std::numbers::pi_v<float> - a : a;
}

void Mover::ApplyMatrix(const Matrix34& m, std::int32_t timeMs)
{
    CommitRotation(timeMs);
    transform = m.Multiply(transform);
    // Velocity and acceleration are directions and take only the rotation of m, while the
    // transform above takes all of it.
    velocity = m.RotateVector(velocity);
    acceleration = m.RotateVector(acceleration);
}
