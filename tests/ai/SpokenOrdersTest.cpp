// The demo's squad (data/squad.gram's phrases on the demo mission's registry): the lead speaks
// and Alpha, Bravo and Charlie, squad "squad", get the orders.
#include "ai/AIContext.h"
#include "ai/runtime/MissionFiles.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/SpokenPhrase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Speaks whole phrases to a demo mission loaded from its real data files and checks the orders
// that come out. SetUp copies the files into a temporary working directory, starts the mission and
// ticks the controller until it has nothing left to do, so a test begins with a settled squad. Two
// tests compare the orders as lines of text, built by Line and returned by Say; the third pushes
// the voice message itself and lets one controller tick carry it out.
class SpokenOrders : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        // The mission is started by the bare name Demo.lev, so its files have to lie in the
        // working directory before that message is received.
        for (const char* file : {"AI.ini", "Objects.ini", "Demo.KAI", "AI.rsp"})
            std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, cwd_.Dir().Path() / file);
        context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
        context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(game_.Clock(), "Demo.lev"));
        while (context_->controller.Tick()) { }
        // The squad, the office's two guards and their reinforcement.
        ASSERT_EQ(context_->registry.Size(), 7u);
    }
    // The mission's NPCs in the file's order: Lead, Alpha, Bravo, Charlie, then the guards.
    std::int32_t Id(std::int32_t index) const { return FirstMissionNpcId + index; }
    std::string Line(const char* order, std::int32_t index, const std::string& rest) const
    {
        return std::string(order) + ' ' + std::to_string(Id(index)) + ' ' + rest;
    }
    // The lead is the speaker. The leading :: is needed because the plain name would find this
    // member instead of the free function.
    std::vector<std::string> Say(const char* phrase) { return ::Say(*context_, phrase, Id(0)); }

    WorkingDirectory cwd_;
    // Built from the path of cwd_, so it must stay declared after it. In the same way context_
    // comes after game_, and is destroyed before the game it was created on.
    DemoNets nets_{cwd_.Dir().Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
};

TEST_F(SpokenOrders, SquadFollowMeGivesTheSquadOneNewEscortGoalOnTheLead)
{
    AIContext& context = *context_;
    const std::int32_t missionEscort = context.registry.Find(Id(1))->goal;
    // Read before the phrase is spoken, because the order itself takes this id for its new goal.
    const std::int32_t next = context.goals.NextFreeId();
    const std::string goal = std::to_string(next) + " task 0";
    // Three lines for indices 1 to 3: the lead speaks and gets no order of its own.
    const std::vector<std::string> expected{Line("goal", 1, goal), Line("goal", 2, goal), Line("goal", 3, goal)};
    EXPECT_EQ(Say("squad:squad_id follow:escort_goal me:indirect_id"), expected);
    EXPECT_NE(next, missionEscort);
    const GoalRecord* escort = context.goals.Find(next);
    ASSERT_NE(escort, nullptr);
    EXPECT_EQ(escort->code, 205);
    EXPECT_EQ(escort->team, 0);
    // The target list of the new goal names the lead by its object number, 901, and ends with a 0.
    const TaskRecord* targets = context.tasks.Find(next, 22);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->GetParam(0), 901);
    EXPECT_EQ(targets->GetParam(1), 0);
    // The lead had its target number: it keeps it.
    EXPECT_EQ(context.registry.Find(Id(0))->objectNumber, 901);
    // The same order, the squad named last.
    EXPECT_EQ(Say("follow:escort_goal me:indirect_id squad:squad_id").size(), 3u);
}

TEST_F(SpokenOrders, SquadWedgeAndGetCover)
{
    EXPECT_EQ(
        Say("squad:squad_id wedge:formation_command"),
        (std::vector<std::string>{Line("formation", 1, "5"), Line("formation", 2, "5"), Line("formation", 3, "5")}));
    // The phrase names no point to go to, and the order then shows 1e+08 in all three coordinates.
    const std::string noPlace = "to 1e+08 1e+08 1e+08 gait 2";
    EXPECT_EQ(Say("squad:squad_id get cover:moveto_command"),
              (std::vector<std::string>{Line("move", 1, noPlace), Line("move", 2, noPlace), Line("move", 3, noPlace)}));
}

TEST_F(SpokenOrders, TheControllerCarriesOutAPhraseAfterOneAcknowledgement)
{
    AIContext& context = *context_;
    // Collects the display texts of the talk messages sent, so that an acknowledgement can be told
    // from the other traffic.
    const auto shown = [this] {
        std::vector<std::string> texts;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == TalkCmdMessage::Type)
                texts.push_back(static_cast<const TalkCmdMessage&>(message).displayText);
        });
        return texts;
    };
    const std::int32_t next = context.goals.NextFreeId();
    context.queue.Push(
        MakeAiMessage<VoiceMessage>(0, PhraseWords("squad:squad_id follow:escort_goal me:indirect_id"), false, Id(0)));
    // A single tick both answers the phrase and changes the goals of all three members.
    ASSERT_TRUE(context.controller.Tick());
    const std::vector<std::string> said = shown();
    ASSERT_EQ(said.size(), 1u);
    // Two wordings are accepted, since the test does not fix which one is chosen.
    EXPECT_TRUE(said[0] == "Roger, on you." || said[0] == "Moving with you.") << said[0];
    for (std::int32_t index = 1; index <= 3; ++index) {
        EXPECT_EQ(context.registry.Find(Id(index))->goal, next) << index;
        EXPECT_EQ(context.registry.Find(Id(index))->task, 24) << index;
    }

    // A phrase the recogniser doubted is answered and changes nothing.
    context.queue.Clear();
    context.queue.Push(
        MakeAiMessage<VoiceMessage>(0, PhraseWords("squad:squad_id wedge:formation_command"), true, Id(0)));
    ASSERT_TRUE(context.controller.Tick());
    EXPECT_EQ(shown().back(), "Say again?");
    // Still the task from the first phrase; a wedge that was carried out would have replaced it.
    EXPECT_EQ(context.registry.Find(Id(1))->task, 24);
}

} // namespace
