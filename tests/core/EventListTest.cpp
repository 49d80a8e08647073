/*
 * Checks how an EventList writes, reads back, measures, dumps and schedules its events. The list
 * owns what is appended, and Schedule moves some events into a queue while the rest stay behind.
 * Written bytes go back through a BlockReader whose registry the fixture fills, and a list can
 * itself be an event in another list. A test event is written as type id, version, time and value.
 */
#include "TestEvents.h"
#include "tests/support/Int32s.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TestAppContext.h"

#include "core/BlockReader.h"
#include "core/EventList.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The deletions counter, if given, goes up when the event is destroyed, which lets a test see who
// still owns it.
std::unique_ptr<TestEvent> At(std::int32_t typeId, std::int32_t time, std::int32_t value = 0, int* deletions = nullptr)
{
    auto event = std::make_unique<TestEvent>(typeId, value, deletions);
    event->time = time;
    return event;
}

class EventListTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTypes(registry); }

    std::unique_ptr<GameObject> ReadOne(const std::string& bytes)
    {
        MemoryInputStream in(bytes.data(), bytes.size(), "record.krf");
        BlockReader reader(in, registry);
        return reader.ReadObject();
    }

    TypeRegistry registry;
};

} // namespace

TEST_F(EventListTest, WritesItsEventsBetweenItsHeaderAndTheEndBlock)
{
    EventList list;
    // The list's own time must not reach the output: its header is just 23, 1.
    list.time = 999;
    list.Append(At(12, 5, 9));
    list.Append(At(13, 7, -1));
    std::ostringstream out;
    list.Write(out);
    EXPECT_EQ(out.str(), Int32s({23, 1, 12, 1, 5, 9, 13, 1, 7, -1, 2, 1}));
}

TEST_F(EventListTest, ReadsBackWhatItWrote)
{
    EventList list;
    list.Append(At(16, 10000, 1));
    list.Append(At(12, 10200, 2));
    auto inner = std::make_unique<EventList>();
    inner->Append(At(18, 10300, 3));
    list.Append(std::move(inner));
    list.Append(At(13, 10450, 4));
    std::ostringstream out;
    list.Write(out);

    auto object = ReadOne(out.str());
    auto* read = dynamic_cast<EventList*>(object.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Events().size(), 4u);
    const std::int32_t types[] = {16, 12, 23, 13};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(read->Events()[i]->TypeId(), types[i]);
    EXPECT_EQ(read->Events()[3]->time, 10450);
    EXPECT_EQ(static_cast<const TestEvent&>(*read->Events()[1]).value, 2);
    const auto& readInner = static_cast<const EventList&>(*read->Events()[2]);
    ASSERT_EQ(readInner.Events().size(), 1u);
    EXPECT_EQ(readInner.Events()[0]->TypeId(), 18);

    // Writing the copy again also compares what is not checked singly above, such as the inner
    // event's time and value.
    std::ostringstream again;
    read->Write(again);
    EXPECT_EQ(again.str(), out.str());
}

TEST_F(EventListTest, AnObjectThatIsNotAnEventIsRefused)
{
    // The plain object is a complete block and the end block follows it, so the refusal comes from
    // its kind, not from broken bytes.
    const std::string bytes = Int32s({23, 1, 12, 1, 5, 9, TestPlainObject::Id, 1, 3, 2, 1});
    EXPECT_THAT(KivErrorText([&] { ReadOne(bytes); }), ::testing::HasSubstr("record.krf"));
}

TEST_F(EventListTest, ItsBoxIsTheUnionOfItsEventsBoxes)
{
    EventList list;
    EXPECT_TRUE(list.GetBBox().empty);
    auto a = At(12, 1);
    a->box = BBox(Vertex3(0, 0, 0), Vertex3(1, 1, 1));
    auto b = At(12, 2);
    b->box = BBox(Vertex3(-2, 3, 0), Vertex3(-1, 4, 0.5f));
    list.Append(std::move(a));
    // Given no box, this event must leave the union as the other two make it.
    list.Append(At(12, 3));
    list.Append(std::move(b));
    const BBox box = list.GetBBox();
    EXPECT_FALSE(box.empty);
    EXPECT_EQ(box.min, Vertex3(-2, 0, 0));
    EXPECT_EQ(box.max, Vertex3(1, 4, 1));
}

TEST_F(EventListTest, DumpsItsTitleThenEachEvent)
{
    EventList list;
    list.Append(At(12, 5));
    list.Append(At(18, 6));
    std::ostringstream out;
    list.Dump(out);
    EXPECT_EQ(out.str(), "Event List:\nTest 12 at 5\nTest 18 at 6\n");
}

TEST_F(EventListTest, ScheduleReplaysTheInputKindsFromNowKeepingTheirSpacing)
{
    TestAppContext app;
    int deletions = 0;
    auto list = std::make_unique<EventList>();
    list->Append(At(18, 900, 0, &deletions));
    list->Append(At(16, 1000, 1, &deletions));
    list->Append(At(14, 1010, 0, &deletions));
    list->Append(At(12, 1040, 2, &deletions));
    list->Append(At(17, 1050, 0, &deletions));
    list->Append(At(13, 1100, 3, &deletions));
    list->Append(At(15, 1100, 4, &deletions));
    list->Append(At(11, 1200, 5, &deletions));
    // Times are counted from the first event that is posted, 16 at 1000, not from the skipped 18
    // at 900. So 1040 becomes 5000 + 40 = 5040, and 1200 becomes 5200. The two at 1100 keep their
    // order in the list.
    list->Schedule(app.GameTimeQueue(), 5000);

    EXPECT_EQ(app.GameTimeQueue().Size(), 5u);
    std::vector<std::pair<std::int32_t, std::int32_t>> posted;
    while (auto event = app.GameTimeQueue().PopDue(std::numeric_limits<std::int32_t>::max())) {
        EXPECT_EQ(event->owner, &app);
        posted.emplace_back(event->time, static_cast<const TestEvent&>(*event).value);
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {5000, 1}, {5040, 2}, {5100, 3}, {5100, 4}, {5200, 5}};
    EXPECT_EQ(posted, expected);

    // The skipped kinds stay with the list and go with it.
    ASSERT_EQ(list->Events().size(), 3u);
    EXPECT_EQ(list->Events()[0]->TypeId(), 18);
    // The five posted events were destroyed as the loop above let go of them.
    EXPECT_EQ(deletions, 5);
    list.reset();
    EXPECT_EQ(deletions, 8);
}

TEST_F(EventListTest, ScheduleWrapsExtremeTimesLikeTheClock)
{
    EventQueue queue;
    EventList list;
    list.Append(At(12, std::numeric_limits<std::int32_t>::min()));
    list.Append(At(12, std::numeric_limits<std::int32_t>::max()));
    // The first time, the lowest int32, maps to 5000. The second lies 2^32 - 1 later, which wraps
    // to -1 and gives 4999, so the queue hands it out first although it was appended last.
    list.Schedule(queue, 5000);
    auto first = queue.PopDue(std::numeric_limits<std::int32_t>::max());
    auto second = queue.PopDue(std::numeric_limits<std::int32_t>::max());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->time, 4999);
    EXPECT_EQ(second->time, 5000);
}
