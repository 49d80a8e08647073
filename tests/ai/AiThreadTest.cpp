/*
 * Runs the AI thread against a fake game and checks that it can be ended, reset, stopped and fed
 * from several threads without hanging or losing messages. A DeleteNodesMessage makes the thread
 * send a command and wait for the game's flush, and the fake game's flush mode decides whether
 * that wait hangs or throws. Counted messages pushed straight into the queue serve as probes: when
 * their live count reaches 0, they have been taken or cleared. What must happen is polled with
 * Eventually, and what must not happen is checked after a fixed sleep.
 */
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A context with its thread running, fed through the receiver as the game thread feeds it.
class AiThread : public ::testing::Test {
protected:
    void SetUp() override { context_->Start(); }
    void Receive(AiMessagePtr message) { context_->receiver.Receive(std::move(message)); }
    // Counts over everything sent since the game was created, so a test that waits for a second
    // command of the same type has to ask for two.
    bool Sent(std::int32_t type, std::size_t times = 1) const
    {
        const std::vector<std::int32_t> types = game_.SentTypes();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type)) >= times;
    }
    // The AI thread is stuck in its flush wait (the game never answers).
    void StartFlushThatNeverEnds(std::size_t times = 1)
    {
        // The flush mode is set before the message goes in, since the thread may act on the
        // message at once.
        game_.SetFlush(FakeGame::Flush::Never);
        Receive(MakeAiMessage<DeleteNodesMessage>(0));
        ASSERT_TRUE(Eventually([&] { return Sent(DeleteNodesCmdMessage::Type, times); }));
    }
    void Crash()
    {
        game_.SetFlush(FakeGame::Flush::Throw);
        Receive(MakeAiMessage<DeleteNodesMessage>(0));
        ASSERT_TRUE(Eventually([&] { return context_->HasEnded(); }));
    }

    // Destruction runs upwards from the last member, so the context goes first, while the counter
    // and the game it may still use exist.
    FakeGame game_;
    LiveCount messages_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

// The reset must work whether the thread is free, paused, stuck or gone. It also keeps a pause:
// only the paused case is still disabled afterwards.
TEST(AiMissionEnd, TheHandShakeComesBackFromEveryState)
{
    enum class State { Idle, Paused, InFlushWait, Ended };
    struct Case {
        const char* what;
        State state;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"idle", State::Idle, true},
        {"paused", State::Paused, false},
        {"in a flush wait the game never answers", State::InFlushWait, true},
        {"thread ended", State::Ended, true},
    };
    for (const Case& c : cases) {
        FakeGame game;
        LiveCount messages;
        const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
        context->Start();
        auto receive = [&](AiMessagePtr message) { context->receiver.Receive(std::move(message)); };
        auto sent = [&](std::int32_t type) {
            const std::vector<std::int32_t> types = game.SentTypes();
            return std::find(types.begin(), types.end(), type) != types.end();
        };
        switch (c.state) {
        case State::Idle:
            break;
        case State::Paused:
            receive(MakeAiMessage<TimeToggleMessage>(0, false));
            break;
        case State::InFlushWait:
            game.SetFlush(FakeGame::Flush::Never);
            receive(MakeAiMessage<DeleteNodesMessage>(0));
            // Once the command has been sent, the thread has nothing left to do but wait for a
            // flush that never comes.
            ASSERT_TRUE(Eventually([&] { return sent(DeleteNodesCmdMessage::Type); })) << c.what;
            break;
        case State::Ended:
            game.SetFlush(FakeGame::Flush::Throw);
            receive(MakeAiMessage<DeleteNodesMessage>(0));
            ASSERT_TRUE(Eventually([&] { return context->HasEnded(); })) << c.what;
            break;
        }
        // Leftovers for the reset to clear. An idle thread may take the messages before the
        // mission ends, and the live count is 0 either way.
        context->controller.pendingNpcs = 4;
        for (const std::int32_t type : {10, 30, 31})
            context->queue.Push(Counted(messages, type));
        // Receive returns only when the hand-shake is over, so the checks below need no polling.
        // With an ended thread it must return as well, although nobody is left to answer.
        receive(MakeAiMessage<MissionEndMessage>(0, "Demo.lev"));

        EXPECT_FALSE(context->StopRequested()) << c.what;
        EXPECT_EQ(messages.live, 0) << c.what;
        EXPECT_EQ(context->controller.enabled, c.enabledAfter) << c.what;
        EXPECT_EQ(context->controller.pendingNpcs, 0) << c.what;
        EXPECT_FALSE(context->missionEnding) << c.what;
        // The thread, where it still runs, goes on taking messages.
        if (c.state != State::Ended) {
            // This wakes the paused case again; the message after it is the probe that shows the
            // thread still works.
            receive(MakeAiMessage<TimeToggleMessage>(0, true));
            context->queue.Push(Counted(messages, 10));
            EXPECT_TRUE(Eventually([&] { return messages.live == 0; })) << c.what;
        }
    }
}

TEST_F(AiThread, ALateFlushSignalDoesNotReleaseTheNextWait)
{
    StartFlushThatNeverEnds();
    // The test sets this signal after the AI has given up on it, so it has to stay valid beyond
    // its own wait.
    AiSignal* first = game_.LastFlushSignal();
    ASSERT_NE(first, nullptr);
    Receive(MakeAiMessage<MissionEndMessage>(0, "Demo.lev"));
    // The game's flush comes after the AI gave up on it.
    first->Set();

    // The first command is still on record, so two are needed to know that the second wait has
    // begun.
    StartFlushThatNeverEnds(2);
    context_->queue.Push(Counted(messages_, 10));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(messages_.live, 1) << "the thread left its wait";
    // Only the second wait's own signal lets the thread go on to the probe.
    game_.LastFlushSignal()->Set();
    EXPECT_TRUE(Eventually([&] { return messages_.live == 0; }));
}

TEST_F(AiThread, AnErrorEndsTheThreadWithOneCrashReport)
{
    TempDir dir;
    context_->Log().Open((dir.Path() / "ai.log").string());
    // Set before the crash, because the log line starts with the clock at that moment.
    game_.SetClock(700);
    Crash();
    EXPECT_EQ(game_.Crashes(), std::vector<std::string>{"AI Crashed: flush refused"});
    EXPECT_THAT(ReadWholeFile(dir.Path() / "ai.log"), ::testing::EndsWith("700 crash AI Crashed: flush refused\n"));
    // Nothing is taken any more.
    context_->queue.Push(Counted(messages_, 10));
    std::this_thread::sleep_for(50ms);
    // The probe stays in the queue with nobody to take it. A crash ends the thread without
    // counting as a requested stop.
    EXPECT_EQ(messages_.live, 1);
    EXPECT_FALSE(context_->StopRequested());

    // An ended thread is joined at once, not after the whole wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(context_->Stop(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(AiThread, AStopEndsEveryWait)
{
    StartFlushThatNeverEnds();
    // The game never answers the flush, so only the stop itself can have ended the wait.
    EXPECT_TRUE(context_->Stop(10s));
    EXPECT_TRUE(context_->HasEnded());
}

TEST_F(AiThread, TheMissionResetWaitsForTheEntryLock)
{
    std::unique_lock entry(context_->EntryLock());
    // Pushed into the queue directly: Receive would wait for the reset on this thread, which holds
    // the very lock the reset needs.
    context_->queue.Push(MakeAiMessage<MissionEndMessage>(0, "Demo.lev"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(context_->MissionReset().IsSet());
    entry.unlock();
    EXPECT_TRUE(Eventually([&] { return context_->MissionReset().IsSet(); }));
}

// A thread waiting for work, as the AI thread waits; sleeping once it has asked ready() the first
// time, since that question and the sleep happen under the queue's lock that every push takes.
class QueueWaiter {
public:
    explicit QueueWaiter(AIMessageQueue& queue)
        : queue_(queue), thread_([this, &queue] {
              // The answer is always false, so the wait ends through a push or WakeAll and never
              // because ready() agreed.
              queue.WaitForWork([this] {
                  asked_.store(true);
                  return false;
              });
              woken_.store(true);
          })
    {
        // Without this wait a test could push before the thread sleeps, and would then prove
        // nothing about waking.
        EXPECT_TRUE(Eventually([this] { return asked_.load(); }));
    }
    // A waiter the test failed to wake is woken here, so that the test ends.
    ~QueueWaiter()
    {
        queue_.WakeAll();
        thread_.join();
    }
    QueueWaiter(const QueueWaiter&) = delete;
    QueueWaiter& operator=(const QueueWaiter&) = delete;
    bool Woken() const { return woken_.load(); }

private:
    // Used by the destructor too, so the queue must be declared before its waiter.
    AIMessageQueue& queue_;
    std::atomic<bool> asked_{false};
    std::atomic<bool> woken_{false};
    // Declared last: the thread starts during construction and writes to both flags, which must be
    // initialised by then.
    std::thread thread_;
};

// Holds nest. The end of the inner one must not wake the waiter, although a push was made under
// it; the wake is due when the outer one ends.
TEST(AIMessageQueueWakes, PushesUnderHeldWakesWakeOnlyWhenTheOutermostHoldEnds)
{
    LiveCount count;
    AIMessageQueue queue;
    QueueWaiter waiter(queue);
    {
        const AIMessageQueue::HeldWakes outer(queue);
        {
            const AIMessageQueue::HeldWakes inner(queue);
            queue.Push(Counted(count, 30));
        }
        queue.Push(Counted(count, 31));
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(waiter.Woken());
    }
    EXPECT_TRUE(Eventually([&] { return waiter.Woken(); }));
    // A hold delays the wake, not the push, and the waiter takes nothing, so both messages are
    // still queued.
    EXPECT_EQ(queue.Size(), 2u);
}

// A hold counts only for the thread that made it. The first latch makes sure it is in place before
// the push, the second keeps it there until the waiter has been woken and joined.
TEST(AIMessageQueueWakes, AnotherThreadsHoldDoesNotHoldThisThreadsPushes)
{
    LiveCount count;
    AIMessageQueue queue;
    std::latch held(1);
    std::latch done(1);
    std::thread holder([&] {
        const AIMessageQueue::HeldWakes hold(queue);
        held.count_down();
        done.wait();
    });
    held.wait();
    {
        QueueWaiter waiter(queue);
        queue.Push(Counted(count, 30));
        EXPECT_TRUE(Eventually([&] { return waiter.Woken(); }));
    }
    done.count_down();
    holder.join();
}

TEST_F(AiThread, TwoPushersFeedTheThread)
{
    constexpr int PerPusher = 200;
    auto push = [&] {
        for (int i = 0; i < PerPusher; ++i)
            context_->queue.Push(Counted(messages_, i % 2 == 0 ? 30 : 31));
    };
    std::thread first(push);
    std::thread second(push);
    // Both pushers finish first, since the live count can touch 0 between two pushes while they
    // still run.
    first.join();
    second.join();
    EXPECT_TRUE(Eventually([&] { return messages_.live == 0; }));
    EXPECT_EQ(messages_.made, 2 * PerPusher);
}

TEST_F(AiThread, ThreeThreadsSendToTheGame)
{
    TempDir dir;
    context_->Log().Open((dir.Path() / "ai.log").string());
    constexpr int PerSender = 100;
    auto send = [&](std::int32_t npc) {
        for (int i = 0; i < PerSender; ++i)
            context_->SendToGame(MakeAiMessage<StanceCmdMessage>(game_.Clock(), npc, 1 + i % 3));
    };
    std::thread a(send, 1);
    std::thread b(send, 2);
    std::thread c(send, 3);
    // The clock moves while the senders read it for their messages.
    for (int i = 0; i < PerSender; ++i)
        game_.AdvanceClock(1);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(game_.SentCount(), 3u * PerSender);
    // Read while the context is still alive, so each line must have reached the file by the time
    // its send returns. 300 messages make 300 line ends.
    const std::string log = ReadWholeFile(dir.Path() / "ai.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 * PerSender);
}

} // namespace
