// The speech engine as the module's entry points drive it: the replies and the messages it posts
// to a recording window entry, the grammar's checks, and real decoding of phrases espeak-ng
// speaks, handed to it as the microphone.
#include "platform/smapi/SmapiEngine.h"

#include "tests/support/SpokenWav.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Drives SmapiEngine through its entry points while a recording window stands in for the
// application. Connect hands over the window entry, the engine posts a command and a message id to
// it, and ReceiveMsg turns that id into the message. The fixture also supplies the microphone, so
// a test decides which samples the engine hears. Posts arrive in the engine's own time, so tests
// wait for them with a limit instead of sleeping. The tests at the end look at sample conversion
// and the microphone's opening without an engine.
constexpr std::int32_t ConnectionId = 64180;

using Answer = std::pair<std::int32_t, std::int32_t>;

// The window: every post, in order.
struct RecordingWindow {
    // Guards posts, which the engine may extend while a test is counting or waiting.
    std::mutex lock;
    std::condition_variable posted;
    std::vector<std::pair<std::int32_t, std::int64_t>> posts;

    // Static, so that its address fits the plain function pointer of a window entry; the window
    // itself comes back through context.
    static void Post(void* context, std::int32_t command, std::int64_t messageId)
    {
        auto& window = *static_cast<RecordingWindow*>(context);
        const std::scoped_lock hold(window.lock);
        window.posts.emplace_back(command, messageId);
        window.posted.notify_all();
    }
    std::size_t Count()
    {
        const std::scoped_lock hold(lock);
        return posts.size();
    }
    // The n-th post's message id, waiting for it at most a minute; -1 when none came.
    std::int64_t Wait(std::size_t n)
    {
        std::unique_lock hold(lock);
        // The condition looks at the size, so a post that came before the call ends the wait at
        // once. n counts from zero: Wait(0) needs one post.
        posted.wait_for(hold, std::chrono::minutes(1), [&] { return posts.size() > n; });
        return posts.size() > n ? posts[n].second : -1;
    }
};

// A whole utterance as the microphone; the promise is kept when the engine lets it go, after it
// has decoded the last sample and posted what it heard.
class SignallingSource final : public MicSource {
public:
    // Only a reference to the promise is kept, so the promise must outlive the source.
    SignallingSource(std::vector<std::int16_t> samples, std::promise<void>& done)
        : buffer_(std::move(samples)), done_(done)
    {
    }
    // A second set_value would throw, and out of a destructor that ends the program, so each
    // promise serves one source.
    ~SignallingSource() override { done_.set_value(); }
    std::size_t Read(std::span<std::int16_t> out) override { return buffer_.Read(out); }
    bool Finished() const override { return buffer_.Finished(); }

private:
    BufferMicSource buffer_;
    std::promise<void>& done_;
};

class SmapiEngineTest : public ::testing::Test {
protected:
    // The lambda reads microphone_ through this when the engine asks for a microphone, not at
    // construction, so a test can fill it at any time before MicOn.
    SmapiEngineTest()
        : engine_([this]() -> std::unique_ptr<MicSource> {
              if (!microphone_)
                  return nullptr;
              // The move leaves microphone_ empty: one source serves one MicOn, and the next finds
              // none until the test sets another.
              return std::move(microphone_);
          })
    {
    }

    void Connect()
    {
        // An ASSERT here leaves only this helper; the test that called it goes on.
        ASSERT_EQ(engine_.Open(), SM_RC_OK);
        // Pointers travel as integers. entry_ is a fixture member, so its address stays valid for
        // posts made after this call. The count given to Connect must match the rows here.
        const SmArg attributes[] = {{"applicationName", reinterpret_cast<std::intptr_t>("test")},
                                    {"windowHandle", reinterpret_cast<std::intptr_t>(&entry_)},
                                    {"connectionId", ConnectionId}};
        ASSERT_EQ(engine_.Connect(3, attributes, nullptr), SM_RC_OK);
    }
    // The n-th message posted: its type and code.
    Answer Received(std::size_t n)
    {
        // Waits for the post, then takes its message. A message can be taken once, so a test can
        // ask for each n only once.
        SmHandle message = nullptr;
        EXPECT_EQ(engine_.ReceiveMsg(window_.Wait(n), &message), SM_RC_OK);
        return message ? Answer(message->type, message->rc) : Answer(-1, -1);
    }
    // Returns the full path by value; the temporary lasts until the end of the caller's full
    // expression, long enough for c_str() in a DefineGrammar call.
    std::string Grammar(const std::string& name, const std::string& text)
    {
        dir_.Write(name, text);
        return (dir_.Path() / name).string();
    }

    TempDir dir_;
    RecordingWindow window_;
    SmWindowEntry entry_{&RecordingWindow::Post, &window_};
    std::unique_ptr<MicSource> microphone_;
    // Declared last, so it is destroyed first: the window, its entry and the microphone are still
    // there while the engine shuts down.
    SmapiEngine engine_;
};

TEST_F(SmapiEngineTest, ConnectionFocusAndMicrophoneAnswerAndPostInOrder)
{
    Connect();
    EXPECT_EQ(Received(0), Answer(SM_MSG_CONNECT_REPLY, SM_RC_OK));
    // The command of a post is the connection id given to Connect.
    EXPECT_EQ(window_.posts[0].first, ConnectionId);
    SmHandle message = nullptr;
    // The same id a second time: the message is gone, and the handle is set to null.
    EXPECT_EQ(engine_.ReceiveMsg(window_.posts[0].second, &message), SM_RC_NO_MESSAGE);
    EXPECT_EQ(message, nullptr);

    EXPECT_EQ(engine_.RequestFocus(nullptr), SM_RC_OK);
    EXPECT_EQ(Received(1), Answer(SM_MSG_FOCUS_GRANTED, SM_RC_OK));
    EXPECT_EQ(engine_.RequestFocus(nullptr), SM_RC_FOCUS_ALREADY_HELD);
    // microphone_ is still empty, so the factory returns null. The failed MicOn leaves the
    // microphone off, as the next line shows.
    EXPECT_EQ(engine_.MicOn(nullptr), SM_RC_NO_MICROPHONE);
    EXPECT_EQ(engine_.MicOff(nullptr), SM_RC_MIC_ALREADY_OFF);
    // A hundred zero samples are pure silence, so nothing can be recognised and posted to disturb
    // the count below.
    microphone_ = std::make_unique<BufferMicSource>(std::vector<std::int16_t>(100, 0));
    EXPECT_EQ(engine_.MicOn(nullptr), SM_RC_OK);
    EXPECT_EQ(engine_.MicOn(nullptr), SM_RC_MIC_ALREADY_ON);
    EXPECT_EQ(engine_.MicOff(nullptr), SM_RC_OK);
    EXPECT_EQ(engine_.RecognizeNextWord(nullptr), SM_RC_OK);
    EXPECT_EQ(engine_.ReleaseFocus(nullptr), SM_RC_OK);
    EXPECT_EQ(engine_.ReleaseFocus(nullptr), SM_RC_NO_FOCUS);
    // Only the connect reply and the granted focus were posted; the microphone calls, the
    // recognition request and the release answer by return code alone.
    EXPECT_EQ(window_.Count(), 2u);

    SmHandle reply = nullptr;
    // With a place for the reply, the answer comes back directly instead of as a post.
    EXPECT_EQ(engine_.Disconnect(&reply), SM_RC_OK);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->rc, SM_RC_OK);
    // The worker has ended by the time Disconnect returns, with no wait needed.
    EXPECT_FALSE(engine_.WorkerRunning());
    EXPECT_EQ(engine_.Close(), SM_RC_OK);
    EXPECT_EQ(engine_.Close(), SM_RC_NOT_OPEN);
}

TEST_F(SmapiEngineTest, CallsOutOfTurnAreRefused)
{
    const SmArg noWindow[] = {{"connectionId", ConnectionId}};
    // The window is missing too, but the unopened engine is reported first.
    EXPECT_EQ(engine_.Connect(1, noWindow, nullptr), SM_RC_NOT_OPEN);
    EXPECT_EQ(engine_.DefineGrammar("g", "g.gram", nullptr), SM_RC_NOT_OPEN);
    // These three report the missing connection even though the engine is not open either.
    EXPECT_EQ(engine_.RequestFocus(nullptr), SM_RC_NOT_CONNECTED);
    EXPECT_EQ(engine_.MicOn(nullptr), SM_RC_NOT_CONNECTED);
    EXPECT_EQ(engine_.RecognizeNextWord(nullptr), SM_RC_NOT_CONNECTED);
    ASSERT_EQ(engine_.Open(), SM_RC_OK);
    EXPECT_EQ(engine_.Open(), SM_RC_ALREADY_OPEN);
    // Open now, so the missing window handle is what counts.
    EXPECT_EQ(engine_.Connect(1, noWindow, nullptr), SM_RC_BAD_ARGUMENT);
    EXPECT_EQ(engine_.Connect(1, nullptr, nullptr), SM_RC_BAD_ARGUMENT);
    EXPECT_TRUE(engine_.WorkerRunning());
    // A disconnect that fails still ends the worker: the caller may unload the module next.
    EXPECT_EQ(engine_.Disconnect(nullptr), SM_RC_NOT_CONNECTED);
    EXPECT_FALSE(engine_.WorkerRunning());
    EXPECT_EQ(window_.Count(), 0u);
}

TEST_F(SmapiEngineTest, GrammarsAreCheckedBeforeTheyAreDefined)
{
    // No Connect here: defining and enabling a grammar needs an open engine only.
    ASSERT_EQ(engine_.Open(), SM_RC_OK);
    // All rows use the name "v". The first defines it; the two refused ones must neither remove it
    // nor add a second entry, which the query below confirms.
    const struct {
        const char* text;
        std::int32_t rc;
    } cases[] = {
        {"grammar g; public <a> = squad [follow me];", SM_RC_OK},
        {"grammar g; public <a> = squad *;", SM_RC_GRAMMAR_INVALID},
        {"grammar g; public <a> = squad xyzzyplugh;", SM_RC_WORD_NOT_IN_DICTIONARY},
    };
    for (const auto& row : cases)
        EXPECT_EQ(engine_.DefineGrammar("v", Grammar("v.gram", row.text).c_str(), nullptr), row.rc) << row.text;
    // "w" fails to load, so it stays unknown to the calls below.
    EXPECT_EQ(engine_.DefineGrammar("w", (dir_.Path() / "missing.gram").c_str(), nullptr), SM_RC_GRAMMAR_UNREADABLE);

    SmHandle reply = nullptr;
    ASSERT_EQ(engine_.QueryVocabs(&reply), SM_RC_OK);
    ASSERT_EQ(reply->listTexts.size(), 1u);
    EXPECT_STREQ(reply->listTexts[0], "v");
    EXPECT_EQ(engine_.EnableVocab("w", nullptr), SM_RC_VOCAB_UNKNOWN);
    EXPECT_EQ(engine_.EnableVocab("v", nullptr), SM_RC_OK);
    EXPECT_EQ(engine_.DisableVocab("w", nullptr), SM_RC_VOCAB_UNKNOWN);
    EXPECT_EQ(engine_.DisableVocab("v", nullptr), SM_RC_OK);
    // A grammar that is no longer enabled gets the same answer as one that was never defined.
    EXPECT_EQ(engine_.DisableVocab("v", nullptr), SM_RC_VOCAB_UNKNOWN);
}

// Each phrase was checked by ear when the table was written.
TEST_F(SmapiEngineTest, DecodesSpokenPhrasesIntoTheGrammarsWordsAndTags)
{
    Connect();
    ASSERT_EQ(engine_.DefineGrammar("squad", (std::string(KIV_DATA_DIR) + "/squad.gram").c_str(), nullptr), SM_RC_OK);
    ASSERT_EQ(engine_.EnableVocab("squad", nullptr), SM_RC_OK);
    using Heard = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* phrase;
        Heard heard; // empty: nothing posted
    } cases[] = {
        {"hello there friend", {}},
        {"squad follow me", {{"squad", "squad_id"}, {"follow", "escort_goal"}, {"me", "indirect_id"}}},
        {"squad wedge", {{"squad", "squad_id"}, {"wedge", "formation_command"}}},
        {"squad get cover", {{"squad", "squad_id"}, {"get", ""}, {"cover", "moveto_command"}}},
    };
    // The index of the next message expected; it moves on only for a phrase that is heard.
    std::size_t posts = window_.Count();
    for (const auto& row : cases) {
        SpokenSamples spoken = SpeakToMemory(row.phrase);
        PcmSound sound;
        sound.format = PcmFormat{1, 16, spoken.rate};
        for (const std::int16_t sample : spoken.samples) {
            // Low byte first, as 16-bit PCM is stored: -2 is 0xfffe and gives fe, then ff.
            sound.bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
            sound.bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
        }
        // Lives for one row. The wait below sees the source destroyed before the promise goes out
        // of scope.
        std::promise<void> done;
        microphone_ = std::make_unique<SignallingSource>(MicSamples(sound), done);
        // Recognition is requested before the microphone opens, so the request stands when the
        // first sample arrives.
        ASSERT_EQ(engine_.RecognizeNextWord(nullptr), SM_RC_OK);
        ASSERT_EQ(engine_.MicOn(nullptr), SM_RC_OK);
        // The source goes only after the engine has posted, so from here an unchanged count means
        // that nothing was recognised.
        ASSERT_EQ(done.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
        // The source is already gone, yet the microphone counts as on until this call, so the
        // answer is still OK.
        ASSERT_EQ(engine_.MicOff(nullptr), SM_RC_OK);
        if (row.heard.empty()) {
            EXPECT_EQ(window_.Count(), posts) << row.phrase;
            continue;
        }
        SmHandle message = nullptr;
        ASSERT_EQ(engine_.ReceiveMsg(window_.Wait(posts++), &message), SM_RC_OK) << row.phrase;
        EXPECT_EQ(message->type, SM_MSG_RECOGNIZED_PHRASE);
        EXPECT_EQ(message->phraseState, 0u);
        Heard heard;
        // The loop uses one index for both lists, so their sizes must agree first.
        ASSERT_EQ(message->annotations.size(), message->wordTexts.size());
        for (std::size_t i = 0; i < message->wordTexts.size(); ++i) {
            const SmAnnotation& annotation = message->annotations[i];
            // A word without a tag, such as "get", still has an annotation: type none and empty
            // text.
            EXPECT_EQ(annotation.type, annotation.text[0] ? SM_ANNOTATION_TEXT : SM_ANNOTATION_NONE);
            heard.emplace_back(message->wordTexts[i], annotation.text);
        }
        EXPECT_EQ(heard, row.heard) << row.phrase;
    }
}

TEST(MicSamples, ResamplesToSixteenKilohertzMonoWithSilenceAround)
{
    PcmSound stereo;
    stereo.format = PcmFormat{2, 16, 32000};
    // Frames (100, 300), (-100, -300), (1000, 1000), (0, 0): means 200, -200, 1000, 0.
    const std::int16_t values[] = {100, 300, -100, -300, 1000, 1000, 0, 0};
    for (const std::int16_t value : values) {
        stereo.bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        stereo.bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    const std::vector<std::int16_t> samples = MicSamples(stereo);
    // 32000 Hz to 16000 Hz keeps every second frame, so of the four means 200 and 1000 remain,
    // with the silence added on both sides.
    ASSERT_EQ(samples.size(), 2u + 2 * MicSource::PaddingSamples);
    EXPECT_EQ(samples[MicSource::PaddingSamples - 1], 0);
    EXPECT_EQ(samples[MicSource::PaddingSamples], 200);
    EXPECT_EQ(samples[MicSource::PaddingSamples + 1], 1000);
    EXPECT_EQ(samples.back(), 0);

    PcmSound eight;
    eight.format = PcmFormat{1, 8, 8000};
    // Eight-bit samples are unsigned around 128: each becomes (v - 128) * 256, so 128, 255 and 0
    // give 0, 32512 and -32768.
    eight.bytes = {128, 255, 0};
    const std::vector<std::int16_t> widened = MicSamples(eight);
    const std::vector<std::int16_t> middle(widened.begin() + MicSource::PaddingSamples,
                                           widened.end() - MicSource::PaddingSamples);
    // Doubling the rate puts the mean between neighbours: (0 + 32512) / 2 is 16256 and (32512 -
    // 32768) / 2 is -128. Nothing follows the last sample, so three become five.
    EXPECT_THAT(middle, ::testing::ElementsAre(0, 16256, 32512, -128, -32768));
}

// KIV_MIC_WAV stands for the microphone: the file's samples once, resampled, or none when it
// cannot be read.
TEST(MicSamples, TheWavFileOfTheEnvironmentIsTheMicrophone)
{
    TempDir dir;
    const std::string path = (dir.Path() / "phrase.wav").string();
    const SpokenSamples spoken = WriteSpokenWav("squad wedge", path);
    PcmSound sound;
    ASSERT_TRUE(DecodeWavFile(path, sound));
    const std::vector<std::int16_t> expected = MicSamples(sound);

    // Must be set before OpenMicrophone, which takes the path from the environment.
    setenv("KIV_MIC_WAV", path.c_str(), 1);
    std::unique_ptr<MicSource> microphone = OpenMicrophone();
    ASSERT_NE(microphone, nullptr);
    // Ten places more than there are samples, so the count returned by Read shows that it stops at
    // the end of the file.
    std::vector<std::int16_t> heard(expected.size() + 10);
    EXPECT_EQ(microphone->Read(heard), expected.size());
    heard.resize(expected.size());
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(microphone->Finished());
    // At 22050 Hz, 22050 samples would become 16000; the silence around them makes the result
    // longer than that.
    EXPECT_GT(expected.size(), spoken.samples.size() * 16000 / 22050);

    setenv("KIV_MIC_WAV", (dir.Path() / "missing.wav").c_str(), 1);
    EXPECT_EQ(OpenMicrophone(), nullptr);
    // The environment belongs to the whole process, so the variable must not stay behind for other
    // tests.
    unsetenv("KIV_MIC_WAV");
}

} // namespace
