/*
 * Pins down the number conversions of the AI runtime, the path and route handling of a single NPC
 * record, and the registry that owns the records by character id. The record tests work on
 * free-standing records, while the registry tests hand theirs over through Insert and look at them
 * again through Find, Walk and the searches. Most searches leave out records that are disabled or
 * still waiting to arrive. Body size turns up in several places, and the tables hold the exact
 * distances at which a point stops being inside.
 */
#include "ai/runtime/NpcRegistry.h"
#include "ai/runtime/AiNumbers.h"
#include "aibridge/NavNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t IntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t IntMin = std::numeric_limits<std::int32_t>::min();

// Casting a floating-point value that does not fit the integer type is undefined in C++, so the
// conversions must clamp before they cast.
TEST(AiNumbers, ConversionsSaturateAndTakeNanAsZero)
{
    struct Case {
        double value;
        std::int32_t whole;
        std::uint8_t byte;
    };
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The byte has its own
    // limits: 300 stays 300 as a whole number but becomes 255 as a byte, and anything below 0
    // becomes 0.
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, 0},
        {254.99, 254, 254},
        {255.5, 255, 255},
        {300.0, 300, 255},
        {-0.5, 0, 0},
        {1e10, IntMax, 255},
        {-1e10, IntMin, 0},
        {2147483648.0, IntMax, 255},
        {-2147483648.0, IntMin, 0},
        {2147483647.0, IntMax, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt(c.value), c.whole) << c.value;
        EXPECT_EQ(ToByte(c.value), c.byte) << c.value;
    }
    // Floats: the largest below 2^31 converts exactly; 2^31 itself saturates.
    EXPECT_EQ(TruncToInt(2147483520.0f), 2147483520);
    // Floats just below 2^31 are 128 apart, so 2147483520 is the last one that fits; the next is
    // 2^31 itself.
    EXPECT_EQ(TruncToInt(2147483648.0f), IntMax);
    EXPECT_EQ(TruncToInt(-2147483648.0f), IntMin);
    EXPECT_EQ(TruncToInt(-7.75f), -7);
    // Every ordered comparison with NaN is false, so a pair of range checks alone would let it
    // through to the cast. Both signs are tried.
    for (const float odd : {Nan, -Nan}) {
        EXPECT_EQ(TruncToInt(odd), 0);
        EXPECT_EQ(ToByte(odd), 0);
    }
    EXPECT_EQ(TruncToInt(Inf), IntMax);
    EXPECT_EQ(TruncToInt(-Inf), IntMin);
    EXPECT_EQ(ToByte(Inf), 255);
    EXPECT_EQ(ToByte(-Inf), 0);
}

// Builds a record that the caller owns until it is inserted. The size of 2.5 and 6, the health of
// 99 and team 50 are what the registry tests count on.
std::unique_ptr<NpcRecord> Npc(std::int32_t id, std::int32_t room = 1, Vertex3 position = {0.0f, 0.0f, 0.0f})
{
    auto record = std::make_unique<NpcRecord>();
    record->characterId = id;
    record->room = room;
    record->position = position;
    record->radius = 2.5f;
    record->halfHeight = 6.0f;
    record->health = 99;
    record->teamId = 50;
    return record;
}

TEST(NpcRecord, StartsWithItsDefaults)
{
    const NpcRecord record;
    EXPECT_EQ(record.rangeValue, 32767);
    EXPECT_EQ(record.moveState, 7);
    EXPECT_EQ(record.stance, 1);
    EXPECT_EQ(record.gait, 4);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_TRUE(record.IsActive());
    // Unset points lie at 1e8 on each axis and not at the origin, so they cannot be mistaken for a
    // place near 0, 0, 0.
    for (const Vertex3& point : {record.position, record.destination, record.legStart, record.waypoint, record.facing,
                                 record.farTarget, record.taskPoint, record.replanPoint}) {
        EXPECT_EQ(point.x, 1e8f);
        EXPECT_EQ(point.y, 1e8f);
        EXPECT_EQ(point.z, 1e8f);
    }
    EXPECT_EQ(record.RouteFront(), nullptr);
    EXPECT_EQ(record.taskList.Size(), 0u);
    EXPECT_TRUE(record.weapons.empty());
}

TEST(NpcRecord, ActiveMeansNeitherDisabledNorWaitingToArrive)
{
    NpcRecord record;
    const struct {
        std::uint32_t flags;
        bool active;
    } cases[] = {
        {0, true},
        {kFlagDisabled, false},
        {kFlagNotInGame, false},
        {kFlagCaptured | kFlagPanic, true},
    };
    // Two bits make up the mask, 0x40000 and 0x800. A record is active when neither is set,
    // whatever its other flags say; even captured and panicking it stays active.
    EXPECT_EQ(kActiveMask, 0x40800u);
    for (const auto& c : cases) {
        record.flags = c.flags;
        EXPECT_EQ(record.IsActive(), c.active) << std::hex << c.flags;
    }
}

// The box is measured from the record's position and size at the time of the call. The position
// stays fixed within a row, so the index alone moves the walk along the path.
TEST(NpcRecord, NextPathPointSkipsPointsTheCharacterStandsIn)
{
    struct Case {
        const char* what;
        float radius;
        Vertex3 position;
        std::vector<Vertex3> path;
        // The results of successive calls, in order; an empty one means the path is used up.
        std::vector<std::optional<Vertex3>> expected;
        std::int32_t indexAfter;
    };
    const Vertex3 a{0, 0, 0};
    const Vertex3 b{10, 0, 0};
    const Vertex3 c{20, 0, 0};
    // A path of one point is returned even when the character stands on it, while in longer paths
    // the points inside the box are passed over. At {1, 1, 1} with radius 4 the box reaches 2
    // across, so the origin is skipped and b comes first. With a NaN width nothing counts as
    // inside and every point is returned.
    const Case cases[] = {
        {"no path", 4.0f, a, {}, {std::nullopt}, 0},
        {"one point, standing on it", 4.0f, a, {a}, {a, std::nullopt}, 1},
        {"first point within the box is skipped", 4.0f, {1, 1, 1}, {a, b, c}, {b, c, std::nullopt}, 3},
        {"all points within the box", 4.0f, {0.5f, 0, 0}, {a, {1, 0, 0}}, {std::nullopt}, 2},
        // Half the radius across: 1.5 away is outside a radius-2 box.
        {"just outside half the radius", 2.0f, {1.5f, 0, 0}, {a, b}, {a, b, std::nullopt}, 2},
        // A record without a size has a point box: only the exact spot is inside.
        {"width 0, on the point", 0.0f, a, {a, b}, {b, std::nullopt}, 2},
        {"width 0, beside the point", 0.0f, {0.01f, 0, 0}, {a, b}, {a, b, std::nullopt}, 2},
        {"NaN width", Nan, a, {a, b}, {a, b, std::nullopt}, 2},
    };
    for (const Case& test : cases) {
        NpcRecord record;
        record.radius = test.radius;
        record.halfHeight = 6.0f;
        record.position = test.position;
        record.SetPath(test.path);
        for (const auto& expected : test.expected) {
            const std::optional<Vertex3> got = record.NextPathPoint();
            // Stops the test on a mismatch, because the comparison below reads the expected point
            // whenever a point was returned.
            ASSERT_EQ(got.has_value(), expected.has_value()) << test.what;
            if (got) {
                // The points of a path differ in x alone, so x is enough to tell them apart.
                EXPECT_EQ(got->x, expected->x) << test.what;
            }
        }
        EXPECT_EQ(record.pathIndex, test.indexAfter) << test.what;
    }
}

TEST(NpcRecord, ClearPathAndSetPathResetTheIndex)
{
    NpcRecord record;
    // Far from both path points, so neither is skipped and the call below moves the index off 0;
    // otherwise the reset could not be seen.
    record.position = {100, 100, 100};
    record.SetPath({{0, 0, 0}, {1, 0, 0}});
    record.NextPathPoint();
    record.pathValues = {3, 4};
    record.SetPath({{5, 0, 0}});
    EXPECT_EQ(record.pathIndex, 0);
    record.ClearPath();
    EXPECT_TRUE(record.path.empty());
    EXPECT_EQ(record.pathIndex, 0);
    EXPECT_EQ(record.pathValues[0], 0);
    EXPECT_EQ(record.pathValues[1], 0);
    // A cleared path behaves like one that was never set and gives no point.
    EXPECT_FALSE(record.NextPathPoint());
}

// Portal nodes of a line of rooms: node i stands in room from[i] and, when to[i] is not 0, is
// paired with a node in room to[i].
struct PortalChain {
    // Both vectors own their nodes through pointers, so addresses handed out earlier stay good as
    // the vectors grow. Routes and partner links are raw pointers, so the chain must outlive the
    // records that use it.
    std::vector<std::unique_ptr<NavPortalNode>> nodes;
    std::vector<std::unique_ptr<NavPortalNode>> partners;

    // A room of 0 as the destination leaves the node without a partner. Positions are all the same
    // because the route tests depend on rooms alone.
    NavPortalNode* Add(std::int32_t room, std::int32_t leadsTo)
    {
        nodes.push_back(std::make_unique<NavPortalNode>(Vertex3{}, 1.0f, 1.0f, nullptr, room));
        if (leadsTo != 0) {
            partners.push_back(std::make_unique<NavPortalNode>(Vertex3{}, 1.0f, 1.0f, nullptr, leadsTo));
            // The link is set on both sides, so either node leads to the other.
            nodes.back()->partner = partners.back().get();
            partners.back()->partner = nodes.back().get();
        }
        return nodes.back().get();
    }
};

TEST(NpcRecord, NextRouteNodeDropsNodesOfOtherRooms)
{
    PortalChain chain;
    NavPortalNode* oneToTwo = chain.Add(1, 2);
    NavPortalNode* twoToThree = chain.Add(2, 3);
    NavPortalNode* threeToFour = chain.Add(3, 4);
    NavPortalNode* nowhere = chain.Add(3, 0);

    struct Case {
        const char* what;
        std::vector<NavPortalNode*> route;
        std::int32_t room;
        NavPortalNode* next;
        std::size_t left;
    };
    // The node found stays at the front of the route: in room 2 the first node is dropped,
    // twoToThree is returned and two remain. If the last portal's partner is in the current room,
    // the walk is over and the route is left as it was, whereas a room that appears nowhere on the
    // route, such as 5, empties it.
    const Case cases[] = {
        {"no route", {}, 1, nullptr, 0},
        {"first node in the room", {oneToTwo, twoToThree}, 1, oneToTwo, 2},
        {"leading nodes of other rooms dropped", {oneToTwo, twoToThree, threeToFour}, 2, twoToThree, 2},
        {"arrived behind the last portal", {oneToTwo, twoToThree}, 3, nullptr, 2},
        {"no node in the room empties the route", {oneToTwo, twoToThree}, 5, nullptr, 0},
        // A last portal without a partner leads nowhere: the route is not finished there.
        {"last portal leads nowhere", {twoToThree, nowhere}, 3, nowhere, 1},
        {"only a portal leading nowhere", {nowhere}, 3, nowhere, 1},
    };
    for (const Case& c : cases) {
        NpcRecord record;
        record.room = c.room;
        record.SetRoute(c.route);
        EXPECT_EQ(record.NextRouteNode(), c.next) << c.what;
        EXPECT_EQ(record.route.size(), c.left) << c.what;
    }

    NpcRecord record;
    record.SetRoute({oneToTwo, twoToThree});
    EXPECT_EQ(record.RouteFront(), oneToTwo);
    record.ClearRoute();
    EXPECT_EQ(record.RouteFront(), nullptr);
    // Clearing also sets the index back to 0, so a later route starts from its beginning.
    EXPECT_EQ(record.routeIndex, 0);
}

TEST(NpcRegistry, InsertKeepsTheFirstAndEraseHandsTheRecordBack)
{
    NpcRegistry registry;
    // A null result does not prove that something was stored: it comes back for a null argument as
    // well as for an accepted record.
    EXPECT_EQ(registry.Insert(nullptr), nullptr);
    EXPECT_EQ(registry.Insert(Npc(5)), nullptr);
    // The second record with id 5 is handed back and not destroyed. Its room 7 tells it from the
    // stored one, which keeps room 1.
    std::unique_ptr<NpcRecord> refused = registry.Insert(Npc(5, 7));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->room, 7);
    EXPECT_EQ(registry.Find(5)->room, 1);
    EXPECT_EQ(registry.Size(), 1u);

    EXPECT_EQ(registry.Erase(6), nullptr);
    // Erasing passes ownership to the caller, so the record can still be read after it has left
    // the registry.
    std::unique_ptr<NpcRecord> erased = registry.Erase(5);
    ASSERT_NE(erased, nullptr);
    EXPECT_EQ(erased->characterId, 5);
    EXPECT_EQ(registry.Find(5), nullptr);
    EXPECT_EQ(registry.Size(), 0u);
}

// Records are filed under the id they have when inserted. Changing the id of a stored record would
// leave it under its old key, hence the detour through Erase and Insert.
TEST(NpcRegistry, ReKeyingMovesARecordToItsNewIdUnlessTaken)
{
    NpcRegistry registry;
    registry.Insert(Npc(IntMin));
    registry.Insert(Npc(IntMin + 1));
    registry.Insert(Npc(40));

    // Re-keyed onto a free id: erase, new id, insert.
    std::unique_ptr<NpcRecord> record = registry.Erase(IntMin);
    // Remembers the address to show that the same object returns under the new id and not a copy.
    NpcRecord* kept = record.get();
    record->characterId = 17;
    EXPECT_EQ(registry.Insert(std::move(record)), nullptr);
    EXPECT_EQ(registry.Find(17), kept);
    EXPECT_EQ(registry.Find(IntMin), nullptr);

    // Onto a taken id: refused and handed back, so the caller can put it back under its old id.
    record = registry.Erase(IntMin + 1);
    record->characterId = 40;
    record = registry.Insert(std::move(record));
    ASSERT_NE(record, nullptr);
    // The old id must be restored before the second insert, since 40 is still taken.
    record->characterId = IntMin + 1;
    EXPECT_EQ(registry.Insert(std::move(record)), nullptr);

    std::vector<std::int32_t> ids;
    for (const auto& [id, entry] : registry.Walk()) {
        ids.push_back(id);
        EXPECT_EQ(entry->characterId, id);
    }
    // The walk follows the signed order of the ids: the one near the lower limit first, then 17,
    // which was inserted last but one, then 40.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{IntMin + 1, 17, 40}));
}

TEST(NpcRegistry, LookupsSkipInactiveRecords)
{
    NpcRegistry registry;
    // Each record matches some search below in all but one respect, so a result shows which
    // condition was applied.
    auto add = [&](std::int32_t id, std::uint32_t flags, std::uint8_t control, std::uint8_t squad, std::int32_t object,
                   const char* callsign) {
        auto record = Npc(id);
        record->flags = flags;
        record->control = control;
        record->squadId = squad;
        record->objectNumber = object;
        record->callsign = callsign;
        registry.Insert(std::move(record));
    };
    add(1, kFlagDisabled, 0, 1, 11, "alpha");
    add(2, kFlagNotInGame, 0, 1, 12, "bravo");
    add(3, 0, 1, 1, 13, "charlie");
    add(4, 0, 0, 2, 14, "delta");
    add(5, 0, 0, 1, 0, "Alpha");

    EXPECT_EQ(registry.Find(1)->characterId, 1);
    // The second argument hides disabled records only: 1 disappears, but 2, which is waiting to
    // arrive, is still found below. A plain lookup by id shows both.
    EXPECT_EQ(registry.Find(1, true), nullptr);
    EXPECT_EQ(registry.Find(2, true)->characterId, 2);
    EXPECT_EQ(registry.Find(9), nullptr);

    struct Case {
        const char* what;
        NpcRecord* found;
        std::int32_t id;
    };
    // FirstActive and FindSquadMember also pass over records whose control is not 0. That is why
    // 3, active and in squad 1, loses to 4 in the first row and to 5 in the second. Record 5 has
    // object number 0, yet a search for 0 finds nobody. Call signs must match in full and in case,
    // so "Alpha" is 5 and not the disabled 1.
    const Case cases[] = {
        {"first active with control 0", registry.FirstActive(), 4},
        {"squad member", registry.FindSquadMember(50, 1), 5},
        {"squad member of another team", registry.FindSquadMember(100, 1), 0},
        {"object number", registry.FindByObjectNumber(13), 3},
        {"object number of a disabled record", registry.FindByObjectNumber(11), 0},
        {"object number 0 names none", registry.FindByObjectNumber(0), 0},
        {"call sign, exactly", registry.FindByCallsign("Alpha"), 5},
        {"call sign of a waiting record", registry.FindByCallsign("bravo"), 0},
        {"call sign, no such", registry.FindByCallsign("alph"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found ? c.found->characterId : 0, c.id) << c.what;

    // With no records at all, each search has to report nothing found.
    NpcRegistry empty;
    EXPECT_EQ(empty.FirstActive(), nullptr);
    EXPECT_EQ(empty.FindByCallsign(""), nullptr);
    EXPECT_FALSE(empty.GoalShared(0));
    EXPECT_FALSE(empty.IsPointOccupied({}, 0, 0));
}

// A goal is shared once two active records have it. 1 and 2 both hold goal 7, but 2 starts out
// disabled; 3 is alone with goal 8.
TEST(NpcRegistry, GoalSharedCountsActiveRecords)
{
    NpcRegistry registry;
    for (std::int32_t id : {1, 2, 3}) {
        auto record = Npc(id);
        record->goal = id == 3 ? 8 : 7;
        record->flags = id == 2 ? kFlagDisabled : 0;
        registry.Insert(std::move(record));
    }
    EXPECT_FALSE(registry.GoalShared(7));
    registry.Find(2)->flags = 0;
    EXPECT_TRUE(registry.GoalShared(7));
    EXPECT_FALSE(registry.GoalShared(8));
}

TEST(NpcRegistry, BodyBoxesTellWhoHoldsAPoint)
{
    // Radius 2.5 gives 2 across; half-height 6 gives 3 up.
    NpcRegistry registry;
    registry.Insert(Npc(1, 1, {0, 0, 0}));
    auto other = Npc(2, 1, {50, 0, 0});
    // Destination, waypoint and position lie far apart, so a hit shows which of the three a query
    // looked at.
    other->destination = {100, 0, 0};
    other->waypoint = {200, 0, 0};
    registry.Insert(std::move(other));
    auto enemy = Npc(3, 1, {80, 0, 0});
    enemy->teamId = 100;
    enemy->destination = {300, 0, 0};
    registry.Insert(std::move(enemy));
    NpcRecord& asker = *registry.Find(1);
    // Set so that the last row can show that the asker's own destination does not block it.
    asker.destination = {400, 0, 0};

    struct Case {
        const char* what;
        bool got;
        bool expected;
    };
    // The limits are inclusive: {52, -2, 0} is 2 from the body at 50 on both axes and still
    // inside, and {200, 2, 3} touches both limits of the waypoint's box. The box reaches the
    // truncated radius across, not half the radius as in the path tests. Id 0 belongs to nobody
    // here, so passing it excludes no one.
    const Case cases[] = {
        {"excludeId 0 counts the asker", registry.IsPointOccupied({1, 1, 2}, 1, 0), true},
        {"the asker excluded", registry.IsPointOccupied({1, 1, 2}, 1, 1), false},
        {"2 across is inside", registry.IsPointOccupied({52, -2, 0}, 1, 1), true},
        {"2.5 across is outside", registry.IsPointOccupied({52.5f, 0, 0}, 1, 1), false},
        {"3.5 up is outside", registry.IsPointOccupied({50, 0, 3.5f}, 1, 1), false},
        {"another room", registry.IsPointOccupied({50, 0, 0}, 2, 1), false},
        {"teammate's destination", registry.TeammatePointAtA(asker, {101, 0, 0}), true},
        {"teammate's waypoint is not A", registry.TeammatePointAtA(asker, {200, 0, 0}), false},
        {"teammate's waypoint", registry.TeammatePointAtB(asker, {200, 2, 3}), true},
        {"an enemy's destination", registry.TeammatePointAtA(asker, {300, 0, 0}), false},
        {"its own destination", registry.TeammatePointAtA(asker, {400, 0, 0}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;

    // A teammate that has not arrived yet holds neither the spot it stands on nor its destination.
    registry.Find(2)->flags = kFlagNotInGame;
    EXPECT_FALSE(registry.TeammatePointAtA(asker, {100, 0, 0}));
    EXPECT_FALSE(registry.IsPointOccupied({50, 0, 0}, 1, 1));
}

// The result is true when the room is clear, so a single matching opponent turns it false.
TEST(NpcRegistry, CheckRoomOpponentsLooksForArmedEnemiesInTheRoom)
{
    struct Case {
        const char* what;
        std::uint8_t team;
        std::int32_t room;
        std::uint8_t health;
        // Twice the truncated radius of 2 is 4: a range of 4 counts and 3 does not. Range 0 counts
        // despite being smaller, and so does 32767, the value a new record starts with.
        std::int32_t range;
        std::uint32_t flags;
        bool clear;
    };
    // The asker's radius 2.5 truncates to 2: a range of 4 or more counts.
    const Case cases[] = {
        {"range 0", 100, 1, 50, 0, 0, false},
        {"range twice the width", 100, 1, 50, 4, 0, false},
        {"range below twice the width", 100, 1, 50, 3, 0, true},
        {"no range yet", 100, 1, 50, 32767, 0, false},
        {"dead", 100, 1, 0, 0, 0, true},
        {"teammate", 50, 1, 50, 0, 0, true},
        {"another room", 100, 2, 50, 0, 0, true},
        {"disabled", 100, 1, 50, 0, kFlagDisabled, true},
    };
    // Every row gets a registry of its own, so the opponent of one row cannot affect the next.
    for (const Case& c : cases) {
        NpcRegistry registry;
        registry.Insert(Npc(1));
        auto other = Npc(2, c.room);
        other->teamId = c.team;
        other->health = c.health;
        other->rangeValue = c.range;
        other->flags = c.flags;
        registry.Insert(std::move(other));
        EXPECT_EQ(registry.CheckRoomOpponents(*registry.Find(1)), c.clear) << c.what;
    }
    NpcRegistry empty;
    // The asker does not have to be in the registry; with nobody else there the room is clear.
    EXPECT_TRUE(empty.CheckRoomOpponents(NpcRecord{}));
}

} // namespace
