/*
 * Adds a change to its object's turning rate, schedules the object's wake, and reads and writes
 * the event's record.
 */
#include "objects/YawRateEvent.h"

#include "core/BinaryStream.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/MoverWakeEvent.h"

YawRateEvent::YawRateEvent(BinaryReader& reader) : ObjectInputEvent(reader), change_(reader.ReadFloat())
{
}

void YawRateEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld& world, ActiveObject& object) {
        // Added, not assigned, so overlapping changes sum and each can be taken back alone.
        object.mover.yawRate += change_;
        ScheduleMoverWake(world, object, time, SaturatingAddMs(time, WakeAfterMs));
    });
}

void YawRateEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteFloat(change_);
}
