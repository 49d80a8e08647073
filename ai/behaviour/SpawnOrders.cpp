// Extends AIController.
// How NPCs enter the game: the spawn orders (NpcCommand::Create) of a mission's start and of a late
// arrival, with the late arrival's object from "Objects.ini".
#include "ai/behaviour/AIController.h"

#include "ai/AIContext.h"
#include "ai/runtime/MissionFiles.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Spawn flags: the player's character at the mission's start, and every other NPC.
constexpr std::int32_t SpawnAsPlayer = 64;
constexpr std::int32_t SpawnAsNpc = 16;
// Spawn orders are due this much after now.
constexpr std::int32_t SpawnDelayMs = 100;
// The class that is never spawned.
constexpr std::uint8_t NeverSpawned = 20;
const std::string NoObject = "Unknown";

// The spawn order of the NPC at its position in its room. Read under the world lock by callers on
// the game's thread; the time comes first, as no callback may run under that lock.
AiMessagePtr SpawnOrder(std::int32_t time, const NpcRecord& npc, std::string objectName, std::int32_t flags)
{
    Mover placement;
    placement.room = npc.room;
    placement.SetTranslation(npc.position);
    return MakeAiMessage<CreateCmdMessage>(time, npc.characterId, placement, std::move(objectName), npc.stance,
                                           npc.callsign, flags, npc.teamId, npc.squadId, npc.teamName, npc.squadName,
                                           npc.objectNumber);
}

} // namespace

bool AIController::SpawnMissionNpcs()
{
    AIContext& context = *context_;
    std::vector<std::int32_t> ids;
    for (const auto& [id, npc] : context.registry.Walk()) {
        if (context.StopRequested())
            break;
        ids.push_back(id);
    }
    // Only its presence matters at the start; late arrivals read it.
    InputFileStream stream("Objects.ini");
    const IniFile objects(stream, "");
    if (!objects.HasSection("Objects"))
        context.ReportDataFault("Objects.ini has no [Objects] section: every late arrival's object is Unknown");
    bool playerSpawned = false;
    for (const std::int32_t id : ids) {
        if (context.StopRequested())
            break;
        NpcRecord* npc = context.registry.Find(id, true);
        if (!npc || npc->classId == NeverSpawned || (npc->flags & kFlagNotInGame) != 0 ||
            (npc->position.x == 0.0f && npc->position.y == 0.0f && npc->position.z == 0.0f))
            continue;
        Vertex3 at = npc->position;
        if (!SnapToNavNet(context, npc->room, at))
            continue;
        const std::int32_t time = context.GameClock() + SpawnDelayMs;
        AiMessagePtr order;
        {
            const std::scoped_lock world(context.registry.WorldLock());
            npc->position = at;
            order = SpawnOrder(time, *npc, {}, npc->control == 0 ? SpawnAsPlayer : SpawnAsNpc);
        }
        context.SendToGame(std::move(order));
        ++pendingNpcs;
        playerSpawned = playerSpawned || npc->control == 0;
    }
    return playerSpawned;
}

void LoadObjectsIni(AIContext& context, std::int32_t id)
{
    NpcRecord* npc = context.registry.Find(id, true);
    if (!npc)
        return;
    std::string objectName;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        npc->wakeTime = 0;
        objectName = npc->objectName;
    }
    InputFileStream stream("Objects.ini");
    const IniFile objects(stream, "");
    // An empty name is no key (it would match the section's first line).
    const std::string name = objectName.empty() ? NoObject : objects.GetString("Objects", objectName, NoObject);
    if (!objectName.empty() && name == NoObject)
        context.ReportDataFault("Objects.ini [Objects] has no key " + objectName + " (the KIVOBJECT of " +
                                npc->sectionName + "): its object is Unknown");
    const std::int32_t time = context.GameClock() + SpawnDelayMs;
    AiMessagePtr order;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        if (name != NoObject)
            npc->objectName = name;
        order = SpawnOrder(time, *npc, name, SpawnAsNpc);
    }
    context.SendToGame(std::move(order));
}
