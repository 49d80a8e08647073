/*
 * Moves a vehicle's parts and draws them as a tree hung from the first part. On a world tick
 * Update runs the base step and then UpdateControls, which shifts the values of parts that have an
 * input and plays the horn and engine sounds. Draw reads those values through PlaceParts, which
 * follows the child links that ControlObjectDesc::Link made in the constructor. Drawing changes no
 * part, so a time-driven part takes its angle from the frame time alone.
 */
#include "objects/ControlObject.h"

#include "render/Renderer.h"
#include "world/KivAnchor.h"
#include "world/RoomTemplate.h"

#include <algorithm>

namespace {

// A time-driven part turns a full turn every 10000 ms.
constexpr float TimeTurnRate = -0.0002f;
constexpr std::int32_t HornFlags = 1;
constexpr std::int32_t LoopFlags = 17;

bool On(const ValueGetter& input)
{
    return input && input() > 0.0f;
}

} // namespace

ControlObject::ControlObject(GameWorld&, ControlObjectDesc& description, const Mover& start, std::int32_t targetIdGiven)
    : ActiveObject(&description, start), description_(&description), parts_(description.controllers)
{
    if (targetIdGiven != 0)
        targetId = targetIdGiven;
    // Link clears the copied child lists before it rebuilds them, so parts the description has
    // already linked can be linked again.
    description.Link(parts_);
}

void ControlObject::Update(GameWorld& world, std::int32_t timeMs, std::int32_t stepMs, bool stopOnContact)
{
    ActiveObject::Update(world, timeMs, stepMs, stopOnContact);
    // The controls are stepped for the end of the tick, so their sounds carry timeMs + stepMs.
    UpdateControls(world, timeMs + stepMs);
}

void ControlObject::UpdateControls(GameWorld& world, std::int32_t timeMs)
{
    for (ControllerRecord& part : parts_) {
        if (!part.input)
            continue;
        // The step is per call, not per millisecond: input 50 with a rateScale of 2 adds 50 * 2 *
        // 0.0001 = 0.01 radians.
        part.value += part.input() * part.rateScale * ControlObjectDesc::RatePerInput;
        // The maximum is applied last and so wins if a file gives a minimum above it; std::clamp
        // would be undefined for such a pair.
        part.value = std::min(std::max(part.value, part.minimum), part.maximum);
    }
    const ControlObjectDesc& desc = *description_;
    const float range = ControlObjectDesc::SoundRange;
    // No earlier input state is kept: an input that stays above zero asks for its sound again at
    // each call.
    if (On(desc.hornInput))
        world.PlaySoundOnObject(desc.hornSound, objectId, timeMs, HornFlags, range);
    if (On(desc.engineStartInput)) {
        world.PlaySoundOnObject(desc.engineStartSound, objectId, timeMs, HornFlags, range);
        world.PlaySoundOnObject(desc.engineLoopSound, objectId, timeMs, LoopFlags, range);
    }
    if (On(desc.engineStopInput)) {
        world.StopSound(desc.engineLoopSound);
        world.PlaySoundOnObject(desc.engineStopSound, objectId, timeMs, HornFlags, range);
    }
}

const Matrix34* ControlObject::AnchorFrame(const ControllerRecord& part, std::int32_t anchorId) const
{
    const RoomTemplate* model = description_->ModelOf(part);
    const KivAnchor* anchor = model ? model->FindAnchor(anchorId) : nullptr;
    return anchor ? &anchor->frame : nullptr;
}

Matrix34 ControlObject::Turn(const ControllerRecord& part, std::int32_t frameTimeMs) const
{
    Matrix34 turn;
    const Matrix34* frame = AnchorFrame(part, 1);
    if (!frame)
        return turn;
    float angle = part.value;
    std::int32_t axis = part.axisRule;
    if (axis >= ControllerRecord::TimeX && axis <= ControllerRecord::TimeZ) {
        // At 2500 ms this gives -0.5 * Pi, a quarter turn. The axis is then brought down by 10, so
        // TimeY (12) becomes ValueY (2) and picks column 1 below.
        angle = Pi * static_cast<float>(frameTimeMs) * TimeTurnRate;
        axis -= ControllerRecord::TimeX - ControllerRecord::ValueX;
    }
    if (axis < ControllerRecord::ValueX || axis > ControllerRecord::ValueZ)
        return turn;
    const std::int32_t column = axis - ControllerRecord::ValueX;
    // An axis is a column of the row-major 3x4 frame: for column 1 the elements 1, 5 and 9.
    const Vertex3 direction{frame->m[column], frame->m[4 + column], frame->m[8 + column]};
    turn.SetRotationAxis(direction.Negated(), angle);
    return turn;
}

void ControlObject::PlacePart(std::int32_t index, const Matrix34& transform, std::int32_t frameTimeMs,
                              std::vector<PlacedPart>& placed) const
{
    const ControllerRecord& part = parts_[static_cast<std::size_t>(index)];
    placed.push_back({index, transform});
    for (std::size_t i = 0; i < part.children.size(); ++i) {
        const std::int32_t childIndex = part.children[i];
        if (childIndex < 0)
            continue;
        const ControllerRecord& child = parts_[static_cast<std::size_t>(childIndex)];
        const Matrix34* own = AnchorFrame(part, part.ownAnchorIds[i]);
        const Matrix34* theirs = AnchorFrame(child, part.childAnchorIds[i]);
        if (!own || !theirs)
            continue;
        // linkMatrix begins with the parent anchor's frame, so this inverse cancels it and leaves
        // the inverse of the child anchor's frame. The next two steps put the turn and then the
        // child anchor's frame in front, which makes the child turn about its anchor and not about
        // its model's origin.
        Matrix34 m = own->InverseRigid().Multiply(child.linkMatrix);
        m = Turn(child, frameTimeMs).Multiply(m);
        m = theirs->Multiply(m);
        // The recursion has no depth check; it ends because Link refuses links that would close a
        // cycle.
        PlacePart(childIndex, transform.Multiply(m), frameTimeMs, placed);
    }
}

std::vector<ControlObject::PlacedPart> ControlObject::PlaceParts(const Matrix34& transform,
                                                                 std::int32_t frameTimeMs) const
{
    std::vector<PlacedPart> placed;
    if (parts_.empty())
        return placed;
    const ControllerRecord& root = parts_.front();
    Matrix34 start = transform;
    // The root has no parent link, so it is turned about its own anchor 1 here; without that
    // anchor it takes the transform as given.
    if (const Matrix34* frame = AnchorFrame(root, 1))
        start = transform.Multiply(*frame).Multiply(Turn(root, frameTimeMs)).Multiply(frame->InverseRigid());
    PlacePart(0, start, frameTimeMs, placed);
    return placed;
}

void ControlObject::Draw(Renderer& renderer, const ::Light*)
{
    const std::int32_t timeMs = renderer.frameTime.load();
    for (const PlacedPart& placed : PlaceParts(mover.TransformAt(timeMs), timeMs)) {
        if (RoomTemplate* model = description_->ModelOf(parts_[static_cast<std::size_t>(placed.part)]))
            model->DrawAt(renderer, placed.transform, nullptr);
    }
}
