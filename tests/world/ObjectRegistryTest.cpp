// The object registry over the three linked test rooms: ids, the troop and target lists, removal
// (also during a tick), the troop searches, the world tick with its count-down, and the sight pass
// with its messages, contacts, chatter, idle rooms and listener. Troops are fixture walkers.
#include "tests/support/FakeWorld.h"
#include "tests/support/FixtureWalker.h"

#include "aibridge/CAIMessage.h"
#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "world/AiMessageSink.h"
#include "world/ObjectRegistry.h"
#include "world/SightTickEvent.h"
#include "world/WorldTickEvent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The application's side as the registry uses it, every call written down.
class RegistryWorld : public FakeWorld, public AiMessageSink {
public:
    // The world is its own message sink, so what the registry sends ends up in sent.
    AiMessageSink* AiMessages() override { return this; }
    void Send(AiMessagePtr message) override
    {
        if (keepMessages)
            sent.push_back(std::move(message));
    }
    // The world tick polls once, so the length of this list also tells how many ticks have run.
    void PollInput(std::int32_t timeMs) override { polls.push_back(timeMs); }
    void PlaySoundOnObject(Sound* sound, std::int32_t objectId, std::int32_t timeMs, std::int32_t flags,
                           float range) override
    {
        // The sound is written as its address; expected texts have to format the pointer the same
        // way.
        plays.push_back(
            FormatText("%p on %d at %d flags %d range %g", static_cast<void*>(sound), objectId, timeMs, flags, range));
    }
    void SetListener(const Vertex3& position, const Vertex3& facing, std::int32_t roomIndex,
                     std::int32_t timeMs) override
    {
        listener.push_back(FormatText("%g %g %g facing %g %g %g room %d at %d", position.x, position.y, position.z,
                                      facing.x, facing.y, facing.z, roomIndex, timeMs));
    }

    // Without it messages are destroyed at once, as with no AI library bound.
    bool keepMessages = true;
    std::vector<AiMessagePtr> sent;
    std::vector<std::int32_t> polls;
    std::vector<std::string> plays;
    std::vector<std::string> listener;
};

// An object that writes down its tick steps and may act during one.
class TickProbe : public FakeObject {
public:
    TickProbe(std::vector<std::string>& log, std::int32_t room = 1)
        : FakeObject(WorldObject::DestroyableType + 1, room, {0, 0, 0}), log_(log)
    {
    }
    void TickUpdate(WorldContext&, std::int32_t timeMs, std::int32_t stepMs, bool stop) override
    {
        // Logged before the callback, so the step is on record even when the callback removes this
        // very object. Nothing after the callback touches the probe.
        log_.push_back(FormatText("%d from %d over %d%s", objectId, timeMs, stepMs, stop ? " stop" : ""));
        if (onUpdate)
            onUpdate();
    }

    std::function<void()> onUpdate;

private:
    // Shared by the probes of a test, which makes the order of steps across objects visible.
    std::vector<std::string>& log_;
};

// What the AI library was told: "see 1 2" (1 now sees 2), "lose 1 2", "pair 1 2" (a new contact
// with both snapshots), in order; the messages are taken.
std::vector<std::string> Told(std::vector<AiMessagePtr>& sent)
{
    // The type number decides which class a message is cast to, so it is compared before each
    // cast.
    std::vector<std::string> told;
    for (const AiMessagePtr& message : sent) {
        if (message->GetType() == PlayerVisibleMessage::Type) {
            const auto& visible = static_cast<const PlayerVisibleMessage&>(*message);
            told.push_back(
                FormatText("%s %d %d", visible.visible ? "see" : "lose", visible.observerId, visible.seenId));
        } else if (message->GetType() == SightPairMessage::Type) {
            const auto& pair = static_cast<const SightPairMessage&>(*message);
            told.push_back(FormatText("pair %d %d%s", pair.id, pair.otherId,
                                      pair.info && pair.otherInfo ? "" : " without snapshots"));
        } else {
            // A message of another kind is listed too, so an unexpected one fails the comparison
            // instead of passing unseen.
            told.push_back(FormatText("type %d", message->GetType()));
        }
    }
    // Emptied so that the next call tells just what was sent after this one; the tests rely on
    // that to show that a pass sent nothing.
    sent.clear();
    return told;
}

class ObjectRegistryTest : public LinkedRoomsTestOf<RegistryWorld> {
protected:
    void SetUp() override
    {
        // The registry is handed nothing but the world, so the level is hung on the world here,
        // once Build has run.
        Build();
        world.currentLevel = level.get();
    }

    FixtureWalker& AddWalker(std::int32_t room, const Vertex3& position, std::int32_t team = 0, std::int32_t squad = 0)
    {
        auto walker = std::make_unique<FixtureWalker>(&desc, room, position, team, squad);
        // Taken before the pointer is moved away. The registry owns the walker from then on, so
        // the reference lasts no longer than the walker stays registered.
        FixtureWalker& added = *walker;
        registry.AddObject(room, std::move(walker));
        return added;
    }
    TickProbe& AddProbe()
    {
        auto probe = std::make_unique<TickProbe>(ticks);
        TickProbe& added = *probe;
        registry.AddObject(1, std::move(probe));
        return added;
    }
    void MakePlayer(FixtureWalker& walker)
    {
        // The player is set in the registry and in the world, so that both name the same troop.
        registry.SetPlayer(&walker);
        world.player = &walker;
    }
    // The events due by timeMs run, in order, as the game loop runs them.
    void RunUntil(std::int32_t timeMs)
    {
        // PopDue stops short of the time it is given, hence the + 1: RunUntil(1040) runs a tick
        // due at 1040, RunUntil(1079) leaves the one at 1080. Events posted by those that run are
        // picked up by the same loop if they fall due in time.
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(timeMs + 1))
            event->Execute();
    }

    WalkerDesc desc;
    std::vector<std::string> ticks;
    // Declared last and so destroyed first, while the walker description and the tick log that its
    // objects refer to still exist.
    ObjectRegistry registry{world};
};

// ---- adding and removing ----

TEST_F(ObjectRegistryTest, IdsStartAtOneAndEachObjectIsListedWhereItBelongs)
{
    FixtureWalker& troop = AddWalker(2, {0, 0, 0});
    auto target = std::make_unique<FakeObject>(WorldObject::DestroyableType, 1, Vertex3{1, 1, 0});
    // The crate alone is given a target id, and it alone must turn up in the level's target list.
    target->targetId = 7;
    FakeObject& crate = *target;
    EXPECT_EQ(registry.AddObject(1, std::move(target)), 2);
    EXPECT_EQ(troop.objectId, 1);
    EXPECT_EQ(crate.objectId, 2);
    EXPECT_EQ(registry.FindObject(1), &troop);
    EXPECT_EQ(registry.FindObject(2), &crate);
    // Zero, a negative id and the next id not yet given out all find nothing.
    for (const std::int32_t none : {0, -1, 3})
        EXPECT_EQ(registry.FindObject(none), nullptr);
    EXPECT_EQ(registry.Troops(), std::vector<WorldObject*>{&troop});
    EXPECT_TRUE(RoomAt(2).HasObject(&troop));
    EXPECT_TRUE(RoomAt(1).HasObject(&crate));
    EXPECT_EQ(level->Targets(), std::vector<ActiveObjectBase*>{&crate});

    // Removed ids are not given again.
    EXPECT_TRUE(registry.RemoveObject(1));
    // The new walker gets 3 and not the freed 1, so an id kept by someone else cannot come to mean
    // a different object.
    EXPECT_EQ(AddWalker(1, {0, 0, 0}).objectId, 3);
}

TEST_F(ObjectRegistryTest, RemovalUnlistsTheObjectEverywhereAndClearsThePlayerAndFollowed)
{
    FixtureWalker& player = AddWalker(1, {0, 0, 0});
    FixtureWalker& other = AddWalker(1, {2, 0, 0}, 1);
    player.targetId = 4;
    // The target id was set after the walker had been added, so it is put on the list by hand.
    level->AddTarget(&player);
    registry.SetPlayer(&player);
    registry.SetFollowed(&player);

    EXPECT_TRUE(registry.RemoveObject(player.objectId));
    EXPECT_EQ(registry.FindObject(1), nullptr);
    EXPECT_EQ(registry.Player(), nullptr);
    EXPECT_EQ(registry.Followed(), nullptr);
    EXPECT_EQ(registry.Troops(), std::vector<WorldObject*>{&other});
    EXPECT_EQ(RoomAt(1).Objects(), std::vector<WorldObject*>{&other});
    EXPECT_TRUE(level->Targets().empty());
    // A sight pass walks only live troops.
    registry.SightTick(100);
    EXPECT_EQ(registry.ObjectCount(), 1u);
}

TEST_F(ObjectRegistryTest, RemovalNamesOneObjectOrNothing)
{
    FixtureWalker& kept = AddWalker(1, {0, 0, 0});
    FixtureWalker& gone = AddWalker(1, {2, 0, 0});
    // Kept as a bare address for the comparison below; the object behind it must not be read after
    // the removal.
    const WorldObject* goneAddress = &gone;
    ASSERT_TRUE(registry.RemoveObject(2));

    EXPECT_FALSE(registry.RemoveObject(2));
    EXPECT_FALSE(registry.RemoveObject(99));
    // Kept pointer and id must still belong together.
    EXPECT_FALSE(registry.RemoveIfAlive(goneAddress, 2));
    EXPECT_FALSE(registry.RemoveIfAlive(&kept, 2));
    // A live id does not help when the pointer is null.
    EXPECT_FALSE(registry.RemoveIfAlive(nullptr, 1));
    EXPECT_EQ(registry.ObjectCount(), 1u);
    EXPECT_TRUE(registry.RemoveIfAlive(&kept, 1));
    EXPECT_EQ(registry.ObjectCount(), 0u);
    EXPECT_TRUE(RoomAt(1).Objects().empty());
}

TEST_F(ObjectRegistryTest, ClearingEmptiesEverythingButIdsGoOnCounting)
{
    FixtureWalker& player = AddWalker(1, {0, 0, 0});
    AddProbe();
    registry.SetPlayer(&player);
    registry.Clear();
    EXPECT_EQ(registry.ObjectCount(), 0u);
    EXPECT_TRUE(registry.Troops().empty());
    EXPECT_EQ(registry.Player(), nullptr);
    EXPECT_TRUE(RoomAt(1).Objects().empty());
    // Ids 1 and 2 went to the walker and the probe before the clearing, so counting goes on at 3.
    EXPECT_EQ(AddProbe().objectId, 3);
}

// ---- the troop list ----

TEST_F(ObjectRegistryTest, FindTroopCountsBySquadAndTeamLeavingOutThePlayer)
{
    // Ids 1..5: the player, then squad/team 1/0, 1/1, 2/0, 1/0.
    MakePlayer(AddWalker(1, {0, 0, 0}, 0, 1));
    // AddWalker takes the team before the squad, the other way round from the list above and from
    // FindTroop.
    AddWalker(1, {0, 0, 0}, 0, 1);
    AddWalker(1, {0, 0, 0}, 1, 1);
    AddWalker(1, {0, 0, 0}, 0, 2);
    AddWalker(1, {0, 0, 0}, 0, 1);
    // Squad -1 counts the troops of all groups and ignores the team, so its second is troop 3 and
    // its fifth does not exist, the player being left out. For squad 1, team 0 the matches are
    // troops 2 and 5, since 3 is of team 1 and 4 of squad 2; n = 2 therefore gives 5.
    const struct {
        std::int32_t squad, team, n;
        std::int32_t found; // 0: none
    } cases[] = {
        {-1, 0, 2, 3},
        {-1, 7, 1, 2},
        {-1, 0, 4, 5},
        {-1, 0, 5, 0},
        {1, 0, 1, 2},
        {1, 0, 2, 5},
        {1, 0, 3, 0},
        {1, 1, 1, 3},
        {2, 0, 1, 4},
        {3, 3, 1, 0},
        // n of 0 or less: the first troop visited, whatever its groups.
        {3, 3, 0, 2},
        {1, 1, -4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatText("squad %d team %d n %d", c.squad, c.team, c.n));
        const WorldObject* troop = registry.FindTroop(c.squad, c.team, c.n);
        EXPECT_EQ(troop ? troop->objectId : 0, c.found);
    }
}

TEST_F(ObjectRegistryTest, NextTroopIndexWrapsAtTheTroopCount)
{
    for (int i = 0; i < 3; ++i)
        AddWalker(1, {0, 0, 0});
    std::vector<std::int32_t> indices;
    for (int i = 0; i < 5; ++i)
        indices.push_back(registry.NextTroopIndex());
    // The index runs from 1 to the count and then back to 1; it does not pass through 0. Asking
    // for the followed index afterwards must not move it on.
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(registry.FollowedTroopIndex(), 2);
}

// ---- the world tick ----

TEST_F(ObjectRegistryTest, TheTickStepsEveryObjectInIdOrderAndPostsTheNext)
{
    AddProbe();
    AddProbe();
    // The first tick falls 40 ms after the start and covers the time since it: 1000 to 1040.
    registry.StartPlay(1000);
    RunUntil(1040);
    EXPECT_EQ(world.polls, std::vector<std::int32_t>{1040});
    EXPECT_EQ(ticks, (std::vector<std::string>{"1 from 1000 over 40", "2 from 1000 over 40"}));
    ticks.clear();
    // One millisecond short of the next tick, nothing may run.
    RunUntil(1079);
    EXPECT_TRUE(ticks.empty());
    RunUntil(1080);
    EXPECT_EQ(ticks, (std::vector<std::string>{"1 from 1040 over 40", "2 from 1040 over 40"}));
}

TEST_F(ObjectRegistryTest, AnUpdateMayRemoveItselfOrOthersAndAddObjects)
{
    TickProbe& first = AddProbe();
    AddProbe();
    AddProbe();
    // The first probe removes itself in mid-step and the third before its turn, so the third must
    // not appear in the log.
    first.onUpdate = [&] {
        registry.RemoveObject(1);
        registry.RemoveObject(3);
    };
    // The object added here gets id 4, behind the one being stepped, and is still reached in the
    // same update.
    static_cast<TickProbe*>(registry.FindObject(2))->onUpdate = [&] { AddProbe(); };
    registry.UpdateObjects(40, 40);
    EXPECT_EQ(ticks, (std::vector<std::string>{"1 from 0 over 40", "2 from 0 over 40", "4 from 0 over 40"}));
    // Of four objects in all, 1 and 3 are gone, which leaves 2 and 4.
    EXPECT_EQ(registry.ObjectCount(), 2u);
}

// An update that removes an object already stepped goes on with the one after itself, and the
// next tick steps only those left.
TEST_F(ObjectRegistryTest, AnUpdateRemovingAnEarlierObjectGoesOnWithTheNext)
{
    for (int i = 0; i < 4; ++i)
        AddProbe();
    // Were the objects walked by position in a list, removing 1 would shift the rest forward and 4
    // would be skipped.
    static_cast<TickProbe*>(registry.FindObject(3))->onUpdate = [&] { registry.RemoveObject(1); };
    registry.UpdateObjects(40, 40);
    EXPECT_EQ(
        ticks,
        (std::vector<std::string>{"1 from 0 over 40", "2 from 0 over 40", "3 from 0 over 40", "4 from 0 over 40"}));
    ticks.clear();
    // A removal between two updates must leave no trace in the next one either.
    registry.RemoveObject(2);
    registry.UpdateObjects(80, 40);
    EXPECT_EQ(ticks, (std::vector<std::string>{"3 from 40 over 40", "4 from 40 over 40"}));
}

TEST_F(ObjectRegistryTest, TheCountDownFallsOnTicks26And52)
{
    const std::int32_t start = level->CountDownLeft();
    for (std::int32_t tick = 1; tick <= 52; ++tick) {
        registry.UpdateObjects(tick * 40, 40);
        // Whole-number division: ticks 1 to 25 take nothing off, 26 to 51 take one, 52 takes two.
        const std::int32_t expected = start - tick / ObjectRegistry::TicksPerCountDown;
        ASSERT_EQ(level->CountDownLeft(), expected) << "tick " << tick;
    }
}

TEST_F(ObjectRegistryTest, StartOfPlayStartsTheCountsAgainAndRetiresTheTicksPostedBefore)
{
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    // The closing of this door is the sign that a sight pass has run the idle rooms, which happens
    // on the third pass after a start.
    Link(3, 1).door = &door;
    world.gameTime = 100000;
    const std::int32_t start = level->CountDownLeft();
    registry.StartPlay(0);
    // Ten ticks and two sight passes, whose counts a restart must not carry on.
    RunUntil(10 * 40);
    // The queue has run one pass, at 250; this is the second. If the count were carried over the
    // restart, the next pass would close the door.
    registry.SightTick(500);
    ASSERT_TRUE(door.calls.empty());

    // A restart; what the first start posted is still queued.
    registry.StartPlay(20000);
    // Polls of the first run are dropped, so the count at the end covers the restarted ticks
    // alone.
    world.polls.clear();
    // Passes one and two of the new start fall at 20250 and 20750, still too few for the idle
    // rooms.
    RunUntil(20750);
    EXPECT_TRUE(door.calls.empty());
    // Tick 25 of the new start. Had the ten earlier ticks been kept, the count-down would have
    // dropped at 20640 already.
    RunUntil(20000 + 25 * 40);
    EXPECT_EQ(level->CountDownLeft(), start);
    RunUntil(20000 + 26 * 40);
    EXPECT_EQ(level->CountDownLeft(), start - 1);
    // The third pass since the restart.
    RunUntil(21250);
    EXPECT_EQ(door.calls, std::vector<std::string>{"Close"});
    // One chain of ticks: 20040, 20080, ... 21240.
    EXPECT_EQ(world.polls.size(), 31u);
}

// ---- the sight pass ----

TEST_F(ObjectRegistryTest, TroopsOfOneTeamOrOfNoTeamAreNeverTested)
{
    // Equal teams and any pairing with -1, which stands for no team, rule a test out.
    const struct {
        std::int32_t first, second;
    } cases[] = {{0, 0}, {2, 2}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatText("teams %d and %d", c.first, c.second));
        // The two walkers of the case before would otherwise take part in this one.
        registry.Clear();
        FixtureWalker& a = AddWalker(1, {0, 0, 0}, c.first);
        FixtureWalker& b = AddWalker(1, {8, 0, 0}, c.second);
        // Armed, so that a contact would be reported as well if the pair were tested after all.
        // The places are ones from which troops of teams 0 and 1 do see each other.
        a.armed = b.armed = true;
        registry.SightTick(100);
        EXPECT_TRUE(Told(world.sent).empty());
        EXPECT_TRUE(a.sightSet.empty());
        EXPECT_TRUE(b.sightSet.empty());
    }
}

TEST_F(ObjectRegistryTest, SeeingAndLosingSightAreToldOnceEach)
{
    FixtureWalker& a = AddWalker(1, {0, 0, 0}, 0);
    FixtureWalker& b = AddWalker(1, {8, 0, 0}, 1);
    registry.SightTick(100);
    EXPECT_EQ(Told(world.sent), (std::vector<std::string>{"see 1 2", "see 2 1"}));
    EXPECT_EQ(a.sightSet, std::set<std::int32_t>{2});
    EXPECT_EQ(b.sightSet, std::set<std::int32_t>{1});
    // Nothing has changed since the last pass; the sight sets remember what was already told.
    registry.SightTick(600);
    EXPECT_TRUE(Told(world.sent).empty());

    // Behind the pillar.
    b.mover.SetTranslation({10, 8, 0});
    registry.SightTick(1100);
    EXPECT_EQ(Told(world.sent), (std::vector<std::string>{"lose 1 2", "lose 2 1"}));
    EXPECT_TRUE(a.sightSet.empty());
    registry.SightTick(1600);
    EXPECT_TRUE(Told(world.sent).empty());

    b.mover.SetTranslation({8, 0, 0});
    // Losing sight took the ids out of the sets, so the same sighting counts as new and is told
    // again.
    registry.SightTick(2100);
    EXPECT_EQ(Told(world.sent), (std::vector<std::string>{"see 1 2", "see 2 1"}));
}

TEST_F(ObjectRegistryTest, ADeadTroopIsLeftOutOfThePass)
{
    FixtureWalker& a = AddWalker(1, {0, 0, 0}, 0);
    FixtureWalker& b = AddWalker(2, {0, 0, 0}, 1);
    a.info.condition = WorldTroop::Dead;
    // A mark that the pass must leave alone: a dead troop does not count as occupying its room,
    // while the live one stamps room 2 with the time of the pass.
    RoomAt(1).lastOccupied = 5;
    registry.SightTick(100);
    EXPECT_TRUE(Told(world.sent).empty());
    EXPECT_EQ(RoomAt(1).lastOccupied, 5);
    EXPECT_EQ(RoomAt(2).lastOccupied, 100);
    EXPECT_TRUE(b.sightSet.empty());
}

TEST_F(ObjectRegistryTest, ANewContactPartnerIsToldWithBothSnapshots)
{
    FixtureWalker& a = AddWalker(1, {0, 0, 0}, 0);
    AddWalker(1, {8, 0, 0}, 1);
    // Just the first walker is armed, so there is one contact message, from 1 to 2, and none the
    // other way. It comes ahead of the sightings of the same pair.
    a.armed = true;
    registry.SightTick(100);
    EXPECT_EQ(Told(world.sent), (std::vector<std::string>{"pair 1 2", "see 1 2", "see 2 1"}));
    // The partner is still the same, so the contact is not reported again.
    registry.SightTick(600);
    EXPECT_TRUE(Told(world.sent).empty());
    EXPECT_EQ(a.contactPartner, 2);
}

// A troop whose first contact has the registry take out another.
class RemovingWalker : public FixtureWalker {
public:
    using FixtureWalker::FixtureWalker;
    bool CheckContact(WorldObject& other, std::int32_t timeMs) override
    {
        // The callback is emptied before it is called, so it runs once, even if it should lead
        // back here.
        if (onContact)
            std::exchange(onContact, {})();
        return FixtureWalker::CheckContact(other, timeMs);
    }
    std::function<void()> onContact;
};

TEST_F(ObjectRegistryTest, ATroopTakenOutDuringTheSightPassIsLeftOutOfItsLaterPairs)
{
    auto first = std::make_unique<RemovingWalker>(&desc, 1, Vertex3{0, 0, 0}, 0);
    RemovingWalker& a = *first;
    registry.AddObject(1, std::move(first));
    AddWalker(1, {8, 0, 0}, 1);
    // Ids 1 and 4 are of team 0, ids 2 and 3 of team 1. Pairs 1-3 and 3-4 drop out with troop 3,
    // and 1-4 share a team, which leaves 1-2 and 2-4.
    AddWalker(1, {0, 8, 0}, 1);
    AddWalker(1, {8, 8, 0}, 0);
    a.armed = true;
    a.onContact = [&] { registry.RemoveObject(3); };
    registry.SightTick(100);
    // Troop 3 goes at the pass's first pair; the pairs after it still run, without it.
    EXPECT_EQ(Told(world.sent), (std::vector<std::string>{"pair 1 2", "see 1 2", "see 2 1", "see 2 4", "see 4 2"}));
}

TEST_F(ObjectRegistryTest, TroopsMeetingThePlayerChatterAfterTheirPause)
{
    FixtureWalker& player = AddWalker(1, {0, 0, 0}, 0);
    FixtureWalker& other = AddWalker(1, {8, 0, 0}, 1);
    // These stand in for sounds: two distinct addresses that the fake world prints and does not
    // read through.
    char playerVoice = 0;
    char otherVoice = 0;
    player.chatterSound = reinterpret_cast<Sound*>(&playerVoice);
    other.chatterSound = reinterpret_cast<Sound*>(&otherVoice);
    MakePlayer(player);

    registry.SightTick(100);
    // Each troop's own voice is played on that troop, the other's ahead of the player's.
    EXPECT_EQ(
        world.plays,
        (std::vector<std::string>{FormatText("%p on 2 at 100 flags 2 range 100", static_cast<void*>(&otherVoice)),
                                  FormatText("%p on 1 at 100 flags 2 range 100", static_cast<void*>(&playerVoice))}));
    for (const FixtureWalker* troop : {&player, &other}) {
        EXPECT_GE(troop->nextChatterTime, 100 + ObjectRegistry::ChatterPauseMs);
        // The pause may be stretched by at most 32767 / 2 = 16383 ms.
        EXPECT_LE(troop->nextChatterTime, 100 + ObjectRegistry::ChatterPauseMs + 32767 / 2);
    }
    world.plays.clear();
    // Both pauses are still running 500 ms later, so the meeting stays silent.
    registry.SightTick(600);
    EXPECT_TRUE(world.plays.empty());

    // Only the one whose pause is over hears the other.
    other.nextChatterTime = 0;
    registry.SightTick(1100);
    EXPECT_EQ(
        world.plays,
        std::vector<std::string>{FormatText("%p on 1 at 1100 flags 2 range 100", static_cast<void*>(&playerVoice))});
}

TEST_F(ObjectRegistryTest, ThePassMarksTheTroopsRoomsAndRunsTheirProximityChecks)
{
    AddWalker(1, {0, 0, 0}, 0);
    auto trigger = std::make_unique<FakeObject>(WorldObject::ProximityType, 1, Vertex3{1, 0, 0});
    // The walker stands 1 away from the plate, well within its range, so one pass sets it off
    // once.
    trigger->range = 5.0f;
    FakeObject& plate = *trigger;
    registry.AddObject(1, std::move(trigger));
    registry.SightTick(300);
    EXPECT_EQ(RoomAt(1).lastOccupied, 300);
    // No troop is in room 2, so its time stays as it was.
    EXPECT_EQ(RoomAt(2).lastOccupied, 0);
    EXPECT_EQ(plate.triggers, 1);
}

TEST_F(ObjectRegistryTest, EveryThirdPassRunsTheIdleRooms)
{
    FakeDoor& door = static_cast<FakeDoor&>(level->AddDoor(std::make_unique<FakeDoor>()));
    Link(3, 1).door = &door;
    world.gameTime = 5000;
    for (std::int32_t pass = 1; pass <= 6; ++pass) {
        registry.SightTick(pass * 500);
        // pass / 3 is 0 up to pass 2, then 1 from pass 3 and 2 at pass 6: one door call for each
        // idle run.
        EXPECT_EQ(door.calls.size(), static_cast<std::size_t>(pass / 3)) << "pass " << pass;
    }
}

TEST_F(ObjectRegistryTest, TheListenerFollowsTheFollowedObject)
{
    // With nobody followed, the listener is left where it is.
    registry.SightTick(100);
    EXPECT_TRUE(world.listener.empty());
    FixtureWalker& walker = AddWalker(2, {3, 4, 0}, -1);
    // A quarter turn, which makes the walker face along -y.
    walker.mover.SetHeading(1.5707964f);
    registry.SetFollowed(&walker);
    registry.SightTick(600);
    ASSERT_EQ(world.listener.size(), 1u);
    float x = 0, y = 0, z = 0, fx = 0, fy = 0, fz = 0;
    int room = 0, time = 0;
    // The text is read back into numbers because the facing comes from a rounded angle: its x need
    // not be exactly 0, so it is compared with a margin. All 8 values must be found.
    ASSERT_EQ(std::sscanf(world.listener[0].c_str(), "%g %g %g facing %g %g %g room %d at %d", &x, &y, &z, &fx, &fy,
                          &fz, &room, &time),
              8);
    EXPECT_EQ((Vertex3{x, y, z}), (Vertex3{3, 4, 0}));
    EXPECT_NEAR(fx, 0.0f, 1e-6f);
    EXPECT_NEAR(fy, -1.0f, 1e-6f);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(time, 600);
}

TEST_F(ObjectRegistryTest, WithoutAnAiLibraryThePassStillKeepsTheSightSets)
{
    // The sets and the contact partner are kept by the troops, so they must come out the same when
    // each message is dropped on arrival.
    world.keepMessages = false;
    FixtureWalker& a = AddWalker(1, {0, 0, 0}, 0);
    FixtureWalker& b = AddWalker(1, {8, 0, 0}, 1);
    a.armed = true;
    registry.SightTick(100);
    EXPECT_EQ(a.sightSet, std::set<std::int32_t>{2});
    EXPECT_EQ(b.sightSet, std::set<std::int32_t>{1});
    EXPECT_EQ(a.contactPartner, 2);
}

TEST_F(ObjectRegistryTest, TickEventsOfAnEarlierStartDoNothing)
{
    AddProbe();
    registry.StartPlay(0);
    // An event carries the number of the start it was made for. With another number it must
    // neither tick nor post a successor.
    WorldTickEvent stale(registry, 40, registry.PlayGeneration() - 1);
    // The event is run by hand and not from the queue, so its due time is set here.
    stale.time = 40;
    stale.Execute();
    SightTickEvent staleSight(registry, registry.PlayGeneration() - 1);
    staleSight.time = 250;
    staleSight.Execute();
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(world.polls.empty());
    // Only the two the start posted wait.
    EXPECT_EQ(world.app.gameTime.Size(), 2u);

    SightTickEvent current(registry, registry.PlayGeneration());
    current.time = 250;
    current.Execute();
    // The two events of the start plus the successor posted for 750.
    EXPECT_EQ(world.app.gameTime.Size(), 3u);
    // Ticks run from 40 to 720 and leave the one for 760. The start's own pass at 250 posts a
    // second one for 750, so three events wait again.
    RunUntil(749);
    EXPECT_EQ(world.app.gameTime.Size(), 3u) << "each pass posts its successor 500 ms on";
}

} // namespace
