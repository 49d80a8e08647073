// The text-to-speech layer's parts that need no engine thread: the class factory, the enumerator's
// answers, the tags other engines' text may hold, espeak-ng held by one user at a time, and speech
// made into memory for the speech input tests.
#include "tests/support/KivErrorText.h"
#include "tests/support/SpokenWav.h"
#include "tests/support/TempDir.h"

#include "core/KivError.h"
#include "platform/audio/WavImage.h"
#include "platform/tts/EspeakEngine.h"
#include "platform/tts/EspeakSynth.h"
#include "platform/tts/TtsEnumerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Also the yardstick for the sample counts below: with mono speech, this many samples last one
// second.
constexpr std::int32_t Rate = 22050;

// An audio object that answers no interface but IUnknown.
class Mute final : public ComUnknown {
public:
    // Writes the out pointer on both paths, so a refused request leaves null there. A request for
    // IidAudio is refused, which gives Select an object that exists but cannot play.
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        *out = iid == IidUnknown ? static_cast<ComUnknown*>(this) : nullptr;
        return *out ? ResultOk : ResultNoInterface;
    }
    // The counts stay fixed because the object lives on a test's stack: no Release may delete it,
    // however often it is called.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};

} // namespace

TEST(EngineTags, TextBetweenBackslashesIsDropped)
{
    const struct {
        const char* text;
        const char* plain;
    } rows[] = {
        {"squad move forward", "squad move forward"},
        {"\\Vol=50\\squad move", "squad move"},
        {"go \\Pau=200\\ now \\Rst\\", "go  now "},
        {"\\\\both", "both"},
        {"a lone \\ backslash", "a lone  backslash"},
        {"", ""},
        {"\\unclosed", "unclosed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(DropEngineTags(row.text), row.plain);
    }
}

TEST(TtsFactory, KnowsOnlyTheEnumerator)
{
    const Guid other{0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
    const struct {
        const char* what;
        Guid classId;
        Guid iid;
        HResult result;
    } rows[] = {
        {"the enumerator's find interface", ClassIdTtsEnumerator, IidTtsFind, ResultOk},
        {"the enumerator as IUnknown", ClassIdTtsEnumerator, IidUnknown, ResultOk},
        {"the enumerator as an audio object", ClassIdTtsEnumerator, IidAudio, ResultNoInterface},
        {"another class", other, IidTtsFind, ResultClassNotRegistered},
        {"the find interface's id as a class", IidTtsFind, IidTtsFind, ResultClassNotRegistered},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as a non-null dummy, so the null check after a refused call proves that the
        // factory cleared it.
        void* made = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateTtsInstance(row.classId, ClassContextAll, row.iid, &made), row.result);
        EXPECT_EQ(made != nullptr, row.result == ResultOk);
        // A successful call hands over a reference, which has to be given back here.
        if (made)
            static_cast<ComUnknown*>(made)->Release();
    }
    // Class and interface are both right here, so the missing place for the result is the sole
    // ground for refusal.
    EXPECT_EQ(CreateTtsInstance(ClassIdTtsEnumerator, ClassContextAll, IidTtsFind, nullptr), ResultInvalidArg);
}

TEST(TtsEnumerator, FindReportsItsOneModeAndFailsWithoutTheVoice)
{
    TtsModeInfo found;
    {
        // The inner braces end this enumerator's life before the synthesiser is started again
        // below; without them that start would still find espeak-ng in use.
        const ComPtr<TtsEnumerator> enumerator = TtsEnumerator::Create("en-us");
        EXPECT_EQ(enumerator->Find(nullptr, nullptr, nullptr), ResultInvalidArg);
        // A default-constructed request is enough to match the one mode.
        const TtsModeInfo wanted;
        ASSERT_EQ(enumerator->Find(&wanted, nullptr, &found), ResultOk);
        EXPECT_EQ(found.engineId, TtsEnumerator::EngineId);
        EXPECT_EQ(found.modeId, TtsEnumerator::ModeId);
        EXPECT_EQ(found.voice, "en-us");
        // The synthesiser found is held until the enumerator goes.
        EXPECT_THROW(EspeakSynth("en-us"), KivError);
    }
    // The temporary is gone at the end of the statement, so the library is free again for the next
    // enumerator.
    EXPECT_NO_THROW(EspeakSynth("en-us"));

    const ComPtr<TtsEnumerator> missing = TtsEnumerator::Create("xx-no-such-voice");
    // A null request is no error in itself: the answer is ResultFail, not ResultInvalidArg, so it
    // is the missing voice that fails.
    EXPECT_EQ(missing->Find(nullptr, nullptr, &found), ResultFail);
}

TEST(TtsEnumerator, SelectNeedsItsModeAndAnAudioObject)
{
    const ComPtr<TtsEnumerator> enumerator = TtsEnumerator::Create("en-us");
    Mute mute;
    const Guid otherMode{0x1, 0x2, 0x3, {}};
    // The first row shows an order of checks: the mute object would earn ResultNoInterface, yet a
    // wrong mode gives ResultInvalidArg, so the mode is judged first.
    const struct {
        const char* what;
        Guid mode;
        ComUnknown* audio;
        HResult result;
    } rows[] = {
        {"another mode", otherMode, &mute, ResultInvalidArg},
        {"no audio object", TtsEnumerator::ModeId, nullptr, ResultInvalidArg},
        {"an object that is no audio destination", TtsEnumerator::ModeId, &mute, ResultNoInterface},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A non-null dummy again: each refusal must overwrite it with null.
        ITtsCentral* engine = reinterpret_cast<ITtsCentral*>(1);
        EXPECT_EQ(enumerator->Select(row.mode, &engine, row.audio), row.result);
        EXPECT_EQ(engine, nullptr);
    }
    // Had the audio object been asked first, this would be ResultNoInterface.
    EXPECT_EQ(enumerator->Select(TtsEnumerator::ModeId, nullptr, &mute), ResultInvalidArg);
}

TEST(EspeakSynth, OneHolderAtATimeAndOnlyKnownVoices)
{
    EXPECT_EQ(KivErrorText([] { EspeakSynth("xx-no-such-voice"); }), "espeak-ng has no voice xx-no-such-voice.");
    // A failed start leaves the library free.
    EspeakSynth synth("en-us");
    EXPECT_EQ(synth.SampleRate(), Rate);
    // The same voice is refused too while synth lives: the limit is on holders, not on voices.
    EXPECT_EQ(KivErrorText([] { EspeakSynth("en-us"); }), "espeak-ng is in use.");
}

TEST(EspeakSynth, SpeaksALineIntoItsSinkAndStopsWhenTheSinkSaysSo)
{
    EspeakSynth synth("en-us");
    // Kept as the measure for the two shorter runs below, which are judged by fractions of it.
    std::size_t whole = 0;
    int pieces = 0;
    EXPECT_TRUE(synth.Speak("squad move forward", [&](std::span<const std::int16_t> piece) {
        whole += piece.size();
        ++pieces;
        return true;
    }));
    // About a second: espeak-ng's state carries over lines, so no exact count.
    EXPECT_GT(whole, std::size_t{Rate / 2});
    // With the line above, this allows 11025 to 66150 samples, half a second to three seconds.
    EXPECT_LT(whole, std::size_t{3 * Rate});
    // More than one piece is needed for the cut below to mean anything: if the whole line came at
    // once, stopping after the first piece would save nothing.
    EXPECT_GT(pieces, 1);

    std::size_t cut = 0;
    // The sink refuses more after its first piece. Speak still returns true, so being stopped by
    // the sink does not count as a failure.
    EXPECT_TRUE(synth.Speak("squad move forward", [&](std::span<const std::int16_t> piece) {
        cut += piece.size();
        return false;
    }));
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, whole / 4);

    // Text after a zero byte is not spoken.
    std::size_t shorter = 0;
    // The length is given because a string built from the bare literal would end at the zero byte.
    // The 26 characters are "go", the zero and the 23 after it.
    synth.Speak(std::string("go\0 squad move forward now", 26), [&](std::span<const std::int16_t> piece) {
        shorter += piece.size();
        return true;
    });
    EXPECT_LT(shorter, whole / 2);
}

TEST(SpokenWav, WritesTheSpeechAsAMonoWavAtTheSynthesisersRate)
{
    TempDir dir;
    const std::string path = (dir.Path() / "mic.wav").string();
    const SpokenSamples spoken = WriteSpokenWav("squad halt", path);
    ASSERT_EQ(spoken.rate, Rate);
    ASSERT_FALSE(spoken.samples.empty());
    PcmSound decoded;
    ASSERT_TRUE(DecodeWavFile(path, decoded));
    EXPECT_EQ(decoded.format.channels, 1);
    EXPECT_EQ(decoded.format.bits, 16);
    EXPECT_EQ(decoded.format.rate, Rate);
    // Two bytes for each 16-bit mono sample. This must stop the test on a mismatch, since the
    // comparison below reads that many bytes from both buffers.
    ASSERT_EQ(decoded.bytes.size(), spoken.samples.size() * 2);
    EXPECT_EQ(std::memcmp(decoded.bytes.data(), spoken.samples.data(), decoded.bytes.size()), 0);
}
