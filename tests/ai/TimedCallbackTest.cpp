/*
 * Checks that a timed callback asked for through the AI context reaches the fake game as a message
 * and runs once the game's clock is advanced to its time. The bodies are plain functions, so they
 * report through one global that SetUp resets before each test. Further cases end the request by a
 * throw, a stop or a closed library.
 */
#include "ai/runtime/TimedCallback.h"
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the test bodies saw.
struct Seen {
    int runs = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t callTime = 0;
    // Whether another thread found the entry lock taken while the body ran.
    bool entryHeld = false;
};
Seen seen;

void RecordingBody(AIContext& context, const AiCallbackRecord& record, std::int32_t callTime)
{
    ++seen.runs;
    seen.first = record.first;
    seen.second = record.second;
    seen.callTime = callTime;
    // The attempt needs a second thread: on the owning thread a recursive mutex would grant it and
    // a plain one leaves the result undefined. The join keeps the captured references valid.
    std::thread other([&] {
        const bool taken = context.EntryLock().try_lock();
        if (taken)
            context.EntryLock().unlock();
        seen.entryHeld = !taken;
    });
    other.join();
}

void ThrowingBody(AIContext&, const AiCallbackRecord&, std::int32_t)
{
    ++seen.runs;
    throw KivError("body failed");
}

class TimedCallbackTest : public ::testing::Test {
protected:
    void SetUp() override { seen = Seen{}; }
    std::unique_ptr<AiCallbackRecord> Record(std::int32_t first, std::int32_t second = 0)
    {
        auto record = std::make_unique<AiCallbackRecord>();
        record->context = context_.get();
        record->first = first;
        record->second = second;
        return record;
    }

    FakeGame game_;
    // Declared after game_, whose owner it is created with, so it is also destroyed first.
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(TimedCallbackTest, ARequestRunsItsBodyOnTheGamesThreadAtItsTime)
{
    game_.SetClock(1000);
    context_->RequestCallbackAt(1250, Record(7, 9), CallbackThunk<RecordingBody>);
    ASSERT_EQ(game_.SentTypes(), std::vector<std::int32_t>{RequestCallbackMessage::Type});
    game_.ForEachSent([](const CAIMessage& message) { EXPECT_EQ(message.time, 1000); });
    // The clock reaches 1200, still short of 1250; the next 50 make the request due.
    game_.AdvanceClock(200);
    EXPECT_EQ(seen.runs, 0);
    game_.AdvanceClock(50);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.first, 7);
    EXPECT_EQ(seen.second, 9);
    EXPECT_EQ(seen.callTime, 1250);
    EXPECT_TRUE(seen.entryHeld);
    EXPECT_EQ(game_.PendingRequests(), 0u);
}

// Every record is freed whatever happens (the leak check of the sanitizer build sees to that).
TEST_F(TimedCallbackTest, StopThrowAndCloseFreeTheRecord)
{
    context_->RequestCallbackAt(100, Record(1), CallbackThunk<ThrowingBody>);
    EXPECT_THROW(game_.AdvanceClock(100), KivError);
    EXPECT_EQ(seen.runs, 1);

    context_->RequestCallbackAt(200, Record(2), CallbackThunk<RecordingBody>);
    context_->RequestStop();
    // The request for 200 comes due after the stop, so the count stays at the one run of the
    // throwing body.
    game_.AdvanceClock(100);
    EXPECT_EQ(seen.runs, 1);

    // The game closed the library: the request is freed unrun, its context already gone.
    context_->RequestCallbackAt(300, Record(3), CallbackThunk<RecordingBody>);
    // The record still holds a raw pointer to this context, so from here on it may only be freed,
    // not run.
    context_.reset();
    game_.CloseAi();
    game_.AdvanceClock(100);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(game_.PendingRequests(), 0u);
}

} // namespace
