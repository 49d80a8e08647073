// The AI library as the game loads it: the module opened with dlopen, its three entries found by
// name and driven with the fake game's table.
#include "aibridge/AiCallbacks.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace {

using namespace std::chrono_literals;

// Whether a thread of this process has the name.
bool ThreadNamed(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = ReadWholeFile(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name)
            return true;
    }
    return false;
}

class NpcMindModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never closed: the library's static crash report must outlive every recorder.
        module_ = dlopen(KIV_NPCMIND, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        init_ = reinterpret_cast<AiEntry::InitAI>(dlsym(module_, AiEntry::InitAIName));
        close_ = reinterpret_cast<AiEntry::CloseAI>(dlsym(module_, AiEntry::CloseAIName));
        receive_ = reinterpret_cast<AiEntry::ReceiveMessage>(dlsym(module_, AiEntry::ReceiveMessageName));
        ASSERT_TRUE(init_ && close_ && receive_);
    }
    AIContext* Init() { return init_(game_.Owner(), &FakeGame::Table(), AiCallbackCount, 0); }

    void* module_ = nullptr;
    AiEntry::InitAI init_ = nullptr;
    AiEntry::CloseAI close_ = nullptr;
    AiEntry::ReceiveMessage receive_ = nullptr;
    FakeGame game_;
    LiveCount messages_;
};

TEST_F(NpcMindModule, RefusesWhatItCannotRunWith)
{
    EXPECT_EQ(init_(game_.Owner(), nullptr, AiCallbackCount, 0), nullptr);
    EXPECT_EQ(init_(game_.Owner(), &FakeGame::Table(), AiCallbackCount - 1, 0), nullptr);
    // Without a context the message is freed all the same.
    receive_(nullptr, Counted(messages_, 10).release());
    EXPECT_EQ(messages_.live, 0);
    close_(nullptr, 0);
}

TEST_F(NpcMindModule, RunsItsThreadAndLogsTheTraffic)
{
    TempDir dir;
    const std::string log = (dir.Path() / "ai.log").string();
    ASSERT_EQ(setenv("KIV_AI_LOG", log.c_str(), 1), 0);
    // The mission start reads its files from the working directory.
    const WorkingDirectory cwd;
    cwd.Dir().Write("AI.ini", "");
    cwd.Dir().Write("Demo.KAI", "");
    AIContext* context = Init();
    unsetenv("KIV_AI_LOG");
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(Eventually([] { return ThreadNamed("kiv-ai"); }));

    receive_(context, MakeAiMessage<MissionStartMessage>(0, "Demo.lev").release());
    receive_(context, MakeAiMessage<TimeToggleMessage>(0, true).release());
    receive_(context, Counted(messages_, 10).release());
    // Back only once the AI thread has reset.
    receive_(context, MakeAiMessage<MissionEndMessage>(0, "Demo.lev").release());
    close_(context, 0);
    EXPECT_EQ(messages_.live, 0);

    const std::string text = ReadWholeFile(log);
    std::size_t at = 0;
    for (const char* line : {"in 35 Demo.lev\n", "in 37 1\n", "in 36 Demo.lev\n", "run 36 Demo.lev\n"}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
    }
}

TEST_F(NpcMindModule, ClosesAtOnceAfterACrash)
{
    AIContext* context = Init();
    ASSERT_NE(context, nullptr);
    game_.SetFlush(FakeGame::Flush::Throw);
    receive_(context, MakeAiMessage<DeleteNodesMessage>(0).release());
    ASSERT_TRUE(Eventually([&] { return !game_.Crashes().empty(); }));
    EXPECT_EQ(game_.Crashes(), std::vector<std::string>{"AI Crashed: flush refused"});

    const auto start = std::chrono::steady_clock::now();
    close_(context, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

} // namespace
