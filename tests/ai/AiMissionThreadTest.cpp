// The demo mission on the AI thread while the game's thread plays it: the demo with two guards in
// the office, its NPCs placed by the game; then the player walks about, the game reports sight
// between the sides, damage and the autopilot's arrivals through the receiver and moves its clock,
// which runs the AI's timed callbacks on its thread, while a second thread speaks the squad's
// phrases. The mission ends with the hand-shake and the thread stops (also under
// ThreadSanitizer).
#include "ai/AIContext.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/DemoPlay.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/SpokenPhrase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The game's ids of the placed troops, in the order of the spawn orders: the lead (the player),
// Alpha, Bravo, Charlie, then the guards Echo and Foxtrot.
constexpr std::int32_t FirstObject = 100;
constexpr std::int32_t Npcs = 6;
constexpr std::int32_t Lead = FirstObject;

std::size_t CountSent(const FakeGame& game, std::int32_t type)
{
    const std::vector<std::int32_t> types = game.SentTypes();
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
}

TEST(DemoMissionThread, TheSquadPlaysOnItsThreadWhileTheGameReportsAndEndsTheMission)
{
    WorkingDirectory cwd;
    for (const char* file : {"AI.ini", "Objects.ini", "Demo.KAI", "AI.rsp"})
        std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, cwd.Dir().Path() / file);
    DemoNets nets{cwd.Dir().Path().string()};
    FakeGame game;
    nets.LendTo(game);
    game.SetAutopilot(20.0f);
    const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
    game.SetAiReceiver([&context](AiMessagePtr message) { context->receiver.Receive(std::move(message)); });
    context->Start();
    auto receive = [&context](AiMessagePtr message) { context->receiver.Receive(std::move(message)); };

    receive(MakeAiMessage<MissionStartMessage>(game.Clock(), "Demo.lev"));
    ASSERT_TRUE(Eventually([&] { return CountSent(game, CreateCmdMessage::Type) == Npcs; }));
    PlaceSpawnedTroops(game, receive, FirstObject, [](std::int32_t) {});
    // The squad mates report in once the lead has been placed.
    ASSERT_TRUE(Eventually([&] { return CountSent(game, TalkCmdMessage::Type) >= 6; }));

    std::thread speaker([&] {
        const char* phrases[] = {"squad:squad_id follow:escort_goal me:indirect_id",
                                 "squad:squad_id wedge:formation_command", "squad:squad_id get cover:moveto_command"};
        for (int i = 0; i < 30; ++i) {
            receive(MakeAiMessage<VoiceMessage>(game.Clock(), PhraseWords(phrases[i % 3]), i % 7 == 6, Lead));
            std::this_thread::sleep_for(2ms);
        }
    });
    constexpr int Rounds = 300;
    for (int i = 0; i < Rounds; ++i) {
        const std::int32_t mate = FirstObject + 1 + i % 3;
        const std::int32_t guard = FirstObject + 4 + i % 2;
        // The player walks to the corridor's doorway and back, twice.
        if (i % 75 == 0) {
            const Vertex3 at = (i / 75) % 2 == 0 ? Vertex3{38, 15, 0} : Vertex3{28, 15, 0};
            game.AddTroop(Lead, {1, at, TroopObjInfo::Kind});
        }
        receive(MakeAiMessage<PlayerVisibleMessage>(game.Clock(), i % 4 != 3, guard, mate));
        receive(MakeAiMessage<PlayerVisibleMessage>(game.Clock(), i % 5 != 4, mate, guard));
        if (i % 10 == 0)
            receive(
                MakeAiMessage<DamagedMessage>(game.Clock(), i % 20 == 0 ? mate : guard, 3, i % 20 == 0 ? guard : mate));
        receive(MakeAiMessage<ArrivedMessage>(game.Clock(), mate, game.TroopState(mate).position));
        game.AdvanceClock(50);
        if (i % 16 == 0)
            std::this_thread::sleep_for(1ms);
    }
    speaker.join();
    // Nothing went wrong on the AI thread, and the game got its orders.
    EXPECT_TRUE(game.Crashes().empty());
    EXPECT_FALSE(context->HasEnded());
    EXPECT_GT(CountSent(game, RequestCallbackMessage::Type), 0u);

    // The hand-shake: the AI thread resets and releases the game's wait, and goes on running.
    receive(MakeAiMessage<MissionEndMessage>(game.Clock(), "Demo.lev"));
    EXPECT_TRUE(context->MissionReset().IsSet());
    EXPECT_FALSE(context->StopRequested());
    EXPECT_FALSE(context->HasEnded());
    EXPECT_TRUE(context->Stop(10s));
    game.CloseAi();
    game.AdvanceClock(60000);
    game.SetAiReceiver(nullptr);
    EXPECT_TRUE(game.Crashes().empty());
    EXPECT_EQ(game.Snapshots().live, 0);
}

} // namespace
