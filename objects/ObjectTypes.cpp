/*
 * Fills the type registry with factories, so that a block reader given this registry can turn a
 * stored type id into an object. The calls do not depend on one another and share only the
 * registry, which receives each factory as a unique_ptr. They have to run before a file holding
 * such blocks is read.
 */
#include "objects/ObjectTypes.h"

#include "core/BlockTypes.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/ConditionRestoreEvent.h"
#include "objects/InputSampleEvent.h"
#include "objects/MoveInputEvent.h"
#include "objects/Mover.h"
#include "objects/PitchRateEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/SpeakEvent.h"
#include "objects/Troop.h"
#include "objects/TroopMoveInputEvent.h"
#include "objects/YawRateEvent.h"

// A class added here needs its header above, since its factory is instantiated with the full type,
// and its own id in the same call: an id paired with another class would build the wrong object.
void RegisterObjectTypes(TypeRegistry& registry)
{
    registry.Register(BlockType::InputSampleEvent, std::make_unique<BlockFactoryFor<InputSampleEvent>>());
    registry.Register(BlockType::MoveInputEvent, std::make_unique<BlockFactoryFor<MoveInputEvent>>());
    registry.Register(BlockType::TroopMoveInputEvent, std::make_unique<BlockFactoryFor<TroopMoveInputEvent>>());
    registry.Register(BlockType::YawRateEvent, std::make_unique<BlockFactoryFor<YawRateEvent>>());
    registry.Register(BlockType::PitchRateEvent, std::make_unique<BlockFactoryFor<PitchRateEvent>>());
    registry.Register(BlockType::ActiveObject, std::make_unique<BlockFactoryFor<ActiveObject>>());
    registry.Register(BlockType::SetVelocityEvent, std::make_unique<BlockFactoryFor<SetVelocityEvent>>());
    registry.Register(BlockType::SpeakEvent, std::make_unique<BlockFactoryFor<SpeakEvent>>());
    registry.Register(BlockType::CharacterInfo, std::make_unique<BlockFactoryFor<CharacterInfo>>());
    registry.Register(BlockType::Mover, std::make_unique<BlockFactoryFor<Mover>>());
    registry.Register(BlockType::Troop, std::make_unique<BlockFactoryFor<Troop>>());
    registry.Register(BlockType::ConditionRestoreEvent, std::make_unique<BlockFactoryFor<ConditionRestoreEvent>>());
}
