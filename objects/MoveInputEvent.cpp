/*
 * Replaces the target's movement input and schedules its wake.
 */
#include "objects/MoveInputEvent.h"

#include "core/BinaryStream.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/MoverWakeEvent.h"
#include "world/WorldTroop.h"

MoveInputEvent::MoveInputEvent(BinaryReader& reader) : ObjectInputEvent(reader), movement_(reader.ReadVertex3())
{
}

void MoveInputEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld& world, ActiveObject& object) {
        Mover& mover = object.mover;
        // Puts the turn so far into the transform and restarts the mover's clock at this event's
        // time.
        mover.CommitRotation(time);
        mover.input = Vertex3();
        const WorldTroop* troop = object.TypeId() == BlockType::Troop ? object.AsTroop() : nullptr;
        // Objects that are no troop pass. A troop with a factor of 0 keeps the zero input set
        // above, so its earlier movement does not carry on.
        if (!troop || troop->MovementFactor() > 0.0f)
            mover.input = movement_;
        ScheduleMoverWake(world, object, time, SaturatingAddMs(time, WakeAfterMs));
    });
}

void MoveInputEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteVertex3(movement_);
}
