/*
 * Looks the target up by id when the event runs and lets its unchanged health decide its condition
 * anew; a target that is no troop is passed over.
 */
#include "objects/ConditionRestoreEvent.h"

#include "core/BinaryStream.h"
#include "objects/Troop.h"

ConditionRestoreEvent::ConditionRestoreEvent(BinaryReader& reader) : ObjectInputEvent(reader), kind_(reader.ReadInt32())
{
}

void ConditionRestoreEvent::Execute()
{
    WithTarget(objectId_, [this](GameWorld&, ActiveObject& object) {
        auto* troop = dynamic_cast<Troop*>(&object);
        if (!troop)
            return;
        CharacterInfo& info = troop->info;
        if (info.condition == CharacterInfo::Dead ||
            (info.condition == CharacterInfo::Dying && kind_ != CharacterInfo::Dead))
            return;
        // Healthy is only a passing value: setting the same health again lets SetHealth pick the
        // condition which that health calls for.
        info.condition = CharacterInfo::Healthy;
        info.UpdateAnimCode(time);
        info.SetHealth(info.Health(), time);
    });
}

void ConditionRestoreEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteHead(writer, out);
    writer.WriteInt32(kind_);
}
