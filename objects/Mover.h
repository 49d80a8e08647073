#pragma once
// Where a moving thing is and how it moves between updates, in the frame of its room: a rigid
// transform valid at a start time, yaw and pitch rates, a velocity, an acceleration and the
// movement input that drives it. Readers ask for the position or the whole transform at another
// game time without changing the mover, so drawing and the AI extrapolate between world ticks.
//
// Shared with the AI library, which copies movers out of snapshots and extrapolates positions
// itself. No lock guards a mover: the game thread writes it, and readers on other threads accept
// one caught between two field writes.
#include "core/GameObject.h"
#include "core/Matrix34.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <iosfwd>

class BinaryReader;
class BinaryWriter;

class Mover : public GameObject {
public:
    static constexpr std::int32_t BodySize = 120;
    // The steepest tilt Pitch reaches, just short of straight up or down.
    static constexpr float MaxPitch = 1.5697963f; // pi / 2 - 0.001

    // Identity transform, everything else zero, no room, no linked object.
    Mover() = default;
    // Reads the body; the reader stands after the block header. The version changes nothing. The
    // linked object's id is dropped: the owner links itself.
    Mover(BinaryReader& reader, std::int32_t version);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override;
    std::int32_t goSize() const override { return BodySize; }
    std::int32_t goVersion() const override { return SizedBlockVersion; }
    // The BodySize bytes after the block's size word, for records that embed a mover's state.
    void WriteBody(BinaryWriter& writer) const;
    // With the linked object's id given, for a copy that no longer points to its object.
    void WriteBody(BinaryWriter& writer, std::int32_t linkedId) const;
    // The linked object's id is dropped, as in reading a block.
    void ReadBody(BinaryReader& reader);

    // Translation plus the velocity times the time since the start time (also before it).
    Vertex3 PositionAt(std::int32_t timeMs) const;
    // The transform turned by the rates and moved by the velocity up to the time; less than 3 ms
    // after the start time the stored transform as it is.
    Matrix34 TransformAt(std::int32_t timeMs) const;
    // Keeps the turning done up to the time: the rotation is turned by the rates, the translation
    // stays as stored, the result is kept upright and the start time becomes the time.
    void CommitRotation(std::int32_t timeMs);
    // Keeps the whole motion up to the time: the translation moved to the position there, the
    // turning committed and the start time the time. Where the mover is at that time and later,
    // with the velocity it has, does not change; a velocity set afterwards starts from there.
    void CommitMotion(std::int32_t timeMs);
    void SetTransform(const Matrix34& m, std::int32_t timeMs);
    // Rebuilt from the heading axis and world up when the up axis points down.
    void KeepUpright();
    // Rotation about world Z through the position; the tilt stays, and no roll is left.
    void Turn(float angle);
    // A pure rotation about world Z (any pitch lost), translation kept.
    void SetHeading(float angle);
    // An orthonormal rotation from the heading and world up: the heading levelled, no roll.
    void Upright();
    // Rotation about the transform's own first axis through the position, the tilt held within
    // MaxPitch of level (so the up axis never points down), and no roll left.
    void Pitch(float angle);
    // The tilt about the first axis from level, -pi to pi: positive raises the second axis (a
    // character, which looks along that axis's negative, looks down).
    float PitchAngle() const;
    // The heading axis's angle about Z, between -pi/4 and 2 pi.
    float GetHeading() const;
    // Into another frame (a portal's): the turning so far committed, then transform, velocity and
    // acceleration carried by the matrix.
    void ApplyMatrix(const Matrix34& m, std::int32_t timeMs);

    Vertex3 Translation() const { return {transform.m[3], transform.m[7], transform.m[11]}; }
    Vertex3 HeadingAxis() const { return {transform.m[0], transform.m[4], transform.m[8]}; }
    void SetTranslation(const Vertex3& t) { transform.SetTranslationColumn(t); }

    // 1-based room whose frame the transform is in; 0 for none.
    std::int32_t room = 0;
    // The object that owns or follows this mover; not owned. Meaningful only inside the game: the
    // AI never follows it.
    ActiveObjectBase* linkedObject = nullptr;
    std::int32_t startTime = 0;
    // Radians per ms about world Z, and about the transform's first axis.
    float yawRate = 0.0f;
    float pitchRate = 0.0f;
    // Column 0 is the heading axis, column 2 the up axis, column 3 the translation.
    Matrix34 transform;
    Vertex3 acceleration;
    Vertex3 velocity;
    // Requested motion in the object's own frame: x forward, y sideways, z up.
    Vertex3 input;
    // Of the ground under the object at the last tick; zero in the air.
    Vertex3 groundNormal;
    // Game time up to which a wake of this mover is already scheduled.
    std::int32_t wakeTime = 0;

private:
    // The stored rotation turned by the rates over dt ms, translation zero.
    Matrix34 RotationAfter(float dt) const;
    // Rebuilds the rotation from the heading axis and world up; levelled turns the heading
    // horizontal first. Keeps the rotation when the heading is (nearly) vertical.
    void Rebuild(bool levelled);
    // The rotation of that heading about world Z and that tilt about the first axis, translation
    // kept.
    void SetHeadingAndPitch(float heading, float pitch);
};
