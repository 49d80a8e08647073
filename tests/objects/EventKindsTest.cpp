// The event kinds that act on objects and on the services: their blocks byte for byte, what each
// does to the object it names (and nothing once that object has gone), the wake-ups they schedule,
// an object's arrival with its flags, and what events freed without running give back.
#include "ObjectTestSupport.h"
#include "tests/support/FakeGameWorld.h"
#include "tests/support/FixtureWalker.h"

#include "aibridge/CAIMessage.h"
#include "core/EventQueue.h"
#include "core/ObjectPool.h"
#include "core/TextFormat.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/ConditionRestoreEvent.h"
#include "objects/FlushNavDeletionsEvent.h"
#include "objects/InputSampleEvent.h"
#include "objects/MoveInputEvent.h"
#include "objects/MoverWakeEvent.h"
#include "objects/PitchRateEvent.h"
#include "objects/PlaySoundEvent.h"
#include "objects/RemoveObjectEvent.h"
#include "objects/SetHeadingEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/SpeakEvent.h"
#include "objects/TimedCallbackEvent.h"
#include "objects/TroopMoveInputEvent.h"
#include "objects/YawRateEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The game world the events reach, writing down what they ask of it beyond the fake's map.
class EventWorld : public FakeGameWorld {
public:
    // Null until a test sets the field or TakeOverPlayer is called. Setting the field directly
    // leaves no entry in calls, which keeps the expected lists short.
    ActiveObject* PlayerObject() override { return playerObject; }
    void TakeOverPlayer(ActiveObject& object) override
    {
        calls.push_back(FormatText("player %d", object.objectId));
        playerObject = &object;
    }
    void ObjectAdded(std::int32_t objectId, std::int32_t timeMs) override
    {
        calls.push_back(FormatText("added %d at %d", objectId, timeMs));
    }
    // The sound is written down as an address and never read, so a test may pass the address of a
    // plain char.
    void PlaySound(Sound* sound, std::int32_t flags) override
    {
        calls.push_back(FormatText("play %p flags %d", static_cast<void*>(sound), flags));
    }
    void PlaySoundAt(Sound* sound, const Vertex3& point, std::int32_t flags, float range) override
    {
        calls.push_back(FormatText("play %p at %g %g %g flags %d range %g", static_cast<void*>(sound), point.x, point.y,
                                   point.z, flags, range));
    }
    // Listed together with the plays, so a test sees both that an event gave its sound back and
    // that it did so after playing.
    void ReleaseSound(Sound* sound) override { calls.push_back(FormatText("release %p", static_cast<void*>(sound))); }
    void Speak(const std::string& text) override { calls.push_back("speak " + text); }

    // Not owned; the world's map holds the object.
    ActiveObject* playerObject = nullptr;
    // Requests in the order they came. Tests compare the whole list, so a surplus call or a
    // changed order fails too.
    std::vector<std::string> calls;
};

// An application that is also the game world, as the real one is: events read from a recording
// find their world through it.
class OwnerWorld : public TestAppContext, public EventWorld { };

// An object that counts what an arrival and a wake ask of it.
class CountingObject : public ActiveObject {
public:
    // Has no description and is not a troop, which lets the tests tell what the events do for
    // plain objects from what they do for troops.
    CountingObject() : ActiveObject(nullptr, Mover()) { }
    bool AfterContact(GameWorld&, std::int32_t timeMs) override
    {
        log.push_back(FormatText("after contact %d", timeMs));
        return false;
    }
    void Relight(GameWorld&, std::int32_t timeMs) override { log.push_back(FormatText("relight %d", timeMs)); }

    // One list for both calls, so that their order can be checked as well.
    std::vector<std::string> log;
};

// The object's block exactly as Write puts it out, for comparison with bytes built by hand.
std::string Written(const GameObject& object)
{
    std::ostringstream out;
    object.Write(out);
    return out.str();
}

// The times of the wakes waiting in the queue, taken out.
std::vector<std::int32_t> Wakes(EventQueue& queue)
{
    std::vector<std::int32_t> times;
    // The limit is the largest 32-bit time, so the queue is emptied. Events of other kinds are
    // taken out and freed too, without being run; a test that wants them must look before calling
    // this.
    while (std::unique_ptr<Event> event = queue.PopDue(0x7FFFFFFF)) {
        if (dynamic_cast<MoverWakeEvent*>(event.get()))
            times.push_back(event->time);
    }
    return times;
}

// ---- blocks ----

class EventBlockTest : public ObjectBlockTest {
protected:
    EventBlockTest()
    {
        // Lets Read turn a heading event's block back into an object.
        registry.Register(BlockType::SetHeadingEvent, std::make_unique<BlockFactoryFor<SetHeadingEvent>>());
    }

    // The events made for the cases refer to this world, so it has to outlive them.
    EventWorld events;
};

// The bytes are spelled out by hand to hold writer and reader to the format itself. A mistake made
// the same way in both would pass a mere round trip.
TEST_F(EventBlockTest, EachKindWritesItsBlockByteForByteAndReadsItBack)
{
    // A block starts with the number of its kind and a 1. Then come the time where the kind stores
    // one, the object id where it names one, and the kind's own values. A move input made at 100
    // for object -1 thus begins 12, 1, 100, -1.
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<Event>(GameWorld&)> make;
        std::string bytes;
        // What reading and writing again gives; empty: the same bytes.
        std::string reread;
    } cases[] = {
        {"input sample",
         [](GameWorld& w) {
             // The id is written but not taken back in: 5 goes out, and after reading the block
             // the event writes 0.
             return std::make_unique<InputSampleEvent>(w, 5, Vertex3{1, 2, 3});
         },
         Bytes().I(11).I(1).I(100).I(5).V3(1, 2, 3).str(), Bytes().I(11).I(1).I(100).I(0).V3(1, 2, 3).str()},
        {"move input",
         [](GameWorld& w) {
             return std::make_unique<MoveInputEvent>(w, -1, Vertex3{0.5f, -1, 0});
         },
         Bytes().I(12).I(1).I(100).I(-1).V3(0.5f, -1, 0).str(), ""},
        {"troop move input",
         [](GameWorld& w) {
             return std::make_unique<TroopMoveInputEvent>(w, 7, Vertex3{0, 0.25f, 2});
         },
         Bytes().I(57).I(1).I(100).I(7).V3(0, 0.25f, 2).str(), ""},
        {"condition restore", [](GameWorld& w) { return std::make_unique<ConditionRestoreEvent>(w, 7, 3); },
         Bytes().I(41).I(1).I(100).I(7).I(3).str(), ""},
        {"yaw rate", [](GameWorld& w) { return std::make_unique<YawRateEvent>(w, 3, -0.0015707964f); },
         Bytes().I(13).I(1).I(100).I(3).F(-0.0015707964f).str(), ""},
        {"pitch rate", [](GameWorld& w) { return std::make_unique<PitchRateEvent>(w, 3, 0.5f); },
         Bytes().I(15).I(1).I(100).I(3).F(0.5f).str(), ""},
        {"speak", [](GameWorld& w) { return std::make_unique<SpeakEvent>(w, "Move out"); },
         Bytes().I(38).I(1).I(100).S("Move out").str(), ""},
        {"speak nothing", [](GameWorld& w) { return std::make_unique<SpeakEvent>(w, ""); },
         Bytes().I(38).I(1).I(100).S("").str(), ""},
        // The AI library's two carry no time.
        {"set velocity",
         [](GameWorld& w) {
             return std::make_unique<SetVelocityEvent>(w, 9, Vertex3{1, 0, -2});
         },
         Bytes().I(32).I(1).I(9).V3(1, 0, -2).str(), ""},
        {"set heading", [](GameWorld& w) { return std::make_unique<SetHeadingEvent>(w, 9, 3.5f); },
         Bytes().I(33).I(1).I(9).F(3.5f).str(), ""},
    };
    // The cuts begin behind the first 8 bytes and go on in steps of four, so the block ends early
    // at one value after another. A reader that accepted a short block would leave fields unset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Event> event = c.make(events);
        // Given to all kinds alike. The velocity and heading blocks do not contain it, which shows
        // that those two leave it out.
        event->time = 100;
        EXPECT_EQ(Written(*event), c.bytes);
        // Reads the expected bytes, not the written ones, so a fault in writing cannot hide one in
        // reading.
        std::unique_ptr<GameObject> read = Read(c.bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->TypeId(), event->TypeId());
        EXPECT_EQ(Written(*read), c.reread.empty() ? c.bytes : c.reread);
        // Every byte short of the whole block is an error.
        for (std::size_t cut = 8; cut < c.bytes.size(); cut += 4)
            EXPECT_NE(ErrorOf(c.bytes.substr(0, cut)), NothingThrown) << cut;
    }
}

TEST_F(EventBlockTest, ReadEventsFindTheirWorldThroughTheirOwner)
{
    // Application and world in one object, which is what an event needs to get from its owner to
    // the world.
    OwnerWorld owner;
    WalkerDesc desc;
    auto walker = std::make_unique<FixtureWalker>(&desc, 1, Vertex3{0, 0, 0});
    FixtureWalker& troop = *walker;
    owner.Insert(std::move(walker));
    std::vector<std::unique_ptr<GameObject>> read;
    for (const std::string& bytes :
         {Bytes().I(38).I(1).I(100).S("Cover me").str(), Bytes().I(57).I(1).I(100).I(1).V3(1, 0, 0).str()}) {
        read.push_back(Read(bytes));
        // Read hands back the general object type; both blocks are of event kinds, so the cast
        // holds.
        auto& event = static_cast<Event&>(*read.back());
        // No owner yet: no world, nothing happens.
        event.Execute();
        // Passed as the application half of the object. The event has to find the world half from
        // there, as no world was given to it when it was read.
        event.owner = static_cast<TestAppContext*>(&owner);
        event.Execute();
    }
    // Both events ran twice, but one entry shows that the run without an owner did nothing.
    EXPECT_EQ(owner.calls, std::vector<std::string>{"speak Cover me"});
    EXPECT_EQ(troop.mover.input, (Vertex3{1, 0, 0}));
}

// ---- the input events ----

class InputEventTest : public ::testing::Test {
protected:
    InputEventTest()
    {
        auto plain = std::make_unique<CountingObject>();
        // Taken before the move, since the unique_ptr is empty once the world owns the object. The
        // same goes for the troop below.
        object = plain.get();
        world.Insert(std::move(plain));
        auto walker = std::make_unique<FixtureWalker>(&desc, 1, Vertex3{0, 0, 0});
        troop = walker.get();
        world.Insert(std::move(walker));
    }

    // Runs the event directly and not through the queue, so whatever is in the queue afterwards
    // was posted by the event itself.
    template <class Kind, class... Args> void Run(std::int32_t timeMs, Args&&... args)
    {
        Kind event(world, std::forward<Args>(args)...);
        event.time = timeMs;
        event.Execute();
    }

    EventWorld world;
    WalkerDesc desc;
    CountingObject* object = nullptr;
    FixtureWalker* troop = nullptr;
};

// The kinds ask for different delays: move input 10 ms, troop move input and yaw 250 ms, pitch 50
// ms. Wakes empties the queue after each step but leaves the mover's recorded wake time alone. The
// steps therefore lie a second apart: 2000 is past the wake recorded for 1010, so a new one is
// posted.
TEST_F(InputEventTest, EachKindChangesItsMoverAndWakesItLater)
{
    // A rate other than zero means there is turning to keep when the input changes.
    object->mover.yawRate = 0.001f;
    Run<MoveInputEvent>(1000, object->objectId, Vertex3{1, 0, 0});
    EXPECT_EQ(object->mover.input, (Vertex3{1, 0, 0}));
    // The motion so far is settled up to the event's time, and the mover counts on from there.
    EXPECT_EQ(object->mover.startTime, 1000) << "the turning so far is kept";
    EXPECT_EQ(Wakes(world.app.gameTime), std::vector<std::int32_t>{1010});
    EXPECT_EQ(object->log, std::vector<std::string>{"after contact 1000"});

    Run<TroopMoveInputEvent>(2000, object->objectId, Vertex3{0, 1, 0});
    EXPECT_EQ(object->mover.input, (Vertex3{0, 1, 0}));
    EXPECT_EQ(Wakes(world.app.gameTime), std::vector<std::int32_t>{2250});

    // A turn key's press and release within one frame leave the rate as it was.
    Run<YawRateEvent>(3000, object->objectId, -0.0015707964f);
    // Rates are added to the one in force, not put in its place, so opposite amounts cancel. The
    // second event also asks for 3250, finds that wake already recorded and posts none.
    Run<YawRateEvent>(3000, object->objectId, 0.0015707964f);
    EXPECT_FLOAT_EQ(object->mover.yawRate, 0.001f);
    EXPECT_EQ(Wakes(world.app.gameTime), std::vector<std::int32_t>{3250});

    Run<PitchRateEvent>(4000, object->objectId, 0.002f);
    EXPECT_FLOAT_EQ(object->mover.pitchRate, 0.002f);
    EXPECT_EQ(object->mover.startTime, 4000);
    EXPECT_EQ(Wakes(world.app.gameTime), std::vector<std::int32_t>{4050});
}

TEST_F(InputEventTest, ATroopThatMayNotMoveKeepsNoMovementInput)
{
    // Starts with an old input to show that a barred troop has it cleared, not merely left
    // unchanged.
    troop->mover.input = {5, 5, 5};
    troop->movementFactor = 0.0f;
    Run<MoveInputEvent>(100, troop->objectId, Vertex3{1, 0, 0});
    EXPECT_EQ(troop->mover.input, (Vertex3{0, 0, 0}));
    // A factor above zero lets the input through whole; it is stored as 1, not scaled to 0.5.
    troop->movementFactor = 0.5f;
    Run<MoveInputEvent>(200, troop->objectId, Vertex3{1, 0, 0});
    EXPECT_EQ(troop->mover.input, (Vertex3{1, 0, 0}));
}

TEST_F(InputEventTest, PlayerIdNamesThePlayersTroopAndNothingWithoutOne)
{
    Run<MoveInputEvent>(100, WorldEvent::PlayerId, Vertex3{1, 0, 0});
    // Velocity events name the player with id 0. With no player there is nothing to act on, and
    // nobody else may be moved in the player's place.
    Run<SetVelocityEvent>(100, 0, Vertex3{1, 0, 0});
    EXPECT_TRUE(world.app.gameTime.Empty());
    EXPECT_EQ(troop->mover.input, (Vertex3{0, 0, 0}));

    // Set directly, as only the lookup matters here.
    world.playerObject = troop;
    Run<MoveInputEvent>(200, WorldEvent::PlayerId, Vertex3{1, 0, 0});
    EXPECT_EQ(troop->mover.input, (Vertex3{1, 0, 0}));
    Run<SetVelocityEvent>(200, 0, Vertex3{0, 0, 2});
    EXPECT_EQ(troop->mover.velocity, (Vertex3{0, 0, 2}));
}

TEST_F(InputEventTest, VelocityChangesPlayATroopsMoveUnlessItIsThePlayers)
{
    // 0.01 squared is 0.0001, above the limit of 0.00001, so the troop counts as moving. The 0.003
    // further down gives 0.000009 and counts as standing.
    Run<SetVelocityEvent>(100, troop->objectId, Vertex3{0.01f, 0, 0});
    EXPECT_EQ(troop->mover.velocity, (Vertex3{0.01f, 0, 0}));
    EXPECT_EQ(troop->info.moveCode, WorldTroop::MovingCode);
    // Squared length 0.00001 and less is standing.
    Run<SetVelocityEvent>(200, troop->objectId, Vertex3{0.003f, 0, 0});
    EXPECT_EQ(troop->info.moveCode, WorldTroop::StandingCode);

    world.playerObject = troop;
    // Fast enough to count as moving, but the player's troop keeps the standing code left by the
    // step before. The velocity event does not choose the player's move.
    Run<SetVelocityEvent>(300, troop->objectId, Vertex3{1, 0, 0});
    EXPECT_EQ(troop->info.moveCode, WorldTroop::StandingCode);

    // A plain object has no move to play; its velocity is set and its turning settled up to 400.
    object->mover.yawRate = 0.001f;
    Run<SetVelocityEvent>(400, object->objectId, Vertex3{0, 1, 0});
    EXPECT_EQ(object->mover.velocity, (Vertex3{0, 1, 0}));
    EXPECT_EQ(object->mover.startTime, 400);
}

TEST_F(InputEventTest, AHeadingChangeKeepsTheTurningSoFarThenTurns)
{
    object->mover.yawRate = 0.001f;
    Run<SetHeadingEvent>(500, object->objectId, 1.0f);
    EXPECT_EQ(object->mover.startTime, 500);
    // The heading asked for is the final one. The turning done up to 500 is settled first but not
    // added on top of it.
    EXPECT_NEAR(object->mover.GetHeading(), 1.0f, 1e-5f);
}

TEST_F(InputEventTest, AnEventForAnObjectThatLeftTheWorldDoesNothing)
{
    // The id is copied first, because the object may not be used once the world has let it go.
    const std::int32_t gone = object->objectId;
    world.Remove(gone);
    // Functions rather than finished events, so each one is made after the object has gone and
    // knows it by id alone.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<Event>()>>> kinds = {
        {"move",
         [&] {
             return std::make_unique<MoveInputEvent>(world, gone, Vertex3{1, 0, 0});
         }},
        {"troop move",
         [&] {
             return std::make_unique<TroopMoveInputEvent>(world, gone, Vertex3{1, 0, 0});
         }},
        {"yaw", [&] { return std::make_unique<YawRateEvent>(world, gone, 1.0f); }},
        {"pitch", [&] { return std::make_unique<PitchRateEvent>(world, gone, 1.0f); }},
        {"velocity",
         [&] {
             return std::make_unique<SetVelocityEvent>(world, gone, Vertex3{1, 0, 0});
         }},
        {"heading", [&] { return std::make_unique<SetHeadingEvent>(world, gone, 1.0f); }},
        {"sample",
         [&] {
             return std::make_unique<InputSampleEvent>(world, gone, Vertex3{1, 0, 0});
         }},
        {"wake", [&] { return std::make_unique<MoverWakeEvent>(gone); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        std::unique_ptr<Event> event = make();
        event->time = 100;
        event->Execute();
        // Even a wake would be wrong here, as it would name an object that no longer exists.
        EXPECT_TRUE(world.app.gameTime.Empty());
    }
    // The troop still in the world must not receive what was meant for the other object.
    EXPECT_EQ(troop->mover.input, (Vertex3{0, 0, 0}));
}

// A recorded wake counts if it lies after now and no later than the time asked: 101 to 200 here.
// One at exactly 100 is taken as past, and one at 201 would come too late, so both lead to a new
// wake.
TEST_F(InputEventTest, AWakeIsPostedUnlessOneAlreadyFallsWithinTheTimeAsked)
{
    // From 100 up to 200.
    const struct {
        std::int32_t recorded;
        bool posts;
    } cases[] = {{0, true}, {50, true}, {100, true}, {101, false}, {150, false}, {200, false}, {201, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        // Only the record is set and no event is posted, which shows that the decision rests on
        // this field and not on a search of the queue.
        object->mover.wakeTime = c.recorded;
        object->log.clear();
        ScheduleMoverWake(world, *object, 100, 200);
        EXPECT_EQ(Wakes(world.app.gameTime), c.posts ? std::vector<std::int32_t>{200} : std::vector<std::int32_t>{});
        // A new wake replaces the record even when that held a later time, as with 201.
        EXPECT_EQ(object->mover.wakeTime, c.posts ? 200 : c.recorded);
        // The object is told in either case; a wake already on its way saves the posting, not this
        // call.
        EXPECT_EQ(object->log, std::vector<std::string>{"after contact 100"});
    }
}

// ---- arrivals ----

class ArrivalTest : public LinkedRoomsTestOf<EventWorld> {
protected:
    void SetUp() override
    {
        Build();
        // The level exists only after Build, so the world can be pointed at it no earlier.
        world.level = level.get();
    }

    // An arrival of a counting object in room 1, run at 300.
    CountingObject& Arrive(std::int32_t flags, std::int32_t targetId = 0, std::int32_t removalTime = -1)
    {
        // Room and target id are set before the event takes the object, as the arrival reads them
        // from it.
        auto made = std::make_unique<CountingObject>();
        made->mover.room = 1;
        made->targetId = targetId;
        // Stays valid after the event is gone, because running it passes the object on to the
        // world.
        CountingObject& object = *made;
        // 42 is the AI id that the create message must carry. A removal time of -1 means the
        // object stays.
        AddObjectEvent event(world, std::move(made), 1, flags, 42, removalTime);
        event.time = 300;
        event.Execute();
        // The event has given up the object and so will not free it when it goes out of scope.
        EXPECT_EQ(event.Object(), nullptr);
        return object;
    }
};

TEST_F(ArrivalTest, TheObjectEntersItsRoomLinkedToItselfRelitAndTouched)
{
    CountingObject& object = Arrive(0);
    EXPECT_EQ(world.FindObject(object.objectId), &object);
    EXPECT_TRUE(RoomAt(1).HasObject(&object));
    EXPECT_EQ(object.mover.linkedObject, &object);
    // The light is brought up to date before the object is told of contact.
    EXPECT_EQ(object.log, (std::vector<std::string>{"relight 300", "after contact 300"}));
    EXPECT_EQ(world.calls, std::vector<std::string>{FormatText("added %d at 300", object.objectId)});
    // Without a removal time the arrival leaves nothing waiting.
    EXPECT_TRUE(world.app.gameTime.Empty());
}

TEST_F(ArrivalTest, TheFlagsAndATargetIdDecideWhatTheAiAndThePlayerHear)
{
    // Only the address serves, as a value to find again in the recorded calls.
    char hum = 0;
    RoomAt(1).ambient.sound = reinterpret_cast<Sound*>(&hum);
    RoomAt(1).ambient.position = {1, 2, 3};
    RoomAt(1).ambient.range = 50.0f;
    // Becoming the player implies telling the AI, and asking for both still sends one message. A
    // target id other than 0 tells the AI even with no flag set, while 0x20 has no effect on
    // either.
    const struct {
        std::int32_t flags;
        std::int32_t targetId;
        bool toldAi;
        bool player;
    } cases[] = {
        {0, 0, false, false},
        {AddObjectEvent::TellAi, 0, true, false},
        {AddObjectEvent::BecomesPlayer, 0, true, true},
        {AddObjectEvent::TellAi | AddObjectEvent::BecomesPlayer, 0, true, true},
        {0, 6, true, false},
        {0x20, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatText("flags %#x target %d", c.flags, c.targetId));
        // One world serves all cases, so the records of the last arrival must go before the next.
        world.sent.clear();
        world.calls.clear();
        const CountingObject& object = Arrive(c.flags, c.targetId);
        ASSERT_EQ(world.sent.size(), c.toldAi ? 1u : 0u);
        if (c.toldAi) {
            ASSERT_EQ(world.sent[0]->GetType(), CreateMessage::Type);
            // The cast is allowed because the type was checked just above, with an ASSERT that
            // ends the test on a mismatch.
            const auto& created = static_cast<const CreateMessage&>(*world.sent[0]);
            EXPECT_EQ(created.time, 300);
            EXPECT_EQ(created.aiId, 42);
            EXPECT_EQ(created.objectId, object.objectId);
            ASSERT_NE(created.info, nullptr);
        }
        std::vector<std::string> expected{FormatText("added %d at 300", object.objectId)};
        if (c.player) {
            // The order counts: the object is added first, then made the player, and then the
            // room's ambient sound starts at its own place and range.
            expected.push_back(FormatText("player %d", object.objectId));
            expected.push_back(FormatText("play %p at 1 2 3 flags 28 range 50", static_cast<void*>(&hum)));
        }
        EXPECT_EQ(world.calls, expected);
    }
}

TEST_F(ArrivalTest, ARemovalTimeTakesTheObjectOutAgainThen)
{
    const CountingObject& object = Arrive(0, 0, 900);
    // The arrival ran at 300 and posted this event for 900. It is examined but not run, so the
    // object is still in the world.
    std::unique_ptr<Event> removal = world.app.gameTime.PopDue(901);
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->time, 900);
    auto* remove = dynamic_cast<RemoveObjectEvent*>(removal.get());
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->ObjectId(), object.objectId);
}

// ---- what events own ----

std::unique_ptr<AiCallbackRecord> calledWith;
// The callback is a plain function that cannot carry state of its own, so it reports through these
// two variables. The tests share them; whoever fills the record must empty it again, or the check
// for an uncalled callback would depend on the order of the tests.
std::int32_t calledAt = 0;

void KeepRecord(std::unique_ptr<AiCallbackRecord> record, std::int32_t timeMs)
{
    // Takes the record over, so it outlives the event that brought it.
    calledWith = std::move(record);
    calledAt = timeMs;
}

// Freeing an event must clean up without doing its work: the arriving object is destroyed, the
// callback is not called, and the sound is released though it never played.
TEST(EventOwnership, EventsFreedUnrunGiveBackWhatTheyHold)
{
    EventWorld world;
    char voice = 0;
    Sound* sound = reinterpret_cast<Sound*>(&voice);
    auto made = std::make_unique<CountingObject>();
    // Kept as a bare address to ask the pool about later; it is not to be followed after the
    // flush.
    const void* object = made.get();
    EventQueue& queue = world.app.gameTime;
    queue.Post(10, std::make_unique<AddObjectEvent>(world, std::move(made), 1, 0, 0, -1));
    queue.Post(20, std::make_unique<TimedCallbackEvent>(&KeepRecord, std::make_unique<AiCallbackRecord>()));
    queue.Post(30, std::make_unique<PlaySoundEvent>(world, sound));
    // Frees the waiting events without running them.
    queue.Flush();
    EXPECT_FALSE(ObjectPool::IsLive(object));
    EXPECT_EQ(calledWith, nullptr);
    // The release is the only entry, so no object was added and no sound played.
    EXPECT_EQ(world.calls, std::vector<std::string>{FormatText("release %p", static_cast<void*>(sound))});
}

TEST(EventOwnership, ACallbackThatRanOwnsItsRecordAndOneWithoutFunctionFreesIt)
{
    auto record = std::make_unique<AiCallbackRecord>();
    // A mark by which the record is recognised when it arrives in the callback.
    record->first = 17;
    TimedCallbackEvent called(&KeepRecord, std::move(record));
    called.time = 1234;
    called.Execute();
    // The record went to the callback, so the event has nothing left to free.
    EXPECT_EQ(called.Record(), nullptr);
    ASSERT_NE(calledWith, nullptr);
    EXPECT_EQ(calledWith->first, 17);
    EXPECT_EQ(calledAt, 1234);
    // Frees the record and leaves the shared variable null for other tests.
    calledWith.reset();

    // Without a function the record stays with the event, which frees it.
    TimedCallbackEvent none(nullptr, std::make_unique<AiCallbackRecord>());
    none.Execute();
    EXPECT_NE(none.Record(), nullptr);
}

TEST(EventOwnership, ASoundEventPlaysOnceAndGivesItsCountBack)
{
    EventWorld world;
    char voice = 0;
    Sound* sound = reinterpret_cast<Sound*>(&voice);
    {
        // The inner blocks matter: the sound is given back when the event is destroyed, so the
        // list is complete only after they end. An event without a sound adds neither a play nor a
        // release.
        PlaySoundEvent event(world, sound);
        event.Execute();
    }
    {
        PlaySoundEvent none(world, nullptr);
        none.Execute();
    }
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{FormatText("play %p flags 1", static_cast<void*>(sound)),
                                        FormatText("release %p", static_cast<void*>(sound))}));
}

TEST(EventOwnership, ANodeFlushSignalsTheWaitingSideOnceDone)
{
    EventWorld world;
    AiSignal done;
    FlushNavDeletionsEvent flush(world, &done);
    // A wait of 0 only asks for the state and returns at once. Asking before and after shows that
    // running the event, not making it, sets the signal.
    EXPECT_FALSE(done.Wait(0));
    flush.Execute();
    EXPECT_TRUE(done.Wait(0));
    // The signal is optional; without one the flush is done and nobody is told.
    FlushNavDeletionsEvent unsignalled(world, nullptr);
    unsignalled.Execute();
}

TEST(EventOwnership, ASpeakEventHandsItsTextToTheWorld)
{
    EventWorld world;
    SpeakEvent event(world, "Hold position");
    event.Execute();
    // The text arrives unchanged and in a single call.
    EXPECT_EQ(world.calls, std::vector<std::string>{"speak Hold position"});
}

} // namespace
