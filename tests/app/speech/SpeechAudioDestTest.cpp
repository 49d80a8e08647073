// The speech output's audio destination against a scripted engine (a test double that calls it in
// the order a test gives) on the mixer with no device, whose frames the tests pull.
#include "tests/support/RecordingDebugOutput.h"

#include "app/speech/SpeechAudioDest.h"
#include "platform/audio/AudioMixer.h"
#include "platform/tts/ITtsCentral.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests an audio destination that collects an engine's bytes in three rotating buffers and hands
// them to a mixer sample. An engine sets a format, claims, starts and sends data; TryToSendBufOut
// then passes the current buffer to the sample, moves the byte marks on and tells the sink that
// there is room again. Played positions are worked out from those marks and the sample's own
// progress. The tests play the engine's part and pull frames to make time pass, mostly through a
// fixture that holds one destination and its two faces.
constexpr FileTime Created = 133000000000000000ull;
// The free space of an empty buffer: with 600 bytes collected, FreeSpace gives Capacity - 600.
constexpr std::uint32_t Capacity = SpeechAudioDest::BufferBytes;

// The engine's sink: counts what the destination tells it; it lives as long as the test.
class CountingSink final : public IAudioDestNotifySink {
public:
    HResult QueryInterface(const Guid&, void** out) override
    {
        *out = nullptr;
        return ResultNoInterface;
    }
    // Reaching zero deletes nothing, so a test can still read the count after the destination has
    // let go of the sink.
    std::uint32_t AddRef() override { return refs.Add(); }
    std::uint32_t Release() override { return refs.Drop(); }
    HResult FreeSpace(std::uint32_t bytes, bool eof) override
    {
        // One entry for each notice, so the size of the list is also the number of buffers sent
        // since the sink was passed.
        told.push_back(bytes);
        EXPECT_FALSE(eof);
        return ResultOk;
    }

    ComRefCount refs;
    std::vector<std::uint32_t> told;
};

WaveFormatEx Format(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 22050)
{
    // The two derived fields follow from the others: stereo 16-bit at 22050 gives an align of 2 *
    // 16 / 8 = 4 and 88200 bytes a second. The leading 1 is the PCM tag.
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return WaveFormatEx{1, channels, rate, rate * align, align, bits, 0};
}

class SpeechAudioDestTest : public ::testing::Test {
protected:
    // Create gives the creator's reference and each query adds one for its face, so every test
    // begins with a total of three.
    SpeechAudioDestTest() : mixer(std::make_unique<ManualTimerService>())
    {
        mixer.Start();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
        dest = SpeechAudioDest::Create(mixer, Created);
        EXPECT_EQ(QueryInterfaceAs(*dest, IidAudio, audio), ResultOk);
        EXPECT_EQ(QueryInterfaceAs(*dest, IidAudioDest, out), ResultOk);
    }
    ~SpeechAudioDestTest() override
    {
        // The faces go before the creator's reference, and all of them while the mixer still
        // exists, since the last release gives the sample back to it.
        audio.Reset();
        out.Reset();
        dest.Reset();
    }

    // The scripted engine's steps.
    HResult SetFormat(const WaveFormatEx& format) { return audio->WaveFormatSet(SData{&format, sizeof format}); }
    // 0 no format, 1 format, 2 claimed, 3 started.
    void Reach(std::uint32_t state)
    {
        // Climbs from state 0 one call at a time, so it needs a destination that is not yet
        // claimed; a second Claim would be refused. A failed ASSERT leaves only this helper, not
        // the test that called it.
        if (state >= 1) {
            ASSERT_EQ(SetFormat(Format(1, 16)), ResultOk);
        }
        if (state >= 2) {
            ASSERT_EQ(audio->Claim(), ResultOk);
        }
        if (state >= 3) {
            ASSERT_EQ(audio->Start(), ResultOk);
        }
        ASSERT_EQ(dest->GetState(), state);
    }
    HResult Data(std::size_t bytes, std::uint8_t value = 0x40)
    {
        // The vector is gone when this returns, so the destination must have copied the bytes by
        // then. Two default bytes make the 16-bit sample 0x4040.
        const std::vector<std::uint8_t> data(bytes, value);
        return out->DataSet(data.data(), static_cast<std::uint32_t>(bytes));
    }
    std::uint64_t Position()
    {
        std::uint64_t position = 0;
        EXPECT_EQ(audio->PosnGet(&position), ResultOk);
        return position;
    }
    std::vector<std::int16_t> Pull(int frames)
    {
        // Two values for each frame, left then right: frame n is at 2n and 2n + 1.
        std::vector<std::int16_t> mix(static_cast<std::size_t>(frames) * 2);
        mixer.Pull(mix);
        return mix;
    }
    AudioMixer::BufferInfo Buffers()
    {
        AudioMixer::BufferInfo info;
        EXPECT_TRUE(mixer.SampleBufferInfo(dest->Sample(), info));
        return info;
    }

    // Members are destroyed in reverse order, so the sink and the mixer outlive the destination
    // that uses them.
    RecordingDebugOutput debug;
    CountingSink sink;
    AudioMixer mixer;
    ComPtr<SpeechAudioDest> dest;
    ComPtr<IAudio> audio;
    ComPtr<IAudioDest> out;
};

// ---- states ----

enum class Call { Claim, UnClaim, Start, Stop, Flush, DataSet, FreeSpace, PosnGet, WaveFormatGet };

struct Outcome {
    HResult result;
    std::uint32_t state;
};

struct TransitionRow {
    const char* call;
    Call what;
    // The state in each pair is the one after the call, which for a refused call is the one it
    // started from.
    Outcome in[4]; // from states 0, 1, 2 and 3
};

constexpr HResult Ok = ResultOk;
constexpr HResult NoFormat = AudioErrorNoFormat;
constexpr HResult Wrong = AudioErrorWrongState;

// Only Claim, UnClaim, Start and Stop move the state. Claim goes from 1 to 2, Start from 2 to 3
// and Stop from 3 back to 2, while UnClaim drops from 2 or 3 straight to 1. In state 0 every call
// listed gives the no-format error.
const TransitionRow Transitions[] = {
    {"Claim", Call::Claim, {{NoFormat, 0}, {Ok, 2}, {AudioErrorNotClaimable, 2}, {AudioErrorNotClaimable, 3}}},
    {"UnClaim", Call::UnClaim, {{NoFormat, 0}, {Wrong, 1}, {Ok, 1}, {Ok, 1}}},
    {"Start", Call::Start, {{NoFormat, 0}, {Wrong, 1}, {Ok, 3}, {AudioErrorAlreadyStarted, 3}}},
    {"Stop", Call::Stop, {{NoFormat, 0}, {Ok, 1}, {Ok, 2}, {Ok, 2}}},
    {"Flush", Call::Flush, {{NoFormat, 0}, {Ok, 1}, {Ok, 2}, {Ok, 3}}},
    // A line the engine sends before any format is refused and leaves state 0.
    {"DataSet", Call::DataSet, {{NoFormat, 0}, {Wrong, 1}, {Ok, 2}, {Ok, 3}}},
    {"FreeSpace", Call::FreeSpace, {{NoFormat, 0}, {Ok, 1}, {Ok, 2}, {Ok, 3}}},
    {"PosnGet", Call::PosnGet, {{NoFormat, 0}, {Ok, 1}, {Ok, 2}, {Ok, 3}}},
    {"WaveFormatGet", Call::WaveFormatGet, {{NoFormat, 0}, {Ok, 1}, {Ok, 2}, {Ok, 3}}},
};

HResult Make(Call call, IAudio& audio, IAudioDest& out)
{
    // All arguments are valid, so a refusal can come only from the state.
    std::uint32_t free = 0;
    std::uint64_t position = 0;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    SData format;
    switch (call) {
    case Call::Claim:
        return audio.Claim();
    case Call::UnClaim:
        return audio.UnClaim();
    case Call::Start:
        return audio.Start();
    case Call::Stop:
        return audio.Stop();
    case Call::Flush:
        return audio.Flush();
    case Call::DataSet:
        return out.DataSet(bytes, sizeof bytes);
    case Call::FreeSpace:
        return out.FreeSpace(&free, nullptr);
    case Call::PosnGet:
        return audio.PosnGet(&position);
    case Call::WaveFormatGet: {
        const HResult result = audio.WaveFormatGet(&format);
        // The format handed out is a copy owned by the caller, so it has to be freed here on each
        // of the table's calls.
        TaskFree(const_cast<void*>(format.data));
        return result;
    }
    }
    // Reached only by a value outside the enum, as every enumerator returns above.
    return ResultFail;
}

} // namespace

TEST(SpeechAudioDestStates, EachCallInEachStateGivesItsResultAndState)
{
    for (const TransitionRow& row : Transitions) {
        for (std::uint32_t state = 0; state < 4; ++state) {
            SCOPED_TRACE(std::string(row.call) + " in state " + std::to_string(state));
            // Each of the 36 pairs of call and state gets its own mixer and destination, so no
            // case inherits what an earlier one changed.
            RecordingDebugOutput debug;
            AudioMixer mixer(std::make_unique<ManualTimerService>());
            mixer.Start();
            ASSERT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
            const ComPtr<SpeechAudioDest> dest = SpeechAudioDest::Create(mixer, Created);
            ComPtr<IAudio> audio;
            ComPtr<IAudioDest> out;
            ASSERT_EQ(QueryInterfaceAs(*dest, IidAudio, audio), ResultOk);
            ASSERT_EQ(QueryInterfaceAs(*dest, IidAudioDest, out), ResultOk);
            const WaveFormatEx format = Format(1, 16);
            if (state >= 1) {
                ASSERT_EQ(audio->WaveFormatSet(SData{&format, sizeof format}), ResultOk);
            }
            if (state >= 2) {
                ASSERT_EQ(audio->Claim(), ResultOk);
            }
            if (state >= 3) {
                ASSERT_EQ(audio->Start(), ResultOk);
            }

            // The result is checked before the state, as the call is what moves it: Start made in
            // state 2 must give Ok and leave 3.
            EXPECT_EQ(Make(row.what, *audio, *out), row.in[state].result);
            EXPECT_EQ(dest->GetState(), row.in[state].state);
        }
    }
}

TEST_F(SpeechAudioDestTest, NullArgumentsAreInvalidInEveryState)
{
    // The argument is checked ahead of the state. In state 0 PosnGet with a valid pointer gives
    // the no-format error, as the transition table has it, but with null it gives the
    // invalid-argument one.
    const std::vector<std::pair<const char*, std::function<HResult()>>> calls = {
        {"FreeSpace", [&] { return out->FreeSpace(nullptr, nullptr); }},
        {"DataSet", [&] { return out->DataSet(nullptr, 4); }},
        {"PosnGet", [&] { return audio->PosnGet(nullptr); }},
        {"TotalGet", [&] { return audio->TotalGet(nullptr); }},
        {"LevelGet", [&] { return audio->LevelGet(nullptr); }},
        {"WaveFormatGet", [&] { return audio->WaveFormatGet(nullptr); }},
        {"ToFileTime position",
         [&] {
             FileTime time = 0;
             return audio->ToFileTime(nullptr, &time);
         }},
        {"ToFileTime time",
         [&] {
             const std::uint64_t position = 0;
             return audio->ToFileTime(&position, nullptr);
         }},
        {"QueryInterface", [&] { return audio->QueryInterface(IidAudio, nullptr); }},
        {"WaveFormatSet", [&] { return audio->WaveFormatSet(SData{}); }},
    };
    // State 0 has to come first: both rounds use the same destination, and Reach only climbs.
    for (const std::uint32_t state : {0u, 3u}) {
        if (state == 3)
            Reach(3);
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(name) + " in state " + std::to_string(state));
            EXPECT_EQ(call(), ResultInvalidArg);
        }
    }
    // A null format still leaves the state as it was: the sample and buffers are made first.
    EXPECT_EQ(dest->GetState(), 3u);
}

TEST_F(SpeechAudioDestTest, AFormatShorterThanItsRecordIsInvalidAndSetsNothing)
{
    const WaveFormatEx format = Format(1, 16);
    // One byte less than the record is already too short.
    EXPECT_EQ(audio->WaveFormatSet(SData{&format, sizeof format - 1}), ResultInvalidArg);
    EXPECT_EQ(dest->GetState(), 0u);
    // Not the -1 of a destination that was never given a format: the refused call had made the
    // buffers by then, though the state stayed 0.
    EXPECT_EQ(dest->CurrentBuffer(), 0);
}

TEST_F(SpeechAudioDestTest, WaveFormatGetCopiesWhatWasSetWithTheTaskAllocator)
{
    // The extra bytes lie right behind the record, as in a format with an extension, and the size
    // passed covers both. A copy of the record alone would fail the size check below.
    struct {
        WaveFormatEx format;
        std::uint8_t extra[6];
    } given{Format(2, 8, 11025), {1, 2, 3, 4, 5, 6}};
    // The record has to announce its extension; Format leaves this field at zero.
    given.format.extraSize = sizeof given.extra;
    ASSERT_EQ(audio->WaveFormatSet(SData{&given, sizeof given}), ResultOk);
    SData copy;
    ASSERT_EQ(audio->WaveFormatGet(&copy), ResultOk);
    ASSERT_EQ(copy.size, sizeof given);
    // The block must be a new one, since the caller frees it and may change its own format
    // afterwards.
    EXPECT_NE(copy.data, &given);
    EXPECT_EQ(std::memcmp(copy.data, &given, sizeof given), 0);
    TaskFree(const_cast<void*>(copy.data));
}

// ---- sample types ----

TEST_F(SpeechAudioDestTest, TheFormatChoosesTheSampleTypeAndRate)
{
    // Each row plays one repeated frame and gives the level expected on each side. An 8-bit 0xC0
    // is 192, which is 64 above the middle of 128, and 64 * 256 = 16384. The 16-bit bytes 0x40,
    // 0x1F are low byte first: 0x1F40 = 8000, and 0xC0, 0xE0 give -8000.
    struct Row {
        std::uint16_t channels;
        std::uint16_t bits;
        std::vector<std::uint8_t> frame;
        std::int16_t left;
        std::int16_t right;
    } rows[] = {
        // Mono 8-bit is type 0: unsigned bytes about 128, the same on both sides.
        {1, 8, {0xC0}, 16384, 16384},
        // Mono 16-bit, type 1.
        {1, 16, {0x40, 0x1F}, 8000, 8000},
        // Stereo 8-bit, type 2.
        {2, 8, {0xC0, 0x40}, 16384, -16384},
        // Stereo 16-bit is type 3: each channel keeps its side.
        {2, 16, {0x40, 0x1F, 0xC0, 0xE0}, 8000, -8000},
        // Other counts read as stereo, other widths as 16 bits.
        {6, 12, {0x40, 0x1F, 0xC0, 0xE0}, 8000, -8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels of " + std::to_string(row.bits) + " bits");
        AudioMixer fresh(std::make_unique<ManualTimerService>());
        fresh.Start();
        ASSERT_TRUE(fresh.OpenOutput(AudioMixer::Output::Null));
        const ComPtr<SpeechAudioDest> speech = SpeechAudioDest::Create(fresh, Created);
        const WaveFormatEx format = Format(row.channels, row.bits, 11025);
        ASSERT_EQ(speech->WaveFormatSet(SData{&format, sizeof format}), ResultOk);
        EXPECT_EQ(fresh.SampleRate(speech->Sample()), 11025);
        ASSERT_EQ(speech->Claim(), ResultOk);
        std::vector<std::uint8_t> bytes;
        // At 11025 a second, half the output's rate, the 100 frames pulled use up about 50 of
        // these 200, so the data cannot run out before the check.
        for (int i = 0; i < 200; ++i)
            bytes.insert(bytes.end(), row.frame.begin(), row.frame.end());
        ASSERT_EQ(speech->DataSet(bytes.data(), static_cast<std::uint32_t>(bytes.size())), ResultOk);
        // Start itself sends the bytes collected since Claim, so no pump call is needed.
        ASSERT_EQ(speech->Start(), ResultOk);
        std::vector<std::int16_t> mix(2 * 100);
        fresh.Pull(mix);
        // Values 100 and 101 are the two sides of frame 50, well inside the stretch that plays.
        EXPECT_EQ(mix[100], row.left);
        EXPECT_EQ(mix[101], row.right);
    }
}

// ---- sending ----

TEST_F(SpeechAudioDestTest, BeforeAnyFormatThePumpFindsNoData)
{
    // With no format there are no buffers, which shows as -1; the first format turns it into 0.
    EXPECT_EQ(dest->CurrentBuffer(), -1);
    EXPECT_EQ(dest->TryToSendBufOut(), 0);
    EXPECT_EQ(debug.Take(), "**TryToSendBufOut: no data.\n");
    EXPECT_EQ(dest->Sample(), 0);
}

TEST_F(SpeechAudioDestTest, AnEmptyBufferIsNotSentAndNothingChanges)
{
    Reach(3);
    // Clears whatever the steps up to Start logged, so that the comparison below sees the pump's
    // line alone.
    debug.Take();
    ASSERT_EQ(audio->PassNotify(&sink, IidAudioDestNotifySink), ResultOk);
    EXPECT_EQ(dest->TryToSendBufOut(), 0);
    EXPECT_EQ(debug.Take(), "**TryToSendBufOut: no data.\n");
    EXPECT_EQ(dest->CurrentBuffer(), 0);
    const SpeechAudioDest::Marks marks = dest->GetMarks();
    EXPECT_EQ(marks.newest, 0u);
    // The sample must not have been started on zero bytes, and the sink must not hear of room that
    // no send made.
    EXPECT_EQ(mixer.Status(dest->Sample()), SampleStatus::Done);
    EXPECT_TRUE(sink.told.empty());
}

TEST_F(SpeechAudioDestTest, StartRightAfterClaimSendsWhatIsThere)
{
    Reach(2);
    ASSERT_EQ(Data(1000), ResultOk);
    ASSERT_EQ(audio->Start(), ResultOk);
    // Start sent buffer 0 on its own, so collecting has moved on to buffer 1 without a pump call.
    EXPECT_EQ(dest->CurrentBuffer(), 1);
    EXPECT_EQ(mixer.Status(dest->Sample()), SampleStatus::Playing);
    EXPECT_EQ(Buffers().length[0], 1000);
    EXPECT_EQ(dest->GetMarks().newest, 1000u);
}

// The marks are running totals of bytes sent, one for each of the last three points. A send moves
// newest to middle and middle to oldest, then adds its bytes to newest: {100, 300, 700} and a send
// of 800 give {300, 700, 1500}. The current buffer goes 1, 2, 0, 1, so it wraps after three.
TEST_F(SpeechAudioDestTest, BuffersRotateAndTheMarksFollowTheSends)
{
    Reach(3);
    ASSERT_EQ(audio->PassNotify(&sink, IidAudioDestNotifySink), ResultOk);
    struct Row {
        std::size_t bytes;
        int currentAfter;
        SpeechAudioDest::Marks marks;
    } rows[] = {
        {100, 1, {0, 0, 100}},
        {200, 2, {0, 100, 300}},
        {400, 0, {100, 300, 700}},
        {800, 1, {300, 700, 1500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        ASSERT_EQ(Data(row.bytes), ResultOk);
        // The sample takes one buffer while it plays the other: play out what it holds first.
        Pull(2000);
        EXPECT_EQ(dest->TryToSendBufOut(), 1);
        EXPECT_EQ(dest->CurrentBuffer(), row.currentAfter);
        const SpeechAudioDest::Marks marks = dest->GetMarks();
        EXPECT_EQ(marks.oldest, row.marks.oldest);
        EXPECT_EQ(marks.middle, row.marks.middle);
        EXPECT_EQ(marks.newest, row.marks.newest);
    }
    // Each send left an empty buffer behind and the sink heard of it once.
    EXPECT_EQ(sink.told, std::vector<std::uint32_t>(4, Capacity));
    std::uint64_t total = 0;
    ASSERT_EQ(audio->TotalGet(&total), ResultOk);
    // The total is the sum of what was sent, 100 + 200 + 400 + 800, and so equals the newest mark.
    EXPECT_EQ(total, 1500u);
}

TEST_F(SpeechAudioDestTest, WithBothSampleBuffersLoadedThePumpWaits)
{
    Reach(3);
    ASSERT_EQ(audio->PassNotify(&sink, IidAudioDestNotifySink), ResultOk);
    // Nothing is pulled between the sends, so both of the sample's buffers are taken when the
    // third one comes.
    for (int send = 0; send < 2; ++send) {
        ASSERT_EQ(Data(500), ResultOk);
        ASSERT_EQ(dest->TryToSendBufOut(), 1);
    }
    ASSERT_EQ(Data(500), ResultOk);
    debug.Take();
    EXPECT_EQ(dest->TryToSendBufOut(), 0);
    EXPECT_EQ(debug.Take(), "**TryToSendBufOut: no buffer.\n");
    // The refused bytes stay in buffer 2: neither the marks nor the sink may move until the sample
    // has really taken them.
    EXPECT_EQ(dest->CurrentBuffer(), 2);
    EXPECT_EQ(dest->GetMarks().newest, 1000u);
    EXPECT_EQ(sink.told.size(), 2u);
    // Once the first buffer has played, the waiting bytes go.
    Pull(250);
    // The 250 frames pulled are 500 bytes of mono 16-bit, exactly the first buffer, which makes
    // room for one more.
    EXPECT_EQ(dest->TryToSendBufOut(), 1);
    EXPECT_EQ(dest->GetMarks().newest, 1500u);
    EXPECT_EQ(sink.told.size(), 3u);
}

TEST_F(SpeechAudioDestTest, WithoutASampleNothingIsSentUntilOneCanBeHad)
{
    // Push-to-talk holds the output: no sample can be allocated.
    mixer.ReleaseOutput();
    // Format and Claim succeed without a sample, so an engine can go on sending while the output
    // is lent.
    Reach(2);
    EXPECT_EQ(dest->Sample(), 0);
    ASSERT_EQ(Data(600), ResultOk);
    ASSERT_EQ(audio->Start(), ResultOk);
    EXPECT_EQ(dest->TryToSendBufOut(), 0);
    EXPECT_EQ(dest->CurrentBuffer(), 0);
    std::uint32_t free = 0;
    ASSERT_EQ(out->FreeSpace(&free, nullptr), ResultOk);
    // The 600 bytes are still collected, neither sent nor dropped by the failed pump.
    EXPECT_EQ(free, Capacity - 600);
    // Sample calls without a sample do nothing.
    EXPECT_EQ(audio->LevelSet(100u << 17), ResultOk);
    EXPECT_EQ(audio->Stop(), ResultOk);
    EXPECT_EQ(audio->Start(), ResultOk);
    EXPECT_EQ(Position(), 0u);

    ASSERT_TRUE(mixer.ReacquireOutput());
    // The pump tries for a sample again by itself and gives it the rate of the format set earlier;
    // the engine need not repeat any step.
    EXPECT_EQ(dest->TryToSendBufOut(), 1);
    ASSERT_NE(dest->Sample(), 0);
    EXPECT_EQ(mixer.SampleRate(dest->Sample()), 22050);
    const std::vector<std::int16_t> mix = Pull(100);
    // 0x4040 on both sides: the stream plays the bytes kept meanwhile, as mono 16-bit.
    EXPECT_EQ(mix[0], 0x4040);
    EXPECT_EQ(mix[1], 0x4040);
}

TEST_F(SpeechAudioDestTest, AFormatSetAgainAllocatesTheSampleItCouldNotHaveBefore)
{
    mixer.ReleaseOutput();
    ASSERT_EQ(SetFormat(Format(1, 16)), ResultOk);
    EXPECT_EQ(dest->Sample(), 0);
    ASSERT_TRUE(mixer.ReacquireOutput());
    // The second format differs in channels and rate, so 11025 below proves that the new sample
    // takes the latest one.
    ASSERT_EQ(SetFormat(Format(2, 16, 11025)), ResultOk);
    ASSERT_NE(dest->Sample(), 0);
    EXPECT_EQ(mixer.SampleRate(dest->Sample()), 11025);
}

// Buffers 0 and 1 have been sent and buffer 2 holds unsent bytes when Flush comes. It returns to
// buffer 0, which held the 0x11 bytes before; the pump must find it empty and not play them again.
// Flush also ends what the sample was playing.
TEST_F(SpeechAudioDestTest, FlushDropsTheCollectedBytesAndNeverResendsOldOnes)
{
    Reach(3);
    ASSERT_EQ(Data(100, 0x11), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    Pull(100);
    ASSERT_EQ(Data(100, 0x22), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    ASSERT_EQ(Data(100, 0x33), ResultOk);
    ASSERT_EQ(dest->CurrentBuffer(), 2);
    ASSERT_EQ(audio->Flush(), ResultOk);
    EXPECT_EQ(dest->CurrentBuffer(), 0);
    EXPECT_EQ(mixer.Status(dest->Sample()), SampleStatus::Done);
    debug.Take();
    EXPECT_EQ(dest->TryToSendBufOut(), 0);
    EXPECT_EQ(debug.Take(), "**TryToSendBufOut: no data.\n");
}

// ---- position, time and level ----

TEST_F(SpeechAudioDestTest, ThePositionCountsFromTheBufferThatPlays)
{
    // The two sends leave the marks at 0, 1000 and 3000, with both of the sample's buffers loaded.
    // The sample reports progress within its current buffer, so the mark where that buffer starts
    // has to be added.
    Reach(3);
    ASSERT_EQ(Data(1000), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    ASSERT_EQ(Data(2000), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    // Mono 16-bit at the output's rate: a frame pulled is two bytes played.
    Pull(100);
    EXPECT_EQ(Position(), 200u); // both buffers unplayed: from the oldest mark (0)
    Pull(500);
    EXPECT_EQ(Position(), 1200u); // the first played: from the middle mark (1000)
    // By now 1200 bytes have played, yet a sample that is not playing counts as finished, so the
    // newest mark is the answer.
    ASSERT_EQ(audio->Stop(), ResultOk);
    EXPECT_EQ(Position(), 3000u); // stopped: everything handed over
}

TEST(SpeechAudioDestPosition, PlayedBytesTakeTheirMarkAndCarryPast32Bits)
{
    // The values are set so that sums cross 32 bits: 0xFFFFFFF0 + 0x20 = 0x1'0000'0010. Arithmetic
    // in 32 bits would give 0x10.
    const SpeechAudioDest::Marks marks{0xFFFFFFF0ull, 0x1'0000'0005ull, 0x2'FFFF'FFFFull};
    AudioMixer::BufferInfo both;
    // The first buffer is at 10 of 100, so it is not played out and the oldest mark applies.
    both.position = {10, 0};
    both.length = {100, 100};
    AudioMixer::BufferInfo second;
    // The first buffer's position equals its length, so it has played and the middle mark applies:
    // 0x1'0000'0005 + 0x7FFFFFFF = 0x1'8000'0004.
    second.position = {100, 40};
    second.length = {100, 100};
    struct Row {
        const char* what;
        bool playing;
        const AudioMixer::BufferInfo* buffers;
        std::int32_t position;
        // Without a playing sample or without buffer details the position is ignored and the
        // newest mark is returned as it is.
        std::uint64_t expected;
    } rows[] = {
        {"both unplayed", true, &both, 0x20, 0x1'0000'0010ull},
        {"one played", true, &second, 0x7FFFFFFF, 0x1'8000'0004ull},
        {"not playing", false, &both, 0x20, 0x2'FFFF'FFFFull},
        {"buffers unknown", true, nullptr, 0x20, 0x2'FFFF'FFFFull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(SpeechAudioDest::PlayedBytes(marks, row.playing, row.buffers, row.position), row.expected);
    }
}

TEST_F(SpeechAudioDestTest, FileTimesCountFromTheCreationAtTheFormatsByteRate)
{
    ASSERT_EQ(SetFormat(Format(1, 16)), ResultOk); // 44100 bytes a second
    // File times are in units of 100 ns, so a second is 10000000: 441 bytes at 44100 a second are
    // 10 ms, or 100000 units. The result is in whole milliseconds with the fraction dropped, which
    // shows in the largest row, where about half a millisecond is lost.
    struct Row {
        std::uint64_t position;
        FileTime expected;
    } rows[] = {
        {0, Created},
        {44100, Created + 10000000ull},
        {22050, Created + 5000000ull},
        {441, Created + 100000ull},
        // Bytes times 1000 would overflow 64 bits here: 2^56 bytes are 1633959048479091 ms.
        {0x0100'0000'0000'0000ull, Created + 1633959048479091ull * 10000ull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        FileTime time = 0;
        ASSERT_EQ(audio->ToFileTime(&row.position, &time), ResultOk);
        EXPECT_EQ(time, row.expected);
    }
    // An engine that gives no byte rate gets no time.
    WaveFormatEx noRate = Format(1, 16);
    // The time is found by dividing by this rate, so zero has to be refused when the time is asked
    // for; setting such a format still succeeds.
    noRate.avgBytesPerSec = 0;
    ASSERT_EQ(SetFormat(noRate), ResultOk);
    const std::uint64_t position = 44100;
    FileTime time = 0;
    EXPECT_EQ(audio->ToFileTime(&position, &time), ResultInvalidArg);
}

TEST(SpeechAudioDestTime, TheCreationTimeIsTheSystemClockSince1601)
{
    // 2020-01-01 and 2100-01-01 in 100 ns units since 1601.
    const FileTime now = SpeechAudioDest::NowFileTime();
    // The lower bound also catches a wrong epoch: counted from 1970 in the same units, 2020 would
    // be only 15778368000000000.
    EXPECT_GT(now, 132223104000000000ull);
    EXPECT_LT(now, 157469184000000000ull);
}

TEST_F(SpeechAudioDestTest, LevelSetUndoesLevelGetForEveryVolume)
{
    Reach(1);
    const SampleHandle sample = dest->Sample();
    for (std::int32_t volume = 0; volume <= 127; ++volume) {
        SCOPED_TRACE(volume);
        mixer.SetSampleVolume(sample, volume);
        std::uint32_t level = 0;
        ASSERT_EQ(audio->LevelGet(&level), ResultOk);
        // Moves the volume away first, so a LevelSet that did nothing would fail. As 127 is odd,
        // 127 - volume never equals volume.
        mixer.SetSampleVolume(sample, 127 - volume);
        ASSERT_EQ(audio->LevelSet(level), ResultOk);
        EXPECT_EQ(mixer.SampleVolume(sample), volume);
    }
    std::uint32_t level = 0;
    mixer.SetSampleVolume(sample, 127);
    ASSERT_EQ(audio->LevelGet(&level), ResultOk);
    // Full volume gives 508 + 3 = 511 in the low word and 254 in the high word, so the two sides
    // are scaled differently.
    EXPECT_EQ(level, 127u * 4 + 127u / 32 + (254u << 16));
}

// ---- the object ----

TEST_F(SpeechAudioDestTest, QueryInterfaceFindsEachFaceAndCountsPerFace)
{
    // The fixture holds the creator's reference and one of each face.
    EXPECT_EQ(dest->RefCount(), 3u);
    struct Row {
        const char* what;
        Guid iid;
        bool found;
    } rows[] = {
        {"IUnknown", IidUnknown, true},        {"IAudio", IidAudio, true},
        {"IAudioDest", IidAudioDest, true},    {"the notify sink", IidAudioDestNotifySink, false},
        {"the TTS finder", IidTtsFind, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (ComUnknown* face : {static_cast<ComUnknown*>(dest.Get()), static_cast<ComUnknown*>(audio.Get()),
                                 static_cast<ComUnknown*>(out.Get())}) {
            // Starts as a non-null value, so the null check proves that a failed query cleared it.
            void* got = reinterpret_cast<void*>(1);
            const HResult result = face->QueryInterface(row.iid, &got);
            if (!row.found) {
                EXPECT_EQ(result, ResultNoInterface);
                EXPECT_EQ(got, nullptr);
                continue;
            }
            ASSERT_EQ(result, ResultOk);
            static_cast<ComUnknown*>(got)->Release();
        }
    }
    // Every successful query above was released again, so a face that counted wrongly would show
    // here.
    EXPECT_EQ(dest->RefCount(), 3u);

    void* got = nullptr;
    ASSERT_EQ(dest->QueryInterface(IidAudio, &got), ResultOk);
    EXPECT_EQ(got, audio.Get());
    EXPECT_EQ(dest->FaceRefCount(IidAudio), 2u);
    EXPECT_EQ(dest->FaceRefCount(IidAudioDest), 1u);
    EXPECT_EQ(dest->RefCount(), 4u);
    // AddRef and Release on a face return that face's count, here 3, and not the total, which is 5
    // at this point.
    EXPECT_EQ(static_cast<IAudio*>(got)->AddRef(), 3u);
    EXPECT_EQ(dest->RefCount(), 5u);
    EXPECT_EQ(static_cast<IAudio*>(got)->Release(), 2u);
    EXPECT_EQ(static_cast<IAudio*>(got)->Release(), 1u);
    EXPECT_EQ(dest->RefCount(), 3u);
}

TEST_F(SpeechAudioDestTest, TheLastReleaseFreesTheObjectWithItsSampleAndSink)
{
    Reach(3);
    ASSERT_EQ(audio->PassNotify(&sink, IidAudioDestNotifySink), ResultOk);
    EXPECT_EQ(sink.refs.Value(), 1u);
    // Kept aside because the destination cannot be asked for its handle after the last release.
    const SampleHandle sample = dest->Sample();
    ASSERT_NE(sample, 0);
    // The faces' references go first; the object stays for the creator's.
    audio.Reset();
    out.Reset();
    EXPECT_EQ(dest->RefCount(), 1u);
    // Done and not Free: the sample stays allocated as long as the creator's reference is held.
    EXPECT_EQ(mixer.Status(sample), SampleStatus::Done);
    dest.Reset();
    // AddressSanitizer reports the object if it stayed, or its use if it went early.
    EXPECT_EQ(mixer.Status(sample), SampleStatus::Free);
    // The destination's reference to the sink must go with it, or a real sink would never be
    // freed.
    EXPECT_EQ(sink.refs.Value(), 0u);
}

TEST_F(SpeechAudioDestTest, PassNotifyTakesOnlyTheSinkIdAndSwapsSinks)
{
    Reach(3);
    // Lives only as long as the test body, while the fixture's destination lasts longer, so the
    // null sink passed further down has to clear it before the end.
    CountingSink other;
    EXPECT_EQ(audio->PassNotify(&sink, IidTtsNotifySink), AudioErrorWrongNotify);
    // A refused id must not take a reference, as nobody would release it.
    EXPECT_EQ(sink.refs.Value(), 0u);
    ASSERT_EQ(audio->PassNotify(&sink, IidAudioDestNotifySink), ResultOk);
    ASSERT_EQ(audio->PassNotify(&other, IidAudioDestNotifySink), ResultOk);
    // The swap releases the old sink and holds the new one, so only the new one hears of the next
    // send.
    EXPECT_EQ(sink.refs.Value(), 0u);
    EXPECT_EQ(other.refs.Value(), 1u);
    ASSERT_EQ(Data(10), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    EXPECT_TRUE(sink.told.empty());
    EXPECT_EQ(other.told.size(), 1u);
    // A null sink clears it.
    ASSERT_EQ(audio->PassNotify(nullptr, IidAudioDestNotifySink), ResultOk);
    EXPECT_EQ(other.refs.Value(), 0u);
    Pull(10);
    ASSERT_EQ(Data(10), ResultOk);
    ASSERT_EQ(dest->TryToSendBufOut(), 1);
    // Still one after a second successful send: with no sink the pump sends as before and tells
    // nobody.
    EXPECT_EQ(other.told.size(), 1u);
}

TEST_F(SpeechAudioDestTest, BookmarksAreNotSupported)
{
    Reach(3);
    // Refused even when started, the state in which every call in the transition table but Claim
    // and Start succeeds.
    EXPECT_EQ(out->BookMark(7), ResultFail);
}
