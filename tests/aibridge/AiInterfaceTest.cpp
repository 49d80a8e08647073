// The AI binding's sends and close: a message goes to the ReceiveMessage entry, which owns it from
// then on, or is destroyed when there is none; CloseAI is called once, with the context and 0.
#include "aibridge/AiInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Says when it goes.
class WatchedMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 37;
    WatchedMessage(std::vector<std::string>& log, std::string name) : CAIMessage(5), log_(log), name_(std::move(name))
    {
    }
    ~WatchedMessage() override { log_.push_back("~" + name_); }
    std::int32_t GetType() const override { return Type; }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

std::vector<std::string>* received = nullptr;

// The AI library's entry: takes the message, notes it and frees it as its receiver would.
long Receive(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    received->push_back("received at " + std::to_string(message->time));
    return 0;
}

void Close(AIContext* context, std::int32_t reserved)
{
    received->push_back(std::string(reinterpret_cast<const char*>(context)) + " closed with " +
                        std::to_string(reserved));
}

TEST(AiInterface, WithoutTheEntryAMessageIsDestroyedHere)
{
    std::vector<std::string> log;
    AiInterface binding;
    binding.SendToAi(MakeAiMessage<WatchedMessage>(log, "first"));
    EXPECT_THAT(log, ElementsAre("~first"));
    binding.SendToAi(nullptr);
    binding.CloseAi();
    EXPECT_THAT(log, ElementsAre("~first"));
}

TEST(AiInterface, TheEntryTakesTheMessageAndCloseRunsOnceClearingEveryEntry)
{
    std::vector<std::string> log;
    received = &log;
    char context[] = "context";
    AiInterface binding;
    binding.SetEntries({&Receive, &Close, reinterpret_cast<AIContext*>(context)});
    binding.SendToAi(MakeAiMessage<WatchedMessage>(log, "first"));
    binding.SendToAi(MakeAiMessage<TimeToggleMessage>(9, true));
    binding.CloseAi();
    binding.CloseAi();
    // Closed, nothing reaches the library's context any more.
    binding.SendToAi(MakeAiMessage<WatchedMessage>(log, "late"));
    EXPECT_THAT(log, ElementsAre("received at 5", "~first", "received at 9", "context closed with 0", "~late"));
    EXPECT_EQ(binding.Entries().closeAi, nullptr);
    EXPECT_EQ(binding.Entries().receiveMessage, nullptr);
    EXPECT_FALSE(binding.IsOpen());
    received = nullptr;
}

} // namespace
