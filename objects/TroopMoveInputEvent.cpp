/*
 * Sets a mover's input from a stored vector when its time comes and schedules the wake that
 * follows, and saves and reloads that vector.
 */
#include "objects/TroopMoveInputEvent.h"

#include "core/BinaryStream.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/MoverWakeEvent.h"

// Reads the head before the vector, the order Write uses.
TroopMoveInputEvent::TroopMoveInputEvent(BinaryReader& reader)
    : ObjectInputEvent(reader), movement_(reader.ReadVertex3())
{
}

void TroopMoveInputEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld& world, ActiveObject& object) {
        object.mover.input = movement_;
        ScheduleMoverWake(world, object, time, SaturatingAddMs(time, WakeAfterMs));
    });
}

void TroopMoveInputEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteVertex3(movement_);
}
