// The window hands the speech engine's messages and push-to-talk to the recogniser on the main
// thread while the game thread withdraws and deletes recognisers: no call reaches one that is
// being deleted (ThreadSanitizer and AddressSanitizer watch the recogniser's own counters).
#include "tests/app/AppFakes.h"
#include "tests/support/HeadlessWindow.h"

#include "app/GameWindow.h"
#include "platform/EventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Counts its calls in plain members: a call racing with its deletion is a fault the sanitizers see.
class CountingSpeech final : public SpeechService {
public:
    ~CountingSpeech() override { calls = -1; }
    void OnMessage(std::int64_t) override { ++calls; }
    void LoadGrammar(const std::string&) override { }
    void StartListening() override { ++calls; }
    void StopListening() override { ++calls; }

    std::int64_t calls = 0;
};

TEST(SpeechWindowThread, RecognisersAreWithdrawnAndDeletedWhileTheMainThreadCallsThem)
{
    UseHeadlessVideo();
    StartPlatform();
    FakeHost host;
    GameWindow window(host);
    host.window = &window;

    std::atomic<bool> done{false};
    // The rounds start once the main thread calls in, so the two overlap however the threads are
    // scheduled.
    std::atomic<std::int64_t> turns{0};
    std::thread game([&] {
        while (turns.load() == 0)
            std::this_thread::yield();
        for (int round = 0; round < 200; ++round) {
            auto speech = std::make_unique<CountingSpeech>();
            window.SetSpeech(speech.get());
            std::this_thread::yield();
            window.SetSpeech(nullptr);
            EXPECT_GE(speech->calls, 0);
            speech.reset();
        }
        done = true;
    });
    WindowEvent command{WindowEvent::Command};
    command.command = GameWindow::SpeechCommand;
    while (!done) {
        command.param = turns.load();
        window.Dispatch(command);
        window.PushToTalk(turns.load() % 2 == 0);
        ++turns;
    }
    game.join();
    EXPECT_GT(turns, 0);
}

} // namespace
