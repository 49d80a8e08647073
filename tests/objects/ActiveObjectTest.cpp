/*
 * Runs a crate object through saving and loading, construction, collision queries, drawing,
 * lighting, pooling and sight. Placed and PlacedMoverRecord give one moving placement as an object
 * and as bytes, and Crate and CrateRecord do the same for the object around it, so both sides of a
 * pair must change together. ReadWithDescriptions hands the reader the fixture's descriptions as
 * loader context, which is what turns the name in a record into a description. The last tests put
 * objects into a fake game world and linked rooms, where ids and rooms decide what is found or
 * seen.
 */
#include "ObjectTestSupport.h"
#include "tests/support/FakeGameWorld.h"
#include "tests/support/RecordingRenderer.h"

#include "core/BlockTypes.h"
#include "core/MemoryInputStream.h"
#include "core/ObjectPool.h"
#include "objects/ActiveObject.h"
#include "world/ColorBufferSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The velocity is per millisecond and counts from startTime: at 1100 the mover has gone 0.01 * 100
// = 1 along x and stands at (2, 2, 3). The box and segment tests rest on that.
Mover Placed()
{
    Mover m;
    m.room = 1;
    m.startTime = 1000;
    m.transform.SetTranslationColumn({1, 2, 3});
    m.velocity = {0.01f, 0, 0};
    return m;
}

std::string PlacedMoverRecord()
{
    Matrix34 t;
    t.SetTranslationColumn({1, 2, 3});
    // The first number is the block's type and the third the size of its body: five numbers of 4
    // bytes, a 48-byte matrix, four vectors of 12 and a last number make 20 + 48 + 48 + 4 = 120.
    // With its 12-byte header the record is 132 bytes long.
    return Bytes()
        .I(71)
        .I(16)
        .I(120)
        .I(1)
        .I(-1)
        .I(1000)
        .F(0)
        .F(0)
        .M34(t)
        .V3(0, 0, 0)
        .V3(0.01f, 0, 0)
        .V3(0, 0, 0)
        .V3(0, 0, 0)
        .I(0)
        .str();
}

// An object of "Crate.kof" (target id 12, disabled) as the tests write it.
std::string CrateRecord(const std::string& moverRecord = PlacedMoverRecord())
{
    // The body is 185 bytes: six numbers (24), the name (9), the nested mover record (132), two
    // times (8) and the contact normal (12). The name is stored as its length, 9, and then its
    // characters with no terminator, so another name changes both sizes.
    return Bytes()
        .I(29)
        .I(16)
        .I(185)
        .I(12)
        .I(33)
        .I(5)
        .I(1)
        .I(2)
        .I(9)
        .Raw("Crate.kof")
        .Raw(moverRecord)
        .I(500)
        .I(450)
        .V3(0, 0, 1)
        .str();
}

class ActiveObjectTest : public ObjectBlockTest {
protected:
    ActiveObjectTest()
    {
        crate.width = 2;
        crate.height = 6;
        // Filed under the name that the record carries, so that a reader given these descriptions
        // finds this crate.
        descriptions.descriptions["Crate.kof"] = &crate;
    }

    std::unique_ptr<ActiveObject> Crate()
    {
        auto object = std::make_unique<ActiveObject>(&crate, Placed());
        object->objectId = 33;
        // The description has already set the disabled bit, 1, so adding 4 gives the 5 that
        // CrateRecord holds.
        object->flags |= 4;
        object->objectCollisionMode = ActiveObject::Cylinder;
        object->projectileCollisionMode = ActiveObject::ModelGeometry;
        object->contactTime = 500;
        object->lastContactDamageTime = 450;
        return object;
    }

    // The one object of the bytes, read with the descriptions as the loader context.
    std::unique_ptr<ActiveObject> ReadWithDescriptions(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "save.sav");
        BlockReader reader(stream, registry, &descriptions);
        auto object = reader.ReadObject();
        // The reader must stop exactly at the end; a field too few or too many shows here even if
        // the object looks right.
        EXPECT_EQ(stream.Tell(), static_cast<std::int32_t>(bytes.size()));
        // An object of another class becomes null, which the callers' ASSERT_TRUE then reports.
        return std::unique_ptr<ActiveObject>(dynamic_cast<ActiveObject*>(object.release()));
    }

    TestDesc crate{"Crate.kof", "[Info]\nTargetID=12\nDisable=1\n"};
    TestDescriptions descriptions;
};

} // namespace

TEST_F(ActiveObjectTest, WritesAndReadsItsRecordByteForByte)
{
    const auto object = Crate();
    const std::string record = CrateRecord();
    // 12 bytes of header and 185 of body; goSize counts the body only.
    ASSERT_EQ(record.size(), 197u);
    EXPECT_EQ(object->goSize(), 185);
    EXPECT_EQ(WrittenBytes(*object), record);

    const auto read = ReadWithDescriptions(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(descriptions.asked, std::vector<std::string>{"Crate.kof"});
    EXPECT_EQ(read->Description(), &crate);
    EXPECT_EQ(read->objectId, 33);
    EXPECT_EQ(read->mover.linkedObject, nullptr);
    // Writing the object just read compares all fields at once, including those with no check of
    // their own here.
    EXPECT_EQ(WrittenBytes(*read), record);
}

// A description-less object still writes the name it was read with.
TEST_F(ActiveObjectTest, ReadWithoutALoaderItHasNoDescription)
{
    // No description is supplied, so what depends on it falls back: a fixed mass of 1e8, an empty
    // box, no hits and a Draw that does nothing. The values from the record stay, which is why it
    // can be written again unchanged.
    auto read = ReadAs<ActiveObject>(CrateRecord());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Description(), nullptr);
    EXPECT_EQ(read->DescriptionName(), "Crate.kof");
    EXPECT_EQ(read->GetMass(), 1e8f);
    EXPECT_TRUE(read->GetBoxAt(1000).empty);
    EXPECT_FALSE(read->SegmentHitInFrame(1000, {1, 2, -10}, {1, 2, 10}));
    RecordingRenderer renderer(world.app);
    read->Draw(renderer, nullptr);
    EXPECT_TRUE(crate.draws.empty());
    EXPECT_EQ(WrittenBytes(*read), CrateRecord());
}

TEST_F(ActiveObjectTest, BadLengthsAndBlocksAreRefused)
{
    // Everything up to the name length, so each case below can choose its own length and what
    // follows it.
    const std::string head = Bytes().I(29).I(16).I(185).I(12).I(33).I(5).I(1).I(2).str();
    EXPECT_EQ(ErrorOf(Bytes().Raw(head).I(-1).str()),
              "room.kiv: object file name length -1 does not fit in the 0 bytes left");
    EXPECT_EQ(ErrorOf(Bytes().Raw(head).I(1000).Raw("Crate.kof").str()),
              "room.kiv: object file name length 1000 does not fit in the 9 bytes left");
    // A long name is read whole.
    const std::string longName(300, 'n');
    // The header still says 185 although this body is 24 + 300 + 132 + 8 + 12 = 476 bytes long.
    // The name length is judged by the bytes left in the stream, not by the size in the header.
    EXPECT_EQ(ErrorOf(Bytes().Raw(head).I(300).Raw(longName).Raw(PlacedMoverRecord()).I(0).I(0).V3(0, 0, 1).str()),
              NothingThrown);
    std::string notAMover = PlacedMoverRecord();
    // The low byte of the type comes first, so changing one byte turns block 71 into 70 and leaves
    // the rest of the mover intact.
    notAMover[0] = 70;
    EXPECT_EQ(ErrorOf(CrateRecord(notAMover)), "room.kiv: block 70 where an object's mover belongs");
    const std::string record = CrateRecord();
    // Cuts off the last float of the contact normal, so the failure comes at the very end of an
    // otherwise good record.
    EXPECT_THAT(ErrorOf(record.substr(0, record.size() - 4)), ::testing::HasSubstr("unexpected end of data"));
}

TEST_F(ActiveObjectTest, MadeFromADescriptionAndAStartMover)
{
    const ActiveObject plain;
    EXPECT_EQ(plain.Description(), nullptr);
    EXPECT_EQ(plain.objectId, -1);
    EXPECT_EQ(plain.contactNormal, Vertex3(0, 0, 0));
    EXPECT_TRUE(plain.GetBBox().empty);
    EXPECT_EQ(plain.TypeId(), 29);
    EXPECT_EQ(plain.Category(), 3);

    Mover start = Placed();
    // Neither value is part of Placed, so finding both in the object shows that the whole start
    // mover is taken over, not just its placement.
    start.yawRate = 0.5f;
    start.wakeTime = 77;
    const ActiveObject object(&crate, start);
    EXPECT_EQ(object.targetId, 12);
    EXPECT_EQ(object.objectId, -1);
    EXPECT_TRUE(object.IsDisabled());
    // With a description the normal starts pointing up, while the plain object above starts with
    // zeros.
    EXPECT_EQ(object.contactNormal, Vertex3(0, 0, 1));
    EXPECT_EQ(object.mover.yawRate, 0.5f);
    EXPECT_EQ(object.mover.wakeTime, 77);
    EXPECT_EQ(object.RoomIndex(), 1);
    EXPECT_TRUE(object.Lights().empty());
}

TEST_F(ActiveObjectTest, DisablingTouchesOnlyItsBit)
{
    auto object = Crate();
    // The flags go from 5 to 4 and back to 5: only bit 1 changes, and the 4 set by Crate must
    // survive both calls.
    object->SetDisabled(false);
    EXPECT_EQ(object->flags, 4);
    EXPECT_FALSE(object->IsDisabled());
    object->SetDisabled(true);
    EXPECT_EQ(object->flags, 5);
}

TEST_F(ActiveObjectTest, BoxAndSegmentsAtATime)
{
    const auto object = Crate();
    // At 1100 the crate stands at (2, 2, 3). The width of 2 reaches 1 to each side, and the height
    // of 6 goes up from the position, not around it, so z runs from 3 to 9.
    const BBox box = object->GetBoxAt(1100);
    EXPECT_EQ(box.min, Vertex3(1, 1, 3));
    EXPECT_EQ(box.max, Vertex3(3, 3, 9));

    const auto hit = object->SegmentHitBox(1100, {-5, 2, 5}, {5, 2, 5});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->point, Vertex3(1, 2, 5));
    EXPECT_EQ(hit->normal, Vertex3(-1, 0, 0));
    // At z 10 the segment passes over the top of the box at 9.
    EXPECT_FALSE(object->SegmentHitBox(1100, {-5, 2, 10}, {5, 2, 10}));

    // The same segment given in a frame moved by (100, 0, 0): the hit comes back in that frame.
    Matrix34 frame;
    frame.SetTranslationColumn({100, 0, 0});
    // Taking the frame off turns x 95..105 into -5..5, the segment tested above; its hit at x 1
    // comes back as 101.
    const auto framed = object->SegmentHitFramed(1100, {95, 2, 5}, {105, 2, 5}, frame);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->point, Vertex3(101, 2, 5));

    EXPECT_EQ(object->GetStanceOffset(), Vertex3(0, 0, 5.2f));
    const Ray eye = object->EyeRay(1000);
    // At the start time the object is still at z 3, and the stance offset of 5.2 lifts the eye to
    // 8.2.
    EXPECT_EQ(eye.origin, Vertex3(1, 2, 8.2f));
    EXPECT_EQ(eye.direction, Vertex3(1, 0, 0));
    EXPECT_EQ(object->KeyValue(), 12);
    EXPECT_EQ(object->TroopKeyValue(), 12);
}

TEST_F(ActiveObjectTest, DrawsThroughItsDescriptionAtTheFrameTime)
{
    const auto object = Crate();
    RecordingRenderer renderer(world.app);
    // Draw is given no time of its own and takes the renderer's; at 1020 the crate has moved 0.2
    // along x, so a placement taken at the start time would not match.
    renderer.frameTime = 1020;
    object->Draw(renderer, nullptr);
    ASSERT_EQ(crate.draws.size(), 1u);
    EXPECT_EQ(crate.draws[0].timeMs, 1020);
    EXPECT_EQ(crate.draws[0].placement, object->mover.TransformAt(1020));
}

TEST_F(ActiveObjectTest, SnapshotOfAPlainObject)
{
    const auto object = Crate();
    const ObjInfoPtr info = object->MakeObjInfo(1100);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetType(), 29);
    EXPECT_EQ(info->time, 1100);
    EXPECT_EQ(info->width, 2.0f);
    EXPECT_EQ(info->height, 6.0f);
    EXPECT_EQ(info->typeId, 29);
    EXPECT_EQ(info->targetId, 12);
    EXPECT_EQ(info->mover.PositionAt(1100), object->GetPosition(1100));
}

// One set per model room, and every set made is freed, whatever the description says later.
TEST_F(ActiveObjectTest, LightingSetsFollowTheModelRooms)
{
    crate.frameCounts = {3, 5};
    auto object = Crate();
    object->CreateLights();
    ASSERT_EQ(object->Lights().size(), 2u);
    EXPECT_EQ(object->Lights()[0]->Count(), 3);
    EXPECT_EQ(object->Lights()[1]->Count(), 5);
    // The description now tells of five rooms while the object owns two sets. A destructor that
    // asked it again would run past the sets that were made.
    crate.frameCounts = {1, 1, 1, 1, 1};
    object.reset();
    crate.frameCounts = {};
}

TEST_F(ActiveObjectTest, ObjectsLiveInTheirPool)
{
    EXPECT_EQ(ActiveObjectPool::Instance().MaxClassSize(), ActiveObjectPoolMaxBlock);
    auto object = Crate();
    // Kept only as an address to ask the pool about; after the reset it must not be dereferenced.
    const void* block = object.get();
    EXPECT_TRUE(ObjectPool::IsLive(block));
    object.reset();
    EXPECT_FALSE(ObjectPool::IsLive(block));
}

// Deferred work holds an id: once the object is gone the id finds nothing, even when another
// object now lives in the same pool block.
TEST_F(ActiveObjectTest, ARemovedObjectsIdFindsNothingEvenInAReusedBlock)
{
    FakeGameWorld game;
    ActiveObject& first = game.Insert(Crate());
    // Read after Insert, which gives out ids of its own: both crates come in as 33, yet their ids
    // differ below.
    const std::int32_t firstId = first.objectId;
    const void* block = &first;
    EXPECT_EQ(game.FindObject(firstId), &first);

    game.Remove(firstId);
    ActiveObject& second = game.Insert(Crate());
    // Without this the test would prove nothing, since the stale id is only tempting when the
    // second object really took over the first one's block.
    ASSERT_EQ(static_cast<const void*>(&second), block);
    EXPECT_NE(second.objectId, firstId);
    EXPECT_EQ(game.FindObject(firstId), nullptr);
    EXPECT_EQ(game.FindObject(second.objectId), &second);
}

TEST_F(ActiveObjectTest, WithoutAnAiAMessageSentIsDestroyed)
{
    // Counts its own destruction in a variable outside, since the message can no longer be looked
    // at once it is sent.
    class CountedInfo : public GameObjInfo {
    public:
        explicit CountedInfo(int& freed) : GameObjInfo(0, 0, 0, Mover(), 29, 0), freed_(freed) { }
        ~CountedInfo() override { ++freed_; }

    private:
        int& freed_;
    };
    int freed = 0;
    world.SendToAi(MakeAiMessage<CreateMessage>(10, -1, 4, std::make_unique<CountedInfo>(freed)));
    // Exactly 1: a message kept somewhere would leave 0.
    EXPECT_EQ(freed, 1);
}

class ActiveObjectSightTest : public LinkedRoomsTestOf<FakeGameWorld> {
protected:
    ActiveObjectSightTest()
    {
        Build();
        // Set only after Build, which has to have made the level before its address is taken.
        world.level = level.get();
        crate.height = 2;
    }

    TestDesc crate;
};

TEST_F(ActiveObjectSightTest, CanSeeAsksItsRoom)
{
    ActiveObject observer(&crate, Mover());
    observer.mover.room = 1;
    FakeObject clear(31, 1, {8, 0, 0});
    FakeObject behindPillar(31, 1, {8, 6.4f, 0});
    EXPECT_TRUE(observer.CanSee(world, 0, clear, 0));
    EXPECT_FALSE(observer.CanSee(world, 0, behindPillar, 0));

    // Only the observer's room changes, not its position or the target's, so the lost view comes
    // from asking the other room.
    observer.mover.room = 0;
    EXPECT_FALSE(observer.CanSee(world, 0, clear, 0));
}
