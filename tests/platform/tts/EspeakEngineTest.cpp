// The espeak-ng engine's worker against a scripted audio destination that logs what the engine
// asks of it and gives it as much room and position as the test says; also under ThreadSanitizer.
#include "platform/tts/EspeakEngine.h"
#include "platform/tts/TtsEnumerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// A minute: a broken engine fails the test instead of hanging it.
constexpr auto Patience = std::chrono::minutes(1);

// Takes the place of the audio device: it logs the engine's calls and offers only the room and the
// playback position that a test allows. A test gives room, speaks a line through the engine, waits
// for a call or a byte count, and then compares the log. The engine's worker and the test thread
// meet here, so one lock guards the shared state, and calls that tests wait for notify the
// condition variable. Repeated DataSet calls in a row are logged once, which keeps the log
// independent of block sizes.
class ScriptedDestination final : public IAudio, public IAudioDest {
public:
    // The destination is a plain fixture member, not freed by its count; a count above zero here
    // means that someone still holds a pointer to it.
    ~ScriptedDestination() override { EXPECT_EQ(refs_, 0u); }

    // Both interfaces derive from ComUnknown, so each cast picks its base by name. IidUnknown goes
    // through IAudio every time, because COM identity needs the same pointer for each such query.
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (iid == IidAudio)
            *out = static_cast<IAudio*>(this);
        else if (iid == IidAudioDest)
            *out = static_cast<IAudioDest*>(this);
        else if (iid == IidUnknown)
            *out = static_cast<ComUnknown*>(static_cast<IAudio*>(this));
        else
            *out = nullptr;
        if (!*out)
            return ResultNoInterface;
        // Counted directly: AddRef would take lock_ again, and a std::mutex cannot be locked twice
        // by one thread.
        ++refs_;
        return ResultOk;
    }
    std::uint32_t AddRef() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ++refs_;
    }
    std::uint32_t Release() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Only counts; reaching zero deletes nothing.
        return --refs_;
    }

    // Not logged, like TotalGet and PosnGet: how often the engine asks depends on timing, and the
    // logs are compared exactly.
    HResult FreeSpace(std::uint32_t* bytes, bool* eof) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        *bytes = room_;
        if (eof)
            *eof = false;
        return ResultOk;
    }
    HResult DataSet(const void*, std::uint32_t size) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            EXPECT_LE(size, room_);
            // A 16-bit mono sample is two bytes, so an odd size would split one.
            EXPECT_EQ(size % 2, 0u);
            // The min keeps the unsigned room from wrapping round to a huge value if a block is
            // larger than the room; the check above has reported it by then.
            room_ -= std::min(size, room_);
            received_ += size;
            // Joins blocks that follow each other into one entry; a call logged in between starts
            // a new one.
            if (calls_.empty() || calls_.back() != "DataSet")
                calls_.push_back("DataSet");
        }
        // Notified after the lock is released, so a woken test can take it at once.
        changed_.notify_all();
        return ResultOk;
    }
    HResult BookMark(std::uint32_t) override { return ResultFail; }

    HResult Flush() override { return Log("Flush"); }
    HResult LevelGet(std::uint32_t*) override { return Log("LevelGet"); }
    HResult LevelSet(std::uint32_t) override { return Log("LevelSet"); }
    HResult PassNotify(void* sink, const Guid& iid) override
    {
        EXPECT_EQ(iid, IidAudioDestNotifySink);
        auto* given = static_cast<IAudioDestNotifySink*>(sink);
        // The new sink's reference is taken before the old one is released, so passing the same
        // sink twice cannot drop it to zero in between.
        if (given)
            given->AddRef();
        IAudioDestNotifySink* old = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            old = sink_;
            sink_ = given;
        }
        // Outside the lock, so the sink's own code does not run while the destination is locked. A
        // null sink just clears the old one.
        if (old)
            old->Release();
        return Log(given ? "PassNotify sink" : "PassNotify none");
    }
    HResult PosnGet(std::uint64_t* position) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            *position = playsAll_ ? received_ : 0;
            // Counted rather than logged, so a test can see the worker polling.
            ++positionLooks_;
        }
        changed_.notify_all();
        return ResultOk;
    }
    HResult Claim() override { return Log("Claim"); }
    HResult UnClaim() override { return Log("UnClaim"); }
    HResult Start() override { return Log("Start"); }
    HResult Stop() override { return Log("Stop"); }
    HResult TotalGet(std::uint64_t* total) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        *total = received_;
        return ResultOk;
    }
    HResult ToFileTime(const std::uint64_t*, FileTime*) override { return Log("ToFileTime"); }
    HResult WaveFormatGet(SData*) override { return Log("WaveFormatGet"); }
    HResult WaveFormatSet(SData format) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The data must be exactly one WaveFormatEx, because the next line reads it as one.
            EXPECT_EQ(format.size, sizeof(WaveFormatEx));
            format_ = *static_cast<const WaveFormatEx*>(format.data);
        }
        return Log("WaveFormatSet");
    }

    // The test's side.
    void GiveRoom(std::uint32_t bytes, bool tellSink)
    {
        IAudioDestNotifySink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Room adds up over calls. 1u << 30 is over a billion bytes, far more than any line
            // here needs, and two such gifts still fit 32 bits.
            room_ += bytes;
            sink = sink_;
            // A reference of its own, taken under the lock: the worker may withdraw the sink while
            // the call below is running.
            if (sink)
                sink->AddRef();
        }
        // Called without the lock, since the sink may call back into this object. With tellSink
        // false the room grows silently.
        if (sink && tellSink)
            sink->FreeSpace(bytes, false);
        if (sink)
            sink->Release();
    }
    // Whether what was received counts as played.
    void PlayAll(bool plays)
    {
        std::lock_guard<std::mutex> hold(lock_);
        playsAll_ = plays;
    }
    // The condition runs with lock_ held, so it must read the members directly; Calls() or
    // Received() inside it would lock a second time.
    bool WaitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, Patience, done);
    }
    bool WaitForCall(const std::string& call, std::size_t count = 1)
    {
        // Counts over the whole log, so earlier calls count too: to wait for a second UnClaim, ask
        // for 2.
        return WaitFor(
            [&] { return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call)) >= count; });
    }
    // Counts the looks from now on.
    bool WaitForPositionLooks(int looks)
    {
        // The starting count is read first, so looks made before this call do not satisfy the
        // wait.
        int from = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            from = positionLooks_;
        }
        return WaitFor([&] { return positionLooks_ >= from + looks; });
    }
    bool WaitForBytes(std::uint64_t bytes)
    {
        return WaitFor([&] { return received_ >= bytes; });
    }
    std::vector<std::string> Calls()
    {
        // Returns a copy, which the worker cannot change while the test compares it.
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::uint64_t Received()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    WaveFormatEx Format()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return format_;
    }
    std::uint32_t Refs()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return refs_;
    }

private:
    // Takes the lock itself, so callers must have let go of it first.
    HResult Log(const std::string& call)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back(call);
        }
        changed_.notify_all();
        return ResultOk;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::uint32_t refs_ = 0;
    std::uint32_t room_ = 0;
    std::uint64_t received_ = 0;
    // On by default: the position equals the bytes received, so a line counts as played as soon as
    // it is delivered.
    bool playsAll_ = true;
    int positionLooks_ = 0;
    IAudioDestNotifySink* sink_ = nullptr;
    std::vector<std::string> calls_;
    WaveFormatEx format_;
};

class EspeakEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ComPtr<TtsEnumerator> enumerator = TtsEnumerator::Create("en-us");
        TtsModeInfo found;
        ASSERT_EQ(enumerator->Find(nullptr, nullptr, &found), ResultOk);
        ITtsCentral* made = nullptr;
        ASSERT_EQ(enumerator->Select(found.modeId, &made, static_cast<IAudio*>(&dest)), ResultOk);
        engine = ComPtr<ITtsCentral>::Adopt(made);
    }
    // Drops the engine while dest still exists, so that its references are gone when the
    // destructor of dest checks the count.
    void TearDown() override { engine.Reset(); }

    // The length goes along without a terminator. Callers often pass a temporary string that is
    // gone once Say returns, so these tests rely on the engine not reading it later.
    HResult Say(const std::string& text, std::uint32_t flags = TextFlagTagged)
    {
        return engine->TextData(CharSetText, flags, SData{text.data(), static_cast<std::uint32_t>(text.size())},
                                nullptr, IidTtsNotifySink);
    }

    ScriptedDestination dest;
    ComPtr<ITtsCentral> engine;
};

// Long enough for more than four seconds of sound, so that a test can catch the worker in the
// middle of the line.
const char* const LongLine = "Alpha team, hold the north corridor while bravo team sweeps the east wing, then "
                             "regroup at the loading dock and wait for my signal before you move on the "
                             "control room, and keep your heads down, the guards carry rifles tonight.";

} // namespace

TEST_F(EspeakEngineTest, ALineClaimsStartsFillsAndLetsGoOncePlayed)
{
    // Room is there before the line, so the worker has no reason to wait for it.
    dest.GiveRoom(1u << 30, false);
    ASSERT_EQ(Say("squad move forward"), ResultOk);
    // UnClaim is the last call of a line, so after it the log is complete and can be compared as a
    // whole.
    ASSERT_TRUE(dest.WaitForCall("UnClaim"));
    EXPECT_THAT(dest.Calls(),
                ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet", "Stop", "UnClaim"));
    const WaveFormatEx format = dest.Format();
    // Format tag 1 is PCM. The sizes follow from each other: 16 bits on one channel make 2 bytes a
    // frame, and 22050 frames a second make 44100 bytes.
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.avgBytesPerSec, 44100u);
    EXPECT_EQ(format.blockAlign, 2);
    // Half a second to three of 44100 bytes each.
    EXPECT_GT(dest.Received(), 22050u);
    EXPECT_LT(dest.Received(), 3u * 44100u);

    // The format is set once; the next line claims and starts again.
    ASSERT_EQ(Say("halt"), ResultOk);
    // The first UnClaim is still in the log, so the wait has to ask for the second.
    ASSERT_TRUE(dest.WaitForCall("UnClaim", 2));
    EXPECT_THAT(dest.Calls(),
                ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet", "Stop", "UnClaim", "Claim",
                            "Start", "DataSet", "Stop", "UnClaim"));
    // The engine withdraws its sink before it lets go of the destination, so "PassNotify none"
    // ends the log and the count is back at zero.
    engine.Reset();
    EXPECT_EQ(dest.Calls().back(), "PassNotify none");
    EXPECT_EQ(dest.Refs(), 0u);
}

TEST_F(EspeakEngineTest, LinesInARowStayClaimedUntilTheQueueIsEmpty)
{
    // No room yet: the first line waits inside while the others queue up behind it.
    ASSERT_EQ(Say("squad"), ResultOk);
    // Once Start is logged the first line is in progress, so the next four arrive while it is
    // still unfinished.
    ASSERT_TRUE(dest.WaitForCall("Start"));
    // The empty line and the one with only a tag must neither end the claim nor add calls of their
    // own.
    for (const char* line : {"move", "", "\\Pau=100\\", "forward"})
        ASSERT_EQ(Say(line), ResultOk);
    dest.GiveRoom(1u << 30, true);
    ASSERT_TRUE(dest.WaitForCall("UnClaim"));
    // One Claim and one UnClaim for five lines: had the queue been let go between them, the
    // sequence would repeat.
    EXPECT_THAT(dest.Calls(),
                ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet", "Stop", "UnClaim"));
}

TEST_F(EspeakEngineTest, TheEngineStaysClaimedUntilItsBytesHavePlayed)
{
    // Holds the position at 0 however many bytes have arrived.
    dest.PlayAll(false);
    dest.GiveRoom(1u << 30, false);
    ASSERT_EQ(Say("halt"), ResultOk);
    ASSERT_TRUE(dest.WaitForCall("Start"));
    ASSERT_TRUE(dest.WaitForCall("DataSet"));
    // The worker looks at the position again and again, and holds on while it lags.
    ASSERT_TRUE(dest.WaitForPositionLooks(3));
    // All looks so far found the position behind, so neither Stop nor UnClaim may be in the log.
    EXPECT_THAT(dest.Calls(), ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet"));
    // Nothing tells the engine about this change; it has to notice at one of its next looks.
    dest.PlayAll(true);
    ASSERT_TRUE(dest.WaitForCall("UnClaim"));
    EXPECT_THAT(dest.Calls(),
                ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet", "Stop", "UnClaim"));
}

TEST_F(EspeakEngineTest, WithoutRoomTheWorkerWaitsAndTakesWholeSamples)
{
    // An odd amount: 2000 samples take 4000 bytes, and one byte stays over.
    dest.GiveRoom(4001, false);
    ASSERT_EQ(Say(LongLine), ResultOk);
    ASSERT_TRUE(dest.WaitForBytes(4000));
    // One byte is left, less than a sample: nothing more goes until there is room.
    EXPECT_EQ(dest.Received(), 4000u);
    EXPECT_THAT(dest.Calls(), ElementsAre("PassNotify sink", "WaveFormatSet", "Claim", "Start", "DataSet"));
    // This time the sink is told of the room, and the rest of the line follows.
    dest.GiveRoom(1u << 30, true);
    ASSERT_TRUE(dest.WaitForCall("UnClaim"));
    EXPECT_GT(dest.Received(), 4u * 44100u);
}

TEST_F(EspeakEngineTest, TextDataRefusesOtherCharacterSetsAndMissingText)
{
    EXPECT_EQ(engine->TextData(1, 0, SData{"x", 1}, nullptr, IidTtsNotifySink), ResultInvalidArg);
    // A null pointer is refused only when the size claims bytes behind it; null with size 0 passes
    // as an empty line.
    EXPECT_EQ(engine->TextData(CharSetText, 0, SData{nullptr, 5}, nullptr, IidTtsNotifySink), ResultInvalidArg);
    EXPECT_EQ(engine->TextData(CharSetText, 0, SData{nullptr, 0}, nullptr, IidTtsNotifySink), ResultOk);
    void* central = nullptr;
    ASSERT_EQ(engine->QueryInterface(IidTtsCentral, &central), ResultOk);
    EXPECT_EQ(central, engine.Get());
    // A successful query hands out a counted reference. Without this Release the engine would
    // outlive the fixture's own pointer and keep the destination.
    static_cast<ITtsCentral*>(central)->Release();
    // IidAudio belongs to the destination, not the engine; the refused query also clears the
    // pointer left from before.
    EXPECT_EQ(engine->QueryInterface(IidAudio, &central), ResultNoInterface);
    EXPECT_EQ(central, nullptr);
}

// The last Release stops the worker wherever it is, and lets go of the destination.
TEST_F(EspeakEngineTest, ReleaseInsideALongLineStopsTheWorker)
{
    // With 4000 bytes the line cannot finish and the worker is stuck waiting; with 1u << 30 it is
    // stopped while it still has sound to produce.
    const struct {
        const char* what;
        std::uint32_t room;
    } rows[] = {
        {"waiting for room", 4000},
        {"synthesising", 1u << 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The first row uses the engine the fixture made; the Reset at the end of a row means the
        // next needs a new one on the same destination.
        if (!engine)
            SetUp();
        dest.GiveRoom(row.room, false);
        // The destination keeps its log and byte count across rows, so both are compared from
        // where they stand now.
        const std::size_t before = dest.Calls().size();
        const std::uint64_t received = dest.Received();
        ASSERT_EQ(Say(LongLine), ResultOk);
        // Two bytes are one sample, enough to know that the line has started.
        ASSERT_TRUE(dest.WaitForBytes(received + 2));
        engine.Reset();
        const std::vector<std::string> calls = dest.Calls();
        // At least three new entries, so that the range below is valid and belongs to this row,
        // not the one before.
        ASSERT_GE(calls.size(), before + 3);
        EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                    ElementsAre("Stop", "UnClaim", "PassNotify none"));
        EXPECT_EQ(dest.Refs(), 0u);
    }
}
