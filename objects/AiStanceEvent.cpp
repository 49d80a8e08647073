/*
 * Gives a troop, found by id, its new stance, reissues the move order of one that is moving, and
 * stores the event as a block.
 */
#include "objects/AiStanceEvent.h"

#include "core/BinaryStream.h"
#include "core/EventQueue.h"
#include "core/GameObject.h"
#include "objects/LockedTroop.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/Troop.h"

#include <memory>

AiStanceEvent::AiStanceEvent(BinaryReader& reader)
    : WorldEvent(reader), troopId_(reader.ReadInt32()), stance_(reader.ReadInt32())
{
}

void AiStanceEvent::Execute()
{
    WithTroop(World(), troopId_, [&](GameWorld& world, Troop& troop) {
        troop.SetStance(stance_, time);
        // Squared speed: anything above 0.00001 counts as moving. The target point and move code
        // are read after SetStance has run.
        if (troop.mover.velocity.LengthSquared() > 1e-10f)
            world.App().GameTimeQueue().Post(
                time, std::make_unique<AiMoveEvent>(world, troopId_, troop.targetPoint, troop.info.moveCode));
    });
}

void AiStanceEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    Event::Write(out);
    writer.WriteInt32(troopId_);
    writer.WriteInt32(stance_);
}
