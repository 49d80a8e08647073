#include "objects/TroopMoveInputEvent.h"

#include "core/BinaryStream.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/MoverWakeEvent.h"

TroopMoveInputEvent::TroopMoveInputEvent(BinaryReader& reader)
    : ObjectInputEvent(reader), movement_(reader.ReadVertex3())
{
}

void TroopMoveInputEvent::Execute()
{
    ActiveObject* object = Target(objectId_);
    if (!object)
        return;
    object->mover.input = movement_;
    ScheduleMoverWake(*World(), *object, time, SaturatingAddMs(time, WakeAfterMs));
}

void TroopMoveInputEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteVertex3(movement_);
}
