/*
 * Checks the containers of the AI runtime one by one, without a context or a running thread. The
 * two message containers own what they hold, which the tests prove with a LiveCount that follows
 * how many counted messages still exist. The keyword, record and formation tables are checked for
 * what they answer on duplicates and on keys they do not hold. The last test covers the arithmetic
 * that turns a formation offset into the direction a leader faces.
 */
#include "ai/runtime/AIMessageQueue.h"
#include "ai/runtime/ByteKeyedList.h"
#include "ai/runtime/FormationTable.h"
#include "ai/runtime/KeywordTable.h"
#include "ai/runtime/LockedMessageList.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(AIMessageQueue, HandsMessagesOutInOrderAndOwnsTheRest)
{
    // The counter stands outside the block because messages still report to it while the queue is
    // being destroyed.
    LiveCount count;
    {
        AIMessageQueue queue;
        // An empty queue answers Pop with null and accepts Clear, so callers need no check
        // beforehand.
        EXPECT_EQ(queue.Pop(), nullptr);
        queue.Clear();
        EXPECT_TRUE(queue.IsEmpty());

        for (std::int32_t type : {3, 8, 9})
            queue.Push(Counted(count, type));
        EXPECT_EQ(queue.Size(), 3u);
        EXPECT_EQ(queue.Pop()->GetType(), 3);
        EXPECT_EQ(queue.Pop()->GetType(), 8);
        // Each popped message is a temporary that dies with its statement, so after two pops of
        // three only type 9 is alive.
        EXPECT_EQ(count.live, 1);

        queue.Push(Counted(count, 4));
        queue.Clear();
        EXPECT_EQ(count.live, 0);
        EXPECT_TRUE(queue.IsEmpty());

        // What waits when the queue goes is destroyed with it.
        queue.Push(Counted(count, 5));
    }
    EXPECT_EQ(count.live, 0);
}

TEST(AIMessageQueue, ClearAndPushLeavesOnlyTheNewMessage)
{
    LiveCount count;
    AIMessageQueue queue;
    queue.Push(Counted(count, 3));
    queue.Push(Counted(count, 4));
    // Both waiting messages are destroyed here, not just unlinked: the live count falls to the one
    // new message.
    queue.ClearAndPush(Counted(count, 36));
    EXPECT_EQ(count.live, 1);
    ASSERT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.Pop()->GetType(), 36);
}

// Equivalence depends on the direction of the question. A waiting order for character 7 answers
// for an arrival of 7, but a waiting arrival does not answer for an order. Two orders match only
// when character, sub-code and caller all agree.
TEST(AIMessageQueue, FindsEquivalentWaitingMessages)
{
    auto arrival = [](std::int32_t id) { return MakeAiMessage<ArrivedMessage>(0, id, Vertex3{1.0f, 2.0f, 3.0f}); };
    auto order = [](std::int32_t npc, std::int32_t subCode, std::int32_t caller) {
        return MakeAiMessage<CallCmdMessage>(0, npc, subCode, caller);
    };
    auto blocked = [](std::int32_t id) { return MakeAiMessage<BlockedMessage>(0, id, 0, nullptr, nullptr); };

    struct Case {
        const char* what;
        AiMessagePtr waiting;
        AiMessagePtr asked;
        bool equivalent;
    };
    // The array is not const because the loop moves each waiting message into its queue.
    Case cases[] = {
        {"arrival, same character", arrival(7), arrival(7), true},
        {"arrival, other character", arrival(7), arrival(8), false},
        {"arrival, an order for it", order(7, 12, 3), arrival(7), true},
        {"arrival, an order for another", order(8, 12, 3), arrival(7), false},
        {"order, same", order(7, 5, 3), order(7, 5, 3), true},
        {"order, other caller", order(7, 5, 3), order(7, 5, 4), false},
        {"order, other sub-code", order(7, 5, 3), order(7, 6, 3), false},
        {"order, an arrival", arrival(7), order(7, 5, 3), false},
        {"blocking, same character", blocked(7), blocked(7), true},
        {"blocking, other character", blocked(7), blocked(9), false},
        {"a kill is never equivalent", MakeAiMessage<KilledMessage>(0, 7, 1), MakeAiMessage<KilledMessage>(0, 7, 1),
         false},
    };
    for (Case& c : cases) {
        AIMessageQueue queue;
        EXPECT_FALSE(queue.HasEquivalent(*c.asked)) << c.what << " (empty)";
        // This unrelated message takes the front, so a match is found only by a search that goes
        // past the first entry.
        queue.Push(MakeAiMessage<DeleteNodesMessage>(0));
        queue.Push(std::move(c.waiting));
        EXPECT_EQ(queue.HasEquivalent(*c.asked), c.equivalent) << c.what;
        // Asking queues nothing.
        EXPECT_EQ(queue.Size(), 2u) << c.what;
    }
}

TEST(LockedMessageList, HandsOutFrontToBackAndFreesWhatIsLeft)
{
    LiveCount count;
    {
        LockedMessageList list;
        EXPECT_EQ(list.PopFront(), nullptr);
        list.PushBack(Counted(count, 100));
        list.PushBack(Counted(count, 104));
        list.PushBack(Counted(count, 141));
        EXPECT_EQ(list.PopFront()->GetType(), 100);
        // Two messages stay in the list on purpose, so that its destructor has something to free.
        EXPECT_EQ(list.Size(), 2u);
    }
    EXPECT_EQ(count.live, 0);
}

// Of the four inserts three count, since the second text for 201 is dropped and "other" can never
// be found. A text may stand under several codes: "twice" gives 12, although 30 was inserted
// first.
TEST(KeywordTable, KeepsTheFirstTextAndFindsTheSmallestCode)
{
    KeywordTable table;
    table.Insert(201, "NPC_GOAL_DEFEND");
    table.Insert(201, "other");
    table.Insert(30, "twice");
    table.Insert(12, "twice");
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Lookup(201), std::optional<std::string>("NPC_GOAL_DEFEND"));
    EXPECT_EQ(table.Lookup(202), std::nullopt);
    EXPECT_EQ(table.FindKey("twice"), 12);
    EXPECT_EQ(table.FindKey("other"), 0);
}

// Ids may repeat. Both records with id 3 are appended, and Find returns the earlier one, with team
// 50 rather than 100.
TEST(ByteKeyedList, FindsTheFirstRecordOfAnId)
{
    ByteKeyedList list;
    for (const auto& [id, team] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{3, 50}, {4, 50}, {3, 100}}) {
        auto record = std::make_unique<MissionObjective>();
        record->objectiveId = id;
        record->team = team;
        list.Append(std::move(record));
    }
    ASSERT_NE(list.Find(3), nullptr);
    EXPECT_EQ(list.Find(3)->team, 50);
    EXPECT_EQ(list.Find(5), nullptr);
    list.Clear();
    EXPECT_EQ(list.Find(3), nullptr);
    EXPECT_EQ(list.Size(), 0u);
}

TEST(FormationTable, HoldsThreeSlotsOfEachFormation)
{
    FormationTable table;
    // The table is empty until Fill is called; after that it holds formations 1 to 6 with slots 1
    // to 3 each, 18 in all.
    EXPECT_EQ(table.Find(5, 3), nullptr);
    table.Fill();
    EXPECT_EQ(table.Size(), 18u);
    struct Case {
        std::int32_t formation;
        std::int32_t slot;
        bool found;
        std::int32_t dx;
        std::int32_t dy;
    };
    const Case cases[] = {
        {5, 3, true, -2, 0}, {5, 1, true, -1, -1}, {6, 3, true, 0, 2},  {1, 1, true, 0, -2}, {2, 2, true, -1, -1},
        {3, 3, true, 2, 0},  {4, 3, true, -2, 0},  {7, 1, false, 0, 0}, {1, 4, false, 0, 0}, {0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        const FormationSlot* slot = table.Find(c.formation, c.slot);
        // A wrong answer ends the test here, so the offsets are compared only for slots that
        // should exist.
        ASSERT_EQ(slot != nullptr, c.found) << c.formation << "/" << c.slot;
        if (slot) {
            EXPECT_EQ(slot->dx, c.dx) << c.formation << "/" << c.slot;
            EXPECT_EQ(slot->dy, c.dy) << c.formation << "/" << c.slot;
        }
    }
}

// The offset's dx runs along the facing turned a quarter from +x towards +y, and dy runs against
// the facing. For facing (1, 0) and offset (-2, 1) that is -2 * (0, 1) + 1 * (-1, 0) = (-1, -2). A
// zero facing has no direction and must give a zero offset, not NaN.
TEST(FormationTable, RotatesOffsetsIntoTheFacing)
{
    struct Case {
        Vertex3 facing;
        Vertex3 offset;
        Vertex3 expected;
    };
    const Case cases[] = {
        // Facing +x: (dx, dy, 0) becomes (-dy, dx, 0).
        {{1.0f, 0.0f, 0.0f}, {-2.0f, 1.0f, 0.0f}, {-1.0f, -2.0f, 0.0f}},
        // The facing's length does not matter.
        {{5.0f, 0.0f, 0.0f}, {-2.0f, 1.0f, 0.0f}, {-1.0f, -2.0f, 0.0f}},
        // Facing +y: right is -x, back is -y.
        {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}},
        // z goes up.
        {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 3.0f}},
        {{0.0f, 0.0f, 0.0f}, {-2.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const Vertex3 turned = RotateOffsetToFacing(c.facing, c.offset);
        EXPECT_NEAR(turned.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(turned.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(turned.z, c.expected.z, 1e-6f);
    }
}

} // namespace
