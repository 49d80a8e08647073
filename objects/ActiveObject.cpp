/*
 * Holds what world objects share outside their physics step: pool storage, the saved record,
 * lights, sight and segment tests, boxes, and defaults for kinds to override. Place comes from the
 * mover, and size, mass and looks from the description, which may be null. The reading constructor
 * and Write must keep the same field order, and goSize must count the same bytes. Segment tests
 * run from SegmentHitInFrame through SegmentHitFramed and SegmentHitBox to GetBoxAt, so overriding
 * a later step also changes the earlier ones.
 */
#include "objects/ActiveObject.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/ObjectPool.h"
#include "core/TextFormat.h"
#include "objects/GameWorld.h"
#include "objects/ObjDesc.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/Room.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

namespace {

// The record's bytes after its size word besides the name: ids, flags, modes, the name's length,
// the mover with its header, the two times and the contact normal.
constexpr std::int32_t FixedSize = 8 + 16 + ActiveObject::MoverHeaderBytes + Mover::BodySize + 8 + 12;

} // namespace

void* ActiveObject::operator new(std::size_t size)
{
    return ActiveObjectPool::Instance().Alloc(size);
}

// The destructor is virtual, so the size passed here is that of the kind really deleted, the same
// one Alloc was given.
void ActiveObject::operator delete(void* block, std::size_t size)
{
    ActiveObjectPool::Instance().Free(block, size);
}

ActiveObject::ActiveObject() = default;

ActiveObject::ActiveObject(ObjDesc* description, const Mover& start)
    : mover(start), contactNormal(0.0f, 0.0f, 1.0f), description_(description)
{
    if (description_) {
        descriptionName_ = description_->name;
        targetId = description_->targetId;
        if (description_->IsDisabled())
            flags |= Disabled;
    }
}

ActiveObject::ActiveObject(BlockReader& reader)
{
    targetId = reader.ReadInt32();
    objectId = reader.ReadInt32();
    flags = reader.ReadInt32();
    objectCollisionMode = reader.ReadInt32();
    projectileCollisionMode = reader.ReadInt32();
    const std::int32_t nameLength = reader.ReadInt32();
    CheckCount(reader, nameLength, 1, BytesLeft(reader), "object file name length");
    descriptionName_.resize(static_cast<std::size_t>(nameLength));
    reader.ReadBytes(descriptionName_.data(), descriptionName_.size());
    if (auto* source = dynamic_cast<DescriptionSource*>(reader.Context()))
        description_ = source->LoadObjectFile(descriptionName_);

    const std::int32_t moverType = reader.ReadInt32();
    const std::int32_t moverVersion = reader.ReadInt32();
    // Newer headers carry a third word, read and dropped so that the mover's body starts at the
    // right byte. The three words make up the 12 of MoverHeaderBytes.
    if (moverVersion >= SizedBlockVersion)
        reader.ReadInt32();
    if (moverType != BlockType::Mover)
        throw KivError(
            FormatText("%s: block %d where an object's mover belongs", reader.Stream().Name().c_str(), moverType));
    mover = Mover(reader, moverVersion);
    contactTime = reader.ReadInt32();
    lastContactDamageTime = reader.ReadInt32();
    contactNormal = reader.ReadVertex3();
}

ActiveObject::~ActiveObject() = default;

void ActiveObject::CreateLights()
{
    // Cleared first, so a second call replaces the sets instead of adding to them; entry i stays
    // matched to sub-model i.
    lights_.clear();
    if (!description_)
        return;
    const std::int32_t rooms = description_->GetSubModelCount();
    for (std::int32_t i = 0; i < rooms; ++i)
        lights_.push_back(std::make_unique<ColorBufferSet>(description_->GetFrameCount(i)));
}

bool ActiveObject::CanSee(GameWorld& world, std::int32_t timeMs, WorldObject& other, std::int32_t sightFlags)
{
    const Room* room = world.GetRoom(RoomIndex());
    return room && room->CheckSight(timeMs, *this, other, sightFlags);
}

void ActiveObject::Dump(std::ostream&) const
{
}

void ActiveObject::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    // TypeId and goSize are virtual: a kind that writes more fields must override goSize, or the
    // header gives too small a size.
    WriteBlockHeader(writer, TypeId(), goVersion(), goSize());
    writer.WriteInt32(targetId);
    writer.WriteInt32(objectId);
    writer.WriteInt32(flags);
    writer.WriteInt32(objectCollisionMode);
    writer.WriteInt32(projectileCollisionMode);
    writer.WriteInt32(static_cast<std::int32_t>(descriptionName_.size()));
    writer.WriteBytes(descriptionName_.data(), descriptionName_.size());
    mover.Write(out);
    writer.WriteInt32(contactTime);
    writer.WriteInt32(lastContactDamageTime);
    writer.WriteVertex3(contactNormal);
}

std::int32_t ActiveObject::TypeId() const
{
    return BlockType::ActiveObject;
}

std::int32_t ActiveObject::goSize() const
{
    // The name is stored without a terminator, so a 10-byte name gives 8 + 16 + 12 + 8 + 12 + 10 =
    // 66 bytes plus Mover::BodySize.
    return FixedSize + static_cast<std::int32_t>(descriptionName_.size());
}

Vertex3 ActiveObject::GetPosition(std::int32_t timeMs) const
{
    return mover.PositionAt(timeMs);
}

float ActiveObject::Height() const
{
    return description_ ? description_->GetHeight() : 0.0f;
}

float ActiveObject::Width() const
{
    return description_ ? description_->GetWidth() : 0.0f;
}

Ray ActiveObject::EyeRay(std::int32_t timeMs) const
{
    const Matrix34 placement = mover.TransformAt(timeMs);
    // The translation sits in elements 3, 7 and 11 and the first axis in 0, 4 and 8. The stance
    // offset is added as it is, not turned with the object.
    const Vertex3 eye = Vertex3(placement.m[3], placement.m[7], placement.m[11]) + GetStanceOffset();
    return Ray(eye, Vertex3(placement.m[0], placement.m[4], placement.m[8]));
}

Vertex3 ActiveObject::PanAxis(std::int32_t timeMs) const
{
    const Matrix34 placement = mover.TransformAt(timeMs);
    return Vertex3(placement.m[0], placement.m[4], placement.m[8]).Negated();
}

std::optional<Vertex3> ActiveObject::SegmentHitInFrame(std::int32_t timeMs, const Vertex3& start, const Vertex3& end)
{
    if (const auto hit = SegmentHitFramed(timeMs, start, end, Matrix34()))
        return hit->point;
    return std::nullopt;
}

void ActiveObject::Draw(Renderer& renderer, const ::Light* lights)
{
    if (!description_)
        return;
    // Read once, so that the transform and the description's drawing use the same moment.
    const std::int32_t timeMs = renderer.frameTime.load();
    description_->Draw(renderer, timeMs, mover.TransformAt(timeMs), lights);
}

bool ActiveObject::AfterContact(GameWorld&, std::int32_t)
{
    return false;
}

void ActiveObject::ResolveContact(GameWorld&, std::int32_t, const Contact&)
{
}

// Update calls this for deadly falls and SlideOnContacts for hard impacts; a kind without an
// override ignores both.
void ActiveObject::TakeDamage(GameWorld&, float, ActiveObject*, std::int32_t, std::int32_t)
{
}

void ActiveObject::Relight(GameWorld&, std::int32_t)
{
}

// MoveTo adds this to both ends of the segment it tests for portals, so an override also changes
// where the object passes into the next room.
Vertex3 ActiveObject::GetStanceOffset() const
{
    return description_ ? description_->GetOffset() : ObjDesc::DefaultOffset;
}

std::optional<SegmentContact> ActiveObject::SegmentHitFramed(std::int32_t timeMs, const Vertex3& start,
                                                             const Vertex3& end, const Matrix34& frame)
{
    // InverseRigid suits only a rotation with a translation, so the frame must not scale. With a
    // frame that adds 10 to x, a segment from x 12 to 8 is tested from 2 to -2, and a hit at 1
    // goes back as 11.
    const Matrix34 intoRoom = frame.InverseRigid();
    const auto hit = SegmentHitBox(timeMs, intoRoom.TransformPoint(start), intoRoom.TransformPoint(end));
    if (!hit)
        return std::nullopt;
    // The normal is a direction, so it is rotated but not shifted.
    return SegmentContact{frame.TransformPoint(hit->point), frame.RotateVector(hit->normal)};
}

std::optional<SegmentContact> ActiveObject::SegmentHitBox(std::int32_t timeMs, const Vertex3& start, const Vertex3& end)
{
    SegmentContact hit;
    if (!GetBoxAt(timeMs).ClipSegment(start, end, &hit.point, &hit.normal))
        return std::nullopt;
    return hit;
}

BBox ActiveObject::GetBoxAt(std::int32_t timeMs) const
{
    if (!description_)
        return BBox();
    const Vertex3 p = GetPosition(timeMs);
    // Half the width goes to each side while z is the bottom: width 2 and height 3 at (5, 5, 0)
    // give x and y from 4 to 6 and z from 0 to 3.
    const float half = Width() * 0.5f;
    return BBox(Vertex3(p.x - half, p.y - half, p.z), Vertex3(p.x + half, p.y + half, p.z + Height()));
}

// Whatever this reads must also be in GridPlace, or MovedAfterStep could miss a change and leave
// the room's grid with an old place.
std::optional<BBox> ActiveObject::ContactBounds(std::int32_t timeMs) const
{
    const float half = Width() * 0.5f;
    const float height = Height();
    const Vertex3 from = mover.Translation();
    const Vertex3 to = GetPosition(timeMs);
    // Whatever a test makes of a place that is not finite, no box stands for it.
    for (const Vertex3& p : {from, to}) {
        // One sum tests all the values, since an infinity or NaN in any of them makes the total
        // not finite.
        if (!std::isfinite(p.x + p.y + p.z + half + height))
            return std::nullopt;
    }
    // The box around both places' bodies (corners either way round, should a size be negative).
    const auto span = [](float a, float b, float c, float d) {
        return std::pair{std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d))};
    };
    // With width 2 and a move from x 0 to 3, the corners -1, 1, 2 and 4 give -1 to 4.
    const auto [x0, x1] = span(from.x - half, from.x + half, to.x - half, to.x + half);
    const auto [y0, y1] = span(from.y - half, from.y + half, to.y - half, to.y + half);
    const auto [z0, z1] = span(from.z, from.z + height, to.z, to.z + height);
    return BBox(Vertex3{x0, y0, z0}, Vertex3{x1, y1, z1});
}

ObjInfoPtr ActiveObject::MakeObjInfo(std::int32_t timeMs) const
{
    return std::make_unique<GameObjInfo>(timeMs, Width(), Height(), mover, TypeId(), targetId);
}

// Update passes null before its ground probe, and an empty list after a halt or when a slide
// leaves almost no speed. It ignores the result.
bool ActiveObject::UpdateMotionState(GameWorld&, std::int32_t, const ContactList*)
{
    return false;
}

// OnBump returns early for an immovable object, so one without a description is never pushed by a
// bump.
float ActiveObject::GetMass() const
{
    return description_ ? description_->GetMass() : ObjDesc::Immovable;
}

// Changes only its own bit and keeps the other flags. FindContacts skips objects that report
// themselves disabled, and Write saves the bit with the rest.
void ActiveObject::SetDisabled(bool disabled)
{
    if (disabled)
        flags |= Disabled;
    else
        flags &= ~Disabled;
}
