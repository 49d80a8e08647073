// Deferred node deletions: the library queues them through DeleteNavNodes, is told once when the
// fiftieth is queued, and the game erases them on its own thread; records name (room, node), so a
// node queued twice, one the game erased meanwhile or one whose level went are no harm.
#include "tests/aibridge/AiBindSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

std::vector<std::int32_t>* received = nullptr;

long Record(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    received->push_back(message->GetType());
    return 0;
}

class AiDeletionTest : public ::testing::Test {
protected:
    AiDeletionTest()
    {
        received = &types_;
        world_.Net(1).SetMutex(&binding_.NavLock());
        world_.Net(2).SetMutex(&binding_.NavLock());
        world_.binding = &binding_;
        binding_.SetWorld(&world_);
        AiEntries entries;
        entries.receiveMessage = &Record;
        binding_.SetEntries(entries);
    }
    ~AiDeletionTest() override
    {
        binding_.SetEntries({});
        received = nullptr;
    }

    // Queues the deletion of the node at that index of the room's list, as the library does.
    void Delete(std::int32_t room, std::size_t index)
    {
        NavNodeIterator at = NavNodeIterator::Begin(world_.Net(room).nodes);
        for (std::size_t k = 0; k < index; ++k)
            ++at;
        AiInterface::CallbackTable().deleteNavNodes(&binding_, room, at);
    }
    std::size_t Nodes(std::int32_t room) { return world_.Net(room).nodes.size(); }

    std::vector<std::int32_t> types_;
    NavMutex spare_;
    AiWorld world_{&spare_};
    AiInterface binding_;
};

TEST_F(AiDeletionTest, TheFiftiethDeletionTellsTheLibraryOnce)
{
    for (int k = 0; k < 60; ++k)
        world_.AddNode(1, {static_cast<float>(k), 0, 0});
    for (std::size_t k = 0; k < 49; ++k)
        Delete(1, k);
    EXPECT_TRUE(types_.empty());
    Delete(1, 49);
    EXPECT_EQ(types_, std::vector<std::int32_t>{DeleteNodesMessage::Type});
    Delete(1, 50);
    EXPECT_EQ(types_.size(), 1u);
    EXPECT_EQ(binding_.PendingCount(), 51);
    EXPECT_EQ(Nodes(1), 60u) << "nothing is erased until the flush";

    AiSignal done;
    binding_.FlushPending(&done);
    EXPECT_EQ(Nodes(1), 9u);
    EXPECT_TRUE(done.Wait(0)) << "set once the nodes are gone";
    EXPECT_EQ(binding_.PendingCount(), 0);
    // Counted from nothing again.
    for (std::size_t k = 0; k < 9; ++k)
        Delete(1, k);
    EXPECT_EQ(types_.size(), 1u);
}

TEST_F(AiDeletionTest, StaleRecordsEraseNothingElse)
{
    for (int k = 0; k < 4; ++k) {
        world_.AddNode(1, {static_cast<float>(k), 0, 0});
        world_.AddNode(2, {static_cast<float>(k), 0, 0});
    }
    // A duplicate, a node the game erases itself meanwhile, a room index out of range, the end.
    Delete(1, 0);
    Delete(1, 0);
    Delete(1, 3);
    NavNodeIterator last(world_.Net(1).nodes, std::prev(world_.Net(1).nodes.end()));
    world_.Net(1).Erase(last);
    NavNodeIterator end = NavNodeIterator::End(world_.Net(1).nodes);
    AiInterface::CallbackTable().deleteNavNodes(&binding_, 1, end);
    // A position of room 2's list handed in for room 1 is refused.
    NavNodeIterator other = NavNodeIterator::Begin(world_.Net(2).nodes);
    AiInterface::CallbackTable().deleteNavNodes(&binding_, 1, other);
    AiInterface::CallbackTable().deleteNavNodes(&binding_, 9, other);
    EXPECT_EQ(binding_.PendingCount(), 3);
    binding_.FlushPending(nullptr);
    EXPECT_EQ(Nodes(1), 2u);
    EXPECT_EQ(Nodes(2), 4u);
}

TEST_F(AiDeletionTest, ALevelThatWentTakesItsRecordsWithIt)
{
    world_.AddNode(2, {1, 0, 0});
    Delete(2, 0);
    // The level goes: its room no longer resolves.
    world_.level = nullptr;
    AiSignal done;
    binding_.FlushPending(&done);
    EXPECT_EQ(binding_.PendingCount(), 0);
    EXPECT_TRUE(done.Wait(0));
    world_.level = &world_.owned;
    EXPECT_EQ(Nodes(2), 1u);

    // Dropped with the level under the nav mutex, as the world's release does.
    Delete(2, 0);
    binding_.DropPending();
    binding_.FlushPending(nullptr);
    EXPECT_EQ(Nodes(2), 1u);
}

TEST_F(AiDeletionTest, AfterTheCloseAFlushLeavesTheSignalAlone)
{
    world_.AddNode(1, {1, 0, 0});
    Delete(1, 0);
    binding_.CloseAi();
    AiSignal done;
    binding_.FlushPending(&done);
    EXPECT_FALSE(done.Wait(0));
    EXPECT_EQ(binding_.PendingCount(), 0);
}

} // namespace
