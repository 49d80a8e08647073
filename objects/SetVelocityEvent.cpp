/*
 * Gives an object a new velocity, matches a troop's move code to it, and stores or reloads the
 * order as a block.
 */
#include "objects/SetVelocityEvent.h"

#include "core/BinaryStream.h"
#include "core/GameObject.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "world/WorldTroop.h"

// Members initialise in declaration order, so the id is read before the velocity, as Write lays
// them out.
SetVelocityEvent::SetVelocityEvent(BinaryReader& reader)
    : objectId_(reader.ReadInt32()), velocity_(reader.ReadVertex3())
{
}

void SetVelocityEvent::Execute()
{
    WithTarget(objectId_ == 0 ? PlayerId : objectId_, [this](GameWorld& world, ActiveObject& object) {
        object.mover.CommitRotation(time);
        object.mover.velocity = velocity_;
        WorldTroop* troop = object.TypeId() == BlockType::Troop ? object.AsTroop() : nullptr;
        if (troop && &object != world.PlayerObject()) {
            // A speed of 0.003 squares to 0.000009 and counts as standing; 0.004 gives 0.000016
            // and counts as moving.
            const bool moving = velocity_.LengthSquared() > MovingSpeedSquared;
            troop->SetMoveCode(moving ? WorldTroop::MovingCode : WorldTroop::StandingCode, time);
        }
    });
}

void SetVelocityEvent::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BlockVersion);
    writer.WriteInt32(objectId_);
    writer.WriteVertex3(velocity_);
}
