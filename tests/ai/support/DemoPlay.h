#pragma once
// The demo mission played on the fake game: a second side for it, and the game's placement of the
// troops the AI ordered.
#include "tests/ai/support/FakeGame.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The demo's AI file without the office's guards: the squad alone.
inline std::string SquadOnly(std::string kai)
{
    const auto replace = [&kai](const std::string& from, const std::string& to) {
        const std::size_t at = kai.find(from);
        if (at != std::string::npos)
            kai.replace(at, from.size(), to);
    };
    replace("TEAMS=Blue,Red", "TEAMS=Blue");
    replace("Red=RedTeam\n", "");
    return kai;
}

// The game places every troop the AI has ordered so far (its spawn orders, 143) where it was
// ordered, as troops with a weapon whose ids count up from firstObject, and reports each one
// with its snapshot through receive; after(object) runs after each report.
template <class Receive, class After>
void PlaceSpawnedTroops(FakeGame& game, Receive&& receive, std::int32_t firstObject, After&& after)
{
    std::vector<std::pair<std::int32_t, Mover>> spawns;
    game.ForEachSent([&spawns](const CAIMessage& message) {
        if (message.GetType() == CreateCmdMessage::Type) {
            const auto& spawn = static_cast<const CreateCmdMessage&>(message);
            spawns.emplace_back(spawn.npcId, spawn.placement);
        }
    });
    std::int32_t object = firstObject;
    for (const auto& [npcId, placement] : spawns) {
        FakeGame::Troop troop;
        troop.kind = TroopObjInfo::Kind;
        troop.room = placement.room;
        troop.position = placement.Translation();
        troop.weaponRange = 60.7f;
        game.AddTroop(object, troop);
        ObjInfoPtr info(FakeGame::Table().getCharacterInfo(game.Owner(), object));
        receive(MakeAiMessage<CreateMessage>(game.Clock(), npcId, object, std::move(info)));
        after(object);
        ++object;
    }
}
