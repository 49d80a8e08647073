/*
 * Checks the tables that translate between numeric codes and keywords, and the row lists that pair
 * the two. The fixture creates an AI context on a fake game and never starts its thread, so the
 * tables are read as creation leaves them. Lookup goes from code to text and FindKey from text to
 * code, and the tests ask both. The last test needs no context and reads the row lists directly.
 */
#include "ai/runtime/AiCodes.h"
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

class AiCodes : public ::testing::Test {
protected:
    KeywordTable& Table(KeywordTableId id) { return context_->Keywords(id); }

    // The context is built from game_.Owner(), so the game is declared first and outlives it.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(AiCodes, TheContextFillsTheFourKeywordTables)
{
    EXPECT_EQ(Table(KeywordTableId::GoalKeywords).Size(), 21u);
    EXPECT_EQ(Table(KeywordTableId::TaskKeywords).Size(), 40u);
    EXPECT_EQ(Table(KeywordTableId::MessageKeywords).Size(), 22u);
    EXPECT_EQ(Table(KeywordTableId::CommandKeywords).Size(), 28u);
    // The display names are the vocabulary's; the response tables come from the mission's files.
    EXPECT_EQ(Table(KeywordTableId::GoalNames).Size(), 11u);
    EXPECT_EQ(Table(KeywordTableId::Speakers).Size(), 0u);
}

TEST_F(AiCodes, KeywordsAndCodesFindEachOther)
{
    struct Case {
        KeywordTableId table;
        std::int32_t code;
        const char* keyword;
    };
    // NPC_CALL_CMD stands in both the message and the command table, and a stance shares its table
    // with the commands, so a keyword or code is only meaningful together with its table.
    const Case cases[] = {
        {KeywordTableId::GoalKeywords, 5, "MISSION_STARTAREA"},
        {KeywordTableId::GoalKeywords, CodeOf(NpcGoal::Betrayal), "NPC_GOAL_BETRAYAL"},
        {KeywordTableId::TaskKeywords, CodeOf(NpcTask::Patrol), "NPC_TASK_PATROL"},
        {KeywordTableId::TaskKeywords, CodeOf(NpcTask::Dummy), "NPC_TASK_DUMMY"},
        {KeywordTableId::MessageKeywords, CodeOf(NpcMessage::CallCmd), "NPC_CALL_CMD"},
        {KeywordTableId::MessageKeywords, CodeOf(NpcMessage::TimeToggle), "NPC_TIME_TOGGLE"},
        {KeywordTableId::CommandKeywords, CodeOf(NpcCommand::Call), "NPC_CALL_CMD"},
        {KeywordTableId::CommandKeywords, CodeOf(NpcStance::Flying), "NPC_STANCE_FLYING"},
        {KeywordTableId::CommandKeywords, CodeOf(NpcCommand::DeleteNodes), "NPC_DELETE_NODES_CMD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Table(c.table).Lookup(c.code), std::optional<std::string>(c.keyword)) << c.keyword;
        EXPECT_EQ(Table(c.table).FindKey(c.keyword), c.code) << c.keyword;
    }
}

// The two directions miss differently: Lookup gives an empty optional, FindKey gives 0. A keyword
// with code 0 could therefore not be told from an unknown one.
TEST_F(AiCodes, WhatNoTableNamesIsNotFound)
{
    // Messages of the protocol without a keyword.
    for (const std::int32_t code : {105, 106, 148, 149, 200})
        EXPECT_EQ(Table(KeywordTableId::CommandKeywords).Lookup(code), std::nullopt) << code;
    // Case counts, and the whole text.
    EXPECT_EQ(Table(KeywordTableId::TaskKeywords).FindKey("npc_task_patrol"), 0);
    EXPECT_EQ(Table(KeywordTableId::TaskKeywords).FindKey("NPC_TASK_PATRO"), 0);
    EXPECT_EQ(Table(KeywordTableId::TaskKeywords).FindKey(""), 0);
}

TEST(AiCodeRows, TasksRunOneToThirtyNineThenTheDummy)
{
    std::int32_t expected = 1;
    for (const CodeKeyword& row : TaskKeywordRows()) {
        // Row 39 leaves expected at 40, where the codes make their one jump, so the next row must
        // be the dummy.
        if (expected == 40)
            expected = CodeOf(NpcTask::Dummy);
        EXPECT_EQ(row.code, expected) << row.keyword;
        ++expected;
    }
    EXPECT_EQ(GoalKeywordRows().size(), 21u);
    EXPECT_EQ(MessageKeywordRows().size(), 22u);
    EXPECT_EQ(CommandKeywordRows().size(), 28u);
}

} // namespace
