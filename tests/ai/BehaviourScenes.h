#pragma once
// What the behaviour tests of the squad's tasks share: the messages of one type sent since a
// mark, and the demo level lent to a fake game that walks its troops, for scenarios that step an
// NPC through the rooms.
#include "ai/AIContext.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The messages of that type the game received after the first `from` ones, in order; they stay
// the game's.
template <class Message> std::vector<const Message*> SentSince(const FakeGame& game, std::size_t from)
{
    std::vector<const Message*> found;
    std::size_t index = 0;
    game.ForEachSent([&](const CAIMessage& message) {
        if (index++ >= from && message.GetType() == Message::Type)
            found.push_back(static_cast<const Message*>(&message));
    });
    return found;
}

// A troop standing still, upright, in the room at the point.
inline FakeGame::Troop StandingTroop(std::int32_t room, const Vertex3& at)
{
    FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
    troop.character.stance = 1;
    troop.character.moveCode = CharacterInfo::Still;
    return troop;
}

// The demo level's three rooms (with a floor at 0) answered by a fake game whose troops walk
// their move orders at 20 units a second, its clock at the start given, and a context over it.
// The nets are declared before the game so that they outlive it.
struct DemoWalk {
    explicit DemoWalk(std::int32_t clock)
    {
        nets.LendTo(game);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game.SetFloors(room, {0}, 12);
        game.SetAutopilot(20.0f);
        game.SetClock(clock);
    }
    // The game walks on a second; the NPC's record takes its room and place from the game, and
    // whatever that queued is dropped.
    void WalkOn(std::int32_t characterId)
    {
        game.AdvanceClock(1000);
        context->receiver.RefreshNpcById(characterId);
        context->queue.Clear();
    }

    TempDir dir;
    DemoNets nets{dir.Path().string()};
    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};
