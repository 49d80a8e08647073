// The game's outbox to the AI library: messages leave in the order they were sent, never from a
// thread that holds the world lock (they wait for its release), also when the AI library sends one
// back from inside its receipt; without the library they are destroyed.
#include "aibridge/AiOutbox.h"
#include "aibridge/AiInterface.h"
#include "world/WorldLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Delivery {
    std::int32_t time;
    bool underLock;
};

std::vector<Delivery> delivered;
WorldLock* lock = nullptr;
AiOutbox* outbox = nullptr;
// Times at which the AI library answers from inside its receipt, with time + 1000.
std::vector<std::int32_t> answerAt;

long ReceiveAndAnswer(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    delivered.push_back({message->time, lock->HeldByThisThread()});
    for (const std::int32_t at : answerAt) {
        if (at == message->time)
            outbox->Send(MakeAiMessage<TimeToggleMessage>(at + 1000, true));
    }
    return 0;
}

class AiOutboxTest : public ::testing::Test {
protected:
    AiOutboxTest()
    {
        delivered.clear();
        answerAt.clear();
        lock = &worldLock;
        outbox = &box;
        AiEntries entries;
        entries.receiveMessage = &ReceiveAndAnswer;
        binding.SetEntries(entries);
    }
    ~AiOutboxTest() override
    {
        lock = nullptr;
        outbox = nullptr;
    }

    void Send(std::int32_t time) { box.Send(MakeAiMessage<TimeToggleMessage>(time, true)); }
    std::vector<std::int32_t> Times() const
    {
        std::vector<std::int32_t> times;
        for (const Delivery& d : delivered) {
            times.push_back(d.time);
            EXPECT_FALSE(d.underLock) << d.time;
        }
        return times;
    }

    WorldLock worldLock;
    AiInterface binding;
    AiOutbox box{binding, worldLock};
};

TEST_F(AiOutboxTest, WithoutTheWorldLockAMessageGoesAtOnce)
{
    Send(1);
    EXPECT_EQ(Times(), std::vector<std::int32_t>{1});
    EXPECT_EQ(box.Waiting(), 0u);
}

TEST_F(AiOutboxTest, UnderTheLockMessagesWaitForItsOutermostReleaseAndKeepTheirOrder)
{
    {
        const std::scoped_lock outer(worldLock);
        Send(1);
        {
            const std::scoped_lock inner(worldLock);
            Send(2);
        }
        Send(3);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(box.Waiting(), 3u);
    }
    Send(4);
    EXPECT_EQ(Times(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(AiOutboxTest, AnAnswerSentFromInsideTheReceiptGoesAfterWhatWaited)
{
    answerAt = {1};
    {
        const std::scoped_lock hold(worldLock);
        Send(1);
        Send(2);
    }
    EXPECT_EQ(Times(), (std::vector<std::int32_t>{1, 2, 1001}));
}

TEST_F(AiOutboxTest, WithoutTheLibraryMessagesAreDestroyed)
{
    binding.SetEntries(AiEntries());
    Send(1);
    {
        const std::scoped_lock hold(worldLock);
        Send(2);
    }
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(box.Waiting(), 0u);
}

TEST_F(AiOutboxTest, MessagesStillWaitingGoWithTheOutbox)
{
    {
        auto early = std::make_unique<AiOutbox>(binding, worldLock);
        worldLock.lock();
        early->Send(MakeAiMessage<TimeToggleMessage>(1, true));
    }
    // The outbox unhooked itself: the release reaches nothing freed.
    worldLock.unlock();
    EXPECT_TRUE(delivered.empty());
}

} // namespace
