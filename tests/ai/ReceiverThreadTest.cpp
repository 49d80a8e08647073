// The receiver on several threads at once while the AI thread takes what it queues: the game's
// thread reports sight, damage, arrivals and contacts as fast as it can, another sends spoken
// phrases. Records are written under the world lock only; every snapshot read is freed.
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ReceiverThreads, GameMessagesFromTwoThreadsLeaveNoSnapshotBehind)
{
    FakeGame game;
    // Declared before the context so that it is destroyed after it: a contact message still held
    // at teardown can then count its snapshots down.
    LiveCount contactSnapshots;
    const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
    constexpr std::int32_t Npcs = 8;
    for (std::int32_t id = 1; id <= Npcs; ++id) {
        auto record = std::make_unique<NpcRecord>();
        record->characterId = id;
        // Odd and even ids get different teams, so neighbours in the ring of eight, 8 and 1
        // included, are opponents.
        record->teamId = id % 2 == 0 ? 50 : 100;
        record->squadId = 1;
        record->control = 1;
        record->health = 100;
        record->rangeValue = 1000;
        record->room = 1;
        record->position = {static_cast<float>(id), 0.0f, 0.0f};
        context->registry.Insert(std::move(record));
        game.AddTroop(id, {1 + id % 2, {static_cast<float>(id), 1.0f, 0.0f}});
        game.SetVisible(id, id % Npcs + 1, true);
    }
    context->Start();

    constexpr int Rounds = 400;
    std::thread gameThread([&] {
        for (int i = 0; i < Rounds; ++i) {
            // a and b are ring neighbours and never equal: round 6 gives 7 and 8, round 7 gives 8
            // and 1.
            const std::int32_t a = 1 + i % Npcs;
            const std::int32_t b = 1 + (i + 1) % Npcs;
            // The flag is false every third round; as 3 and 8 share no factor, each pair gets both
            // values over the rounds.
            context->receiver.Receive(MakeAiMessage<PlayerVisibleMessage>(i, i % 3 != 0, b, a));
            context->receiver.Receive(MakeAiMessage<DamagedMessage>(i, a, 5, b));
            context->receiver.Receive(MakeAiMessage<ArrivedMessage>(i, b, Vertex3{1.0f, 2.0f, 3.0f}));
            Mover mover;
            mover.room = 1;
            context->receiver.Receive(MakeAiMessage<TroopContactMessage>(
                i, a, b, std::make_unique<CountedObjInfo>(contactSnapshots, GameObjInfo::Kind, i, mover, 31, a),
                std::make_unique<CountedObjInfo>(contactSnapshots, GameObjInfo::Kind, i, mover, 31, b)));
        }
    });
    std::thread speaker([&] {
        for (int i = 0; i < Rounds; ++i)
            context->receiver.Receive(MakeAiMessage<VoiceMessage>(i, std::vector<VoiceWord>{}, false, 1 + i % Npcs));
    });
    // With both senders finished, nothing here refills the queue, so the wait for it to empty can
    // settle.
    gameThread.join();
    speaker.join();
    EXPECT_TRUE(Eventually([&] { return context->queue.IsEmpty(); }));
    // An empty queue does not prove the last message taken is finished, so the live counts are
    // read only after the stop.
    EXPECT_TRUE(context->Stop(10s));
    EXPECT_EQ(game.Snapshots().live, 0);
    EXPECT_EQ(contactSnapshots.live, 0);
    // Without this, a run that never made a snapshot would also pass the zero check.
    EXPECT_GT(game.Snapshots().made, 0);
}

} // namespace
