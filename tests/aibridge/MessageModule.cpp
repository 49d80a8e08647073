// A module that links only the shared code, as the AI library does: it makes snapshots and
// messages for the test to free, and frees those the test made.
#include "aibridge/CAIMessage.h"
#include "aibridge/GameObjInfo.h"

#include <memory>
#include <vector>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

ObjInfoPtr Troop(const char* name)
{
    CharacterInfo character;
    character.SetName(name);
    character.typeFile = "Trooper.kof";
    Mover mover;
    mover.room = 2;
    return std::make_unique<TroopObjInfo>(50, 2.5f, 6.5f, mover, 31, 12, character,
                                          WeaponSummary(std::vector<float>{100, 200}));
}

} // namespace

MODULE_EXPORT GameObjInfo* ModuleMakeSnapshot()
{
    return Troop("Module snapshot").release();
}

MODULE_EXPORT CAIMessage* ModuleMakeMessage()
{
    return MakeAiMessage<BlockedMessage>(60, 4, 5, Troop("Blocked"), Troop("Blocker")).release();
}

MODULE_EXPORT void ModuleFreeSnapshot(GameObjInfo* snapshot)
{
    ObjInfoPtr owned(snapshot);
}

MODULE_EXPORT void ModuleFreeMessage(CAIMessage* message)
{
    AiMessagePtr owned(message);
}
