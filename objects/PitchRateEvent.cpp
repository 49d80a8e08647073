/*
 * Adds a signed step to an object's pitch rate and schedules a wake for its mover. The event also
 * saves and restores itself as binary data.
 */
#include "objects/PitchRateEvent.h"

#include "core/BinaryStream.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/MoverWakeEvent.h"

PitchRateEvent::PitchRateEvent(BinaryReader& reader) : ObjectInputEvent(reader), change_(reader.ReadFloat())
{
}

void PitchRateEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld& world, ActiveObject& object) {
        object.mover.CommitRotation(time);
        // Added, not set, so changes posted separately accumulate.
        object.mover.pitchRate += change_;
        ScheduleMoverWake(world, object, time, SaturatingAddMs(time, WakeAfterMs));
    });
}

void PitchRateEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteFloat(change_);
}
