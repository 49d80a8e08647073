// Spoken lines through espeak-ng into the mixer with no device: the engine's worker fills the
// destination, the test's thread pumps it as the main loop does, and a mixing thread pulls frames as
// a device would. Also the engine torn down inside a line, and an engine without its voice. Run
// under ThreadSanitizer too.
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingDebugOutput.h"

#include "app/speech/TtsEngine.h"
#include "platform/audio/AudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t BytesPerSecond = 44100;
// A minute: a broken engine fails the test instead of hanging it.
constexpr auto Patience = std::chrono::minutes(1);

// Pulls the mix as a device would, a little at a time, and keeps it.
class MixingThread {
public:
    explicit MixingThread(AudioMixer& mixer)
        : thread_([this, &mixer] {
              std::vector<std::int16_t> frames(2 * 512);
              while (!stop_.load()) {
                  mixer.Pull(frames);
                  for (std::size_t at = 0; at < frames.size(); at += 2)
                      left_.push_back(frames[at]);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // The left channel of everything pulled.
    std::vector<std::int16_t> Finish()
    {
        stop_.store(true);
        thread_.join();
        return std::move(left_);
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::int16_t> left_;
    std::thread thread_;
};

class TtsEngineTest : public ::testing::Test {
protected:
    TtsEngineTest() : mixer(std::make_unique<ManualTimerService>())
    {
        mixer.Start();
        EXPECT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
    }

    std::uint64_t Received(TtsEngine& engine)
    {
        std::uint64_t total = 0;
        EXPECT_EQ(engine.Destination().TotalGet(&total), ResultOk);
        return total;
    }
    // Pumps as the main loop does until the engine has let go of the destination again.
    bool PumpUntilIdle(TtsEngine& engine)
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < deadline) {
            engine.Pump();
            if (engine.Destination().GetState() == SpeechAudioDest::Unclaimed && Received(engine) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RecordingDebugOutput debug;
    AudioMixer mixer;
};

} // namespace

TEST_F(TtsEngineTest, ALineIsSpokenIntoTheMix)
{
    TtsEngine engine(mixer);
    MixingThread mixing(mixer);
    engine.Speak("squad move forward");
    const bool idle = PumpUntilIdle(engine);
    const std::vector<std::int16_t> mix = mixing.Finish();
    ASSERT_TRUE(idle);

    const std::uint64_t received = Received(engine);
    EXPECT_GT(received, BytesPerSecond / 2);
    EXPECT_LT(received, 3 * BytesPerSecond);
    std::uint64_t played = 0;
    ASSERT_EQ(engine.Destination().PosnGet(&played), ResultOk);
    EXPECT_EQ(played, received);

    // The speech is in the mix: from its first sound to its last, as long as what was received.
    const auto first = std::find_if(mix.begin(), mix.end(), [](std::int16_t v) { return v != 0; });
    const auto last = std::find_if(mix.rbegin(), mix.rend(), [](std::int16_t v) { return v != 0; });
    ASSERT_NE(first, mix.end());
    const auto heard = static_cast<std::uint64_t>(last.base() - first);
    const std::uint64_t frames = received / 2;
    EXPECT_GT(heard, frames * 8 / 10);
    EXPECT_LE(heard, frames);
    const auto loud = std::count_if(first, last.base(), [](std::int16_t v) { return std::abs(v) > 500; });
    EXPECT_GT(static_cast<std::uint64_t>(loud), frames / 10);
}

TEST_F(TtsEngineTest, TheMasterVolumeReachesTheSpeech)
{
    TtsEngine engine(mixer);
    mixer.SetMasterVolume(0);
    MixingThread mixing(mixer);
    engine.Speak("halt");
    const bool idle = PumpUntilIdle(engine);
    const std::vector<std::int16_t> silent = mixing.Finish();
    ASSERT_TRUE(idle);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_GT(Received(engine), 0u);
}

// Destroying the engine stops its worker before the destination goes, and gives the sample back
// before the mixer stops; AddressSanitizer and ThreadSanitizer watch the rest.
TEST_F(TtsEngineTest, TeardownInsideALongLine)
{
    const std::string longLine = "Alpha team, hold the north corridor while bravo team sweeps the east wing, then "
                                 "regroup at the loading dock and wait for my signal before you move on the "
                                 "control room, and keep your heads down, the guards carry rifles tonight.";
    for (const bool pulling : {false, true}) {
        SCOPED_TRACE(pulling ? "while the mix plays it" : "while the worker waits for room");
        auto engine = std::make_unique<TtsEngine>(mixer);
        std::unique_ptr<MixingThread> mixing;
        if (pulling)
            mixing = std::make_unique<MixingThread>(mixer);
        engine->Speak(longLine);
        // Past the first buffer: without a mix the worker then waits for room.
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (Received(*engine) < SpeechAudioDest::BufferBytes + 2 && std::chrono::steady_clock::now() < deadline) {
            engine->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(Received(*engine), SpeechAudioDest::BufferBytes + 2);
        const SampleHandle sample = engine->Destination().Sample();
        ASSERT_NE(sample, 0);
        engine.reset();
        EXPECT_EQ(mixer.Status(sample), SampleStatus::Free);
        if (mixing)
            mixing->Finish();
    }
}

TEST_F(TtsEngineTest, AMissingVoiceMakesNoEngine)
{
    EXPECT_EQ(KivErrorText([&] { TtsEngine engine(mixer, "xx-no-such-voice"); }), "Can't create a TTS engine.");
    // Nothing of it stays behind: a real one can be made at once.
    EXPECT_NO_THROW(TtsEngine engine(mixer));
}
