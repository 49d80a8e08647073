// The event recording over the headless world fixture: "record.krf" byte for byte, which kinds
// are kept, playback's timing and its failures, the player's snapshot and the control events.
#include "tests/support/ByteBuilder.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/PlayerId.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "app/Application.h"
#include "app/EventRecorder.h"
#include "app/PlayerSnapshotEvent.h"
#include "app/RecordControlEvent.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "objects/InputSampleEvent.h"
#include "objects/MoveInputEvent.h"
#include "objects/PitchRateEvent.h"
#include "objects/RemoveObjectEvent.h"
#include "objects/SetHeadingEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/SpeakEvent.h"
#include "objects/TroopMoveInputEvent.h"
#include "objects/YawRateEvent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The snapshot block of a mover as spelled field by field: header, time, id, reserved word, box,
// flags and padding, then the mover's record after its size word.
std::string SnapshotBlock(std::int32_t time, const Mover& m, std::int32_t linkedId)
{
    // The fields add up to 168 bytes: 20 for the five leading words, 24 for the box corners, 4 for
    // flags and padding, 12 for room, linked id and start time, 8 for the two rates, 48 for the
    // transform, 48 for four vectors and 4 for the wake time. Tests that patch single bytes count
    // their offsets from this layout, so a field added or moved here shifts them.
    return Bytes()
        .I(16)
        .I(1)
        .I(time)
        .I(-1)
        .I(0)
        .V3(m.box.min.x, m.box.min.y, m.box.min.z)
        .V3(m.box.max.x, m.box.max.y, m.box.max.z)
        .Raw(std::string{static_cast<char>(m.box.empty ? 1 : 0), static_cast<char>(m.box.full ? 1 : 0), 0, 0})
        .I(m.room)
        .I(linkedId)
        .I(m.startTime)
        .F(m.yawRate)
        .F(m.pitchRate)
        .M34(m.transform)
        .V3(m.acceleration.x, m.acceleration.y, m.acceleration.z)
        .V3(m.velocity.x, m.velocity.y, m.velocity.z)
        .V3(m.input.x, m.input.y, m.input.z)
        .V3(m.groundNormal.x, m.groundNormal.y, m.groundNormal.z)
        .I(m.wakeTime)
        .str();
}

// Each test gets its own working directory, world, registry and recorder. Events go through Run()
// to be recorded, and the outcome is read from the file, from the recorder's current list or from
// the world's event queue.
class Recording : public ::testing::Test {
protected:
    // The recorder member already exists when this body runs. Filling the registry now still works
    // because the recorder consults it at each question instead of keeping a copy of its contents.
    Recording() { Application::RegisterBlockTypes(registry); }

    Troop& MakePlayer(std::int32_t room = WorldFixture::FlatRoom, const Vertex3& at = {3, 4, 0})
    {
        // The troop is linked to itself so that a snapshot of its mover carries a real linked id,
        // the player's own, and not the -1 written for a null link.
        Troop& player = fixture.AddTroop(room, at);
        player.mover.linkedObject = &player;
        fixture.world.TakeOverPlayer(player);
        return player;
    }
    // As the runner does: executed at the time, then handed to the recording.
    void Run(std::unique_ptr<Event> event, std::int32_t time)
    {
        // The time has to be set before Execute(), since an event may use it: a snapshot event
        // stores it as the mover's start time. Record() comes last because it takes ownership, and
        // frees the event if its kind is not kept.
        event->time = time;
        event->Execute();
        recorder.Record(std::move(event));
    }
    std::string File() const { return ReadWholeFile(cwd.Dir().Path() / EventRecorder::FileName); }
    // The recording file's events, read back through the game's registry.
    std::unique_ptr<EventList> ReadBack()
    {
        const std::string bytes = File();
        MemoryInputStream stream(bytes.data(), bytes.size(), EventRecorder::FileName);
        BlockReader reader(stream, registry);
        auto object = reader.ReadObject();
        // The recording must be one single block, so reading one object has to consume the file to
        // its last byte.
        EXPECT_EQ(stream.Tell(), static_cast<std::int32_t>(bytes.size()));
        return std::unique_ptr<EventList>(dynamic_cast<EventList*>(object.release()));
    }
    // Every posted event that falls due, with its time.
    std::vector<std::pair<std::int32_t, std::int32_t>> Posted()
    {
        // The limit is the largest 32-bit time, so everything queued counts as due. Popping
        // empties the queue, and a second call reports only what was posted in between.
        std::vector<std::pair<std::int32_t, std::int32_t>> posted;
        while (auto event = fixture.world.app.gameTime.PopDue(2147483647))
            posted.emplace_back(event->time, event->TypeId());
        return posted;
    }

    // Members are destroyed in reverse order, so the recorder goes before the world and registry
    // it refers to, and the working directory goes last.
    WorkingDirectory cwd;
    WorldFixture fixture;
    TypeRegistry registry;
    EventRecorder recorder{fixture.world, registry};
};

// A kind the registry may or may not read.
class KindEvent final : public Event {
public:
    explicit KindEvent(std::int32_t id) : id_(id) { }
    std::int32_t TypeId() const override { return id_; }

private:
    std::int32_t id_;
};

} // namespace

TEST_F(Recording, TheFileIsTheSnapshotTheRecordedInputsAndTheEndMarkerInOneList)
{
    const Troop& player = MakePlayer();
    // The mover is copied before Start() because the inputs run below change the live one, while
    // the file must hold the state at the start.
    const Mover before = player.mover;
    recorder.Start(10000);
    Run(std::make_unique<YawRateEvent>(fixture.world, PlayerId, 0.001f), 10200);
    // A plain event is executed like the others but is not a recorded kind, so the expected bytes
    // have nothing at 10300.
    Run(std::make_unique<Event>(), 10300);
    Run(std::make_unique<MoveInputEvent>(fixture.world, PlayerId, Vertex3{0.5f, 0, 0}), 10450);
    recorder.Stop(10600);
    EXPECT_EQ(recorder.Recording(), nullptr);

    const std::string snapshot = SnapshotBlock(10000, before, player.objectId);
    EXPECT_EQ(snapshot.size(), 168u);
    // The list's two header words come first, then the blocks in the order they were run, then the
    // end block. The last event before it is the marker that Stop() adds: a control event at 10600
    // with mode 5, a mode that does nothing when executed.
    const std::string expected = Bytes()
                                     .I(23)
                                     .I(1)
                                     .Raw(snapshot)
                                     .I(13)
                                     .I(1)
                                     .I(10200)
                                     .I(-1)
                                     .F(0.001f)
                                     .I(12)
                                     .I(1)
                                     .I(10450)
                                     .I(-1)
                                     .V3(0.5f, 0, 0)
                                     .I(18)
                                     .I(1)
                                     .I(10600)
                                     .I(5)
                                     .End()
                                     .str();
    EXPECT_EQ(File(), expected);
}

TEST_F(Recording, StartingTwiceSavesTheFirstAndStoppingWithoutOneWritesNothing)
{
    recorder.Stop(500);
    EXPECT_FALSE(fs::exists(EventRecorder::FileName));

    const Troop& player = MakePlayer();
    const Mover first = player.mover;
    recorder.Start(1000);
    Run(std::make_unique<PitchRateEvent>(fixture.world, PlayerId, 0.002f), 1100);
    recorder.Start(2000);
    // Starting again saves the first recording without the control event that Stop() would append,
    // so the end block follows the pitch input directly.
    EXPECT_EQ(File(),
              Bytes()
                  .I(23)
                  .I(1)
                  .Raw(SnapshotBlock(1000, first, player.objectId))
                  .I(15)
                  .I(1)
                  .I(1100)
                  .I(-1)
                  .F(0.002f)
                  .End()
                  .str());
    ASSERT_NE(recorder.Recording(), nullptr);
    // The new recording begins with its own snapshot and takes over nothing from the first.
    ASSERT_EQ(recorder.Recording()->Events().size(), 1u);
    EXPECT_EQ(recorder.Recording()->Events()[0]->time, 2000);
}

TEST_F(Recording, WithoutAPlayerNothingStarts)
{
    recorder.Start(1000);
    EXPECT_EQ(recorder.Recording(), nullptr);
    recorder.Stop(2000);
    EXPECT_FALSE(fs::exists(EventRecorder::FileName));

    // A recording already running goes on.
    Troop& player = MakePlayer();
    recorder.Start(3000);
    fixture.world.playerObject = nullptr;
    // Without a player this start is ignored as a whole: it neither saves the running recording
    // nor replaces it, so the first event keeps time 3000.
    recorder.Start(4000);
    ASSERT_NE(recorder.Recording(), nullptr);
    EXPECT_EQ(recorder.Recording()->Events()[0]->time, 3000);
    EXPECT_FALSE(fs::exists(EventRecorder::FileName));
    fixture.world.playerObject = &player;
}

TEST_F(Recording, EachKindIsKeptOrFreedAndTheFileReadsBack)
{
    Troop& player = MakePlayer();
    GameWorld& world = fixture.world;
    struct Case {
        std::unique_ptr<Event> event;
        bool kept;
    };
    // The cases are pushed one at a time because they own their events through unique_ptr, and a
    // braced vector initializer would have to copy them.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<InputSampleEvent>(world, PlayerId, Vertex3{1, 2, 3}), true});
    cases.push_back({std::make_unique<MoveInputEvent>(world, PlayerId, Vertex3{0.1f, 0, 0}), true});
    cases.push_back({std::make_unique<YawRateEvent>(world, PlayerId, 0.5f), true});
    cases.push_back({std::make_unique<PitchRateEvent>(world, PlayerId, -0.5f), true});
    cases.push_back({std::make_unique<PlayerSnapshotEvent>(world, player.mover), true});
    // Mode 2 does nothing when executed, so this control event can be run and kept without
    // starting or stopping the recorder under test.
    cases.push_back({std::make_unique<RecordControlEvent>(2, &recorder), true});
    cases.push_back({std::make_unique<SpeakEvent>(world, "Move out"), true});
    cases.push_back({std::make_unique<TroopMoveInputEvent>(world, player.objectId, Vertex3{0, 0.1f, 0}), true});
    cases.push_back({std::make_unique<Event>(), false});
    cases.push_back({std::make_unique<SetVelocityEvent>(world, player.objectId, Vertex3{0, 0, 1}), false});
    cases.push_back({std::make_unique<SetHeadingEvent>(world, player.objectId, 1.0f), false});
    cases.push_back({std::make_unique<RemoveObjectEvent>(world, 999), false});
    // A list is readable through the registry, as ReadBack() shows, and is still not kept: having
    // a reader is not enough.
    cases.push_back({std::make_unique<EventList>(), false});
    cases.push_back({std::make_unique<KindEvent>(37), false});

    recorder.Start(1000);
    std::vector<std::int32_t> expected{BlockType::PlayerSnapshotEvent};
    std::int32_t time = 1000;
    for (Case& c : cases) {
        // The id is taken first because Run() moves the event away and may free it.
        const std::int32_t id = c.event->TypeId();
        SCOPED_TRACE(id);
        EXPECT_EQ(recorder.Recorded(id), c.kept);
        if (c.kept)
            expected.push_back(id);
        // Times rise by 10 from 1010 to 1140 for the fourteen cases, and the stop follows at 1150.
        // The list read back then has ten entries: the snapshot, the eight kept events and the end
        // marker.
        Run(std::move(c.event), time += 10);
    }
    recorder.Stop(time + 10);
    expected.push_back(BlockType::RecordControlEvent);

    const auto list = ReadBack();
    ASSERT_NE(list, nullptr);
    std::vector<std::int32_t> read;
    for (const auto& event : list->Events())
        read.push_back(event->TypeId());
    EXPECT_EQ(read, expected);
}

TEST(RecordingKinds, OnlyTheTablesKindsAndOnlyThoseTheRegistryReads)
{
    WorldFixture fixture;
    TypeRegistry registry;
    const EventRecorder recorder(fixture.world, registry);
    // With an empty registry even the kinds in the table are refused, since a file holding them
    // could not be read back.
    for (const std::int32_t id : EventRecorder::RecordedKinds)
        EXPECT_FALSE(recorder.Recorded(id)) << id;
    // The check goes by id alone, so the factory's own event type does not matter. Kind 34 now
    // passes both conditions, while 32 has a reader but is not in the table.
    registry.Register(34, std::make_unique<BlockFactoryFor<YawRateEvent>>());
    registry.Register(32, std::make_unique<BlockFactoryFor<SetVelocityEvent>>());
    EXPECT_TRUE(recorder.Recorded(34));
    EXPECT_FALSE(recorder.Recorded(32));
    EXPECT_FALSE(recorder.Recorded(41));
}

TEST_F(Recording, PlayingPostsTheReplayedEventsFromTheTimePlayedWithTheirSpacing)
{
    MakePlayer();
    recorder.Start(10000);
    Run(std::make_unique<YawRateEvent>(fixture.world, PlayerId, 0.001f), 10200);
    Run(std::make_unique<SpeakEvent>(fixture.world, "Hello"), 10300);
    Run(std::make_unique<MoveInputEvent>(fixture.world, PlayerId, Vertex3{0.5f, 0, 0}), 10450);
    recorder.Stop(10600);
    // The wakes the inputs asked for.
    fixture.world.app.gameTime.Flush();

    recorder.Play(50000);
    using Due = std::pair<std::int32_t, std::int32_t>;
    // Playback shifts times so that the first event lands on the time played: 10000 becomes 50000,
    // a shift of 40000, and 10450 becomes 50450. The speech at 10300 and the end marker at 10600
    // are in the file but are not posted.
    EXPECT_EQ(Posted(), (std::vector<Due>{{50000, 16}, {50200, 13}, {50450, 12}}));
    EXPECT_EQ(recorder.Recording(), nullptr);
}

TEST_F(Recording, PlayingWithoutAListPostsNothing)
{
    EXPECT_EQ(KivErrorText([&] { recorder.Play(100); }), "Can't open file for input: record.krf");

    struct Case {
        const char* what;
        std::string bytes;
        bool error;
    };
    // A file whose first block is something other than a list is passed over quietly, while a list
    // that cannot be read to its end throws.
    const Case cases[] = {
        // Its one event is freed with it.
        {"an input event first", Bytes().I(12).I(1).I(5).I(-1).V3(1, 0, 0).str(), false},
        {"an end block first", Bytes().End().str(), false},
        {"a list with a kind that has no reader",
         Bytes().I(23).I(1).I(12).I(1).I(5).I(-1).V3(1, 0, 0).I(4242).I(1).str(), true},
        {"a list cut short", Bytes().I(23).I(1).I(13).I(1).I(5).I(-1).str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cwd.Dir().Write(EventRecorder::FileName, c.bytes);
        if (c.error)
            EXPECT_THROW(recorder.Play(100), KivError);
        else
            recorder.Play(100);
        // Nothing may be posted from a broken list either, not even the complete input event that
        // precedes the unknown kind 4242.
        EXPECT_TRUE(Posted().empty());
    }
}

TEST_F(Recording, AFailedSaveIsAnErrorAndEndsTheRecording)
{
    MakePlayer();
    // A directory already bearing the recording's name makes opening it for output fail.
    fs::create_directory(EventRecorder::FileName);
    recorder.Start(1000);
    EXPECT_EQ(KivErrorText([&] { recorder.Stop(2000); }), "Can't open file for output: record.krf");
    // The recording is dropped although saving failed, so it cannot be saved by a second Stop().
    EXPECT_EQ(recorder.Recording(), nullptr);
    EXPECT_TRUE(fs::is_directory(EventRecorder::FileName));
    EXPECT_EQ(fs::directory_iterator(cwd.Dir().Path())->path().filename(), EventRecorder::FileName);
}

TEST_F(Recording, TheSnapshotPutsThePlayerBackAndIntoTheRoomItNames)
{
    Troop& player = MakePlayer(WorldFixture::PortalRoomA, {2, 0, 0});
    Mover there = player.mover;
    there.room = WorldFixture::PortalRoomB;
    there.SetTranslation({0, -5, 0});
    there.Turn(1.0f);
    PlayerSnapshotEvent snapshot(fixture.world, there);
    snapshot.time = 777;
    snapshot.Execute();
    EXPECT_EQ(player.mover.room, WorldFixture::PortalRoomB);
    EXPECT_EQ(player.mover.transform, there.transform);
    EXPECT_EQ(player.mover.startTime, 777);
    // The rooms' object lists must change together with the mover's room number, or the player
    // would be listed in a room it has left.
    EXPECT_TRUE(fixture.RoomAt(WorldFixture::PortalRoomB).HasObject(&player));
    EXPECT_FALSE(fixture.RoomAt(WorldFixture::PortalRoomA).HasObject(&player));

    // A room the level does not have leaves the player where it is.
    there.room = 99;
    there.SetTranslation({1, 1, 0});
    PlayerSnapshotEvent nowhere(fixture.world, there);
    nowhere.time = 900;
    nowhere.Execute();
    // Only the room is refused. The rest of the mover is still applied, so the player stays in its
    // present room but takes the snapshot's translation.
    EXPECT_EQ(player.mover.room, WorldFixture::PortalRoomB);
    EXPECT_EQ(player.mover.Translation(), (Vertex3{1, 1, 0}));
}

TEST_F(Recording, ASnapshotReadsItsMoverAndDropsTheReservedPaddingAndLinkedWords)
{
    const Troop& player = MakePlayer();
    const std::string written = SnapshotBlock(40, player.mover, player.objectId);
    // The event written here has no time of its own set, so the four bytes at offset 8, after the
    // id and the second word, are replaced with 40 before comparing.
    ASSERT_EQ(written,
              WrittenBytes(PlayerSnapshotEvent(fixture.world, player.mover)).replace(8, 4, Bytes().I(40).str()));
    std::string foreign = written;
    // Offset 16 follows four words of four bytes each. Offset 46 lies past the box, which starts
    // at 20, takes 24 bytes of corners and then two flag bytes at 44 and 45.
    foreign[16] = 77; // reserved
    foreign[46] = '\xff'; // padding
    MemoryInputStream stream(foreign.data(), foreign.size(), "record.krf");
    BlockReader reader(stream, registry);
    auto read = reader.ReadObject();
    auto* snapshot = dynamic_cast<PlayerSnapshotEvent*>(read.get());
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(stream.Tell(), 168);
    EXPECT_EQ(snapshot->time, 40);
    EXPECT_EQ(snapshot->ObjectId(), -1);
    EXPECT_EQ(snapshot->Snapshot().transform, player.mover.transform);
    EXPECT_EQ(snapshot->Snapshot().linkedObject, nullptr);
    // Writing the event again gives zeros for the reserved word and the padding, and -1 for the
    // link, because the pointer stayed null on reading.
    EXPECT_EQ(WrittenBytes(*snapshot), SnapshotBlock(40, player.mover, -1));
}

TEST_F(Recording, ControlEventsTakeTheGameTimeOfTheirStampAndOtherModesDoNothing)
{
    MakePlayer();
    // The world's clock and the event's own time differ on purpose: the snapshot must get 4321,
    // not 12.
    fixture.world.gameTime = 4321;
    RecordControlEvent start(RecordControlEvent::Start, &recorder);
    start.time = 12;
    start.Execute();
    ASSERT_NE(recorder.Recording(), nullptr);
    EXPECT_EQ(recorder.Recording()->Events()[0]->time, 4321);

    for (const std::int32_t mode : {0, 2, 5, 6}) {
        RecordControlEvent other(mode, &recorder);
        other.Execute();
    }
    // These events were executed directly, without Run(), so the list still holds just the
    // snapshot.
    EXPECT_EQ(recorder.Recording()->Events().size(), 1u);
    EXPECT_FALSE(fs::exists(EventRecorder::FileName));
    // The block is four words: id, 1, the unset time 0 and the mode, which is 4 for Play. The
    // recorder an event acts on is not written.
    EXPECT_EQ(WrittenBytes(RecordControlEvent(RecordControlEvent::Play)), Bytes().I(18).I(1).I(0).I(4).str());

    RecordControlEvent stop(RecordControlEvent::Stop, &recorder);
    stop.Execute();
    EXPECT_EQ(recorder.Recording(), nullptr);
    EXPECT_TRUE(fs::exists(EventRecorder::FileName));
}
