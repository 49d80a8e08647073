// A level's placement file ("LOB") read into the world's placements: which entries are placed,
// where (a position and heading, or an anchor of the room's template), with which target id, and
// the counts and numbers that place nothing or fail the file.
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"

#include "core/MemoryInputStream.h"
#include "core/TextFormat.h"
#include "objects/Mover.h"
#include "tools/DemoParts.h"
#include "world/KivAnchor.h"
#include "world/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each placement as one line: file, room, time, position, heading axis, anchor id, target id.
class PlacementWorld : public FakeWorld {
public:
    // Records the call as text instead of creating anything, so a test can compare whole lines. A
    // null anchor is written as 0, which keeps it apart from the anchors here, whose ids start at
    // 1.
    void PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                     std::int32_t targetId) override
    {
        const Vertex3 at = placement.Translation();
        const Vertex3 axis = placement.HeadingAxis();
        // The sine or cosine of a right angle leaves a float residue near 4e-8, which could print
        // as -0.000, so x and y smaller than 1e-6 in size are written as plain 0.
        placed.push_back(
            FormatText("%s room %d time %d at %g %g %g axis %.3f %.3f %.3f anchor %d target %d", objectFile.c_str(),
                       placement.room, placement.startTime, at.x, at.y, at.z, std::fabs(axis.x) < 1e-6f ? 0.0f : axis.x,
                       std::fabs(axis.y) < 1e-6f ? 0.0f : axis.y, axis.z, anchor ? anchor->id : 0, targetId));
    }

    std::vector<std::string> placed;
};

// Room 1 has anchors 1 and 2, room 2 none.
std::unique_ptr<RoomTemplate> AnchoredTemplate()
{
    auto anchors = std::make_unique<DrawableList>();
    anchors->Append(MarkerAnchor(1, {5, 5, 0}, {1, 0, 0}));
    anchors->Append(MarkerAnchor(2, {30, 6.5f, 0}, {0, 1, 0}));
    return std::make_unique<RoomTemplate>(
        std::make_unique<DrawableList>(), std::make_unique<LightList>(), std::make_unique<TextureNameList>(),
        std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()), std::make_unique<DrawableList>(),
        std::make_unique<ObjectList>(), std::move(anchors));
}

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest()
    {
        // Each expected line below carries this time, which shows that a placement starts at the
        // world's game time.
        world.gameTime = 777;
        RoomTemplate& anchored = level.AddTemplate("Anchored", AnchoredTemplate());
        RoomTemplate& plain = level.AddTemplate("A", TemplateA());
        level.SetRoom(std::make_unique<Room>(anchored, 1, world.lock));
        level.SetRoom(std::make_unique<Room>(plain, 2, world.lock));
    }

    // The placements of that file text over rooms 1..rooms.
    std::vector<std::string> Place(const std::string& text, std::int32_t rooms = 2)
    {
        // The world keeps adding to its list, so it is emptied first; that lets one test read
        // several files against the same level without earlier entries counting.
        world.placed.clear();
        MemoryInputStream stream(text.data(), text.size(), "test.LOB");
        const IniFile file(stream, "");
        level.PlaceObjects(file, "test.LOB", rooms);
        return world.placed;
    }

    // Declared before the level, whose initializer takes a reference to it; members are built in
    // this order and destroyed in reverse, so the world outlives the level.
    PlacementWorld world;
    Level level{world, 2};
};

TEST_F(PlacementTest, EntriesArePlacedByPositionOrAnchor)
{
    // A row's text is a whole file and its list the exact lines expected, in order; an empty list
    // means nothing is placed and no error is raised. In the first row heading 90 is applied as
    // -90, which turns the x axis (1, 0, 0) into (0, -1, 0). Where an anchor is used, position and
    // axis stay at the origin and +x, and the anchor itself is handed on.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> placed;
    } cases[] = {
        {"a position turned by the heading's opposite",
         "[Room1]\nObjCount=1\nType1=Troop.kof\nPos1=10 20 0 90\n",
         {"Troop.kof room 1 time 777 at 10 20 0 axis 0.000 -1.000 0.000 anchor 0 target 0"}},
        {"missing numbers are 0",
         "[Room2]\nObjCount=1\nType1=Box.kof\nPos1=5\nTargetID1=12\n",
         {"Box.kof room 2 time 777 at 5 0 0 axis 1.000 0.000 0.000 anchor 0 target 12"}},
        {"the numbers end at the first that is none",
         "[Room2]\nObjCount=1\nType1=Box.kof\nPos1=1 x 3 4\n",
         {"Box.kof room 2 time 777 at 1 0 0 axis 1.000 0.000 0.000 anchor 0 target 0"}},
        {"an anchor found wins over a position",
         "[Room1]\nObjCount=1\nType1=Crate.kof\nAnchor1=2\nPos1=10 20 0 90\nTargetID1=3\n",
         {"Crate.kof room 1 time 777 at 0 0 0 axis 1.000 0.000 0.000 anchor 2 target 3"}},
        {"an unknown anchor places nothing and its position is not read",
         "[Room1]\nObjCount=1\nType1=Crate.kof\nAnchor1=3\nPos1=10 20 0 90\n",
         {}},
        {"a room without anchors", "[Room2]\nObjCount=1\nType1=Crate.kof\nAnchor1=1\n", {}},
        {"only the entries with a type",
         "[Room1]\nObjCount=3\nType2=Box.kof\nPos2=1 1 0 0\nType3=\nPos3=2 2 0 0\n",
         {"Box.kof room 1 time 777 at 1 1 0 axis 1.000 0.000 0.000 anchor 0 target 0"}},
        {"neither anchor nor position", "[Room1]\nObjCount=1\nType1=Box.kof\n", {}},
        {"no count or a count below 1",
         "[Room1]\nType1=Box.kof\nPos1=0 0 0 0\n[Room2]\nObjCount=-3\nType1=Box.kof\n",
         {}},
        {"entries in room order, then entry order",
         "[Room2]\nObjCount=1\nType1=Second.kof\nPos1=0 0 0 0\n[Room1]\nObjCount=1\nType1=First.kof\nAnchor1=1\n",
         {"First.kof room 1 time 777 at 0 0 0 axis 1.000 0.000 0.000 anchor 1 target 0",
          "Second.kof room 2 time 777 at 0 0 0 axis 1.000 0.000 0.000 anchor 0 target 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Place(c.text), c.placed);
    }
}

// The second entry is valid in each file, so exactly one placement shows that the bad entry is
// skipped without ending the room.
TEST_F(PlacementTest, APositionWithANumberThatIsNotFinitePlacesNothing)
{
    // 1e39 and -1e40 are finite as text but exceed the float maximum of about 3.4e38, so they
    // count as not finite too. The bad values sit in different places to cover x, y, z and the
    // heading.
    for (const char* pos :
         {"nan 0 0 0", "1 2 inf 0", "1 2 3 -INF", "1 NaN(0) 0 0", "1e39 0 0 0", "0 -1e40 0 0", "0 0 0 1e39"}) {
        SCOPED_TRACE(pos);
        EXPECT_TRUE(
            Place(std::string("[Room1]\nObjCount=2\nType1=Box.kof\nPos1=") + pos + "\nType2=Box.kof\nPos2=1 2 3 0\n")
                .size() == 1);
    }
}

TEST_F(PlacementTest, OnlyTheRoomsAskedForAreRead)
{
    EXPECT_TRUE(Place("[Room1]\nObjCount=1\nType1=Box.kof\nPos1=0 0 0 0\n", 0).empty());
    // Room 2 exists in the level and its entry is valid, so only the limit of 1 keeps B.kof out.
    EXPECT_EQ(
        Place("[Room1]\nObjCount=1\nType1=A.kof\nPos1=0 0 0 0\n[Room2]\nObjCount=1\nType1=B.kof\nPos1=0 0 0 0\n", 1)
            .size(),
        1u);
    // A room the level does not have places by position only.
    EXPECT_EQ(Place("[Room3]\nObjCount=2\nType1=A.kof\nPos1=0 0 0 0\nType2=B.kof\nAnchor2=1\n", 3).size(), 1u);
}

TEST_F(PlacementTest, ACountAboveTheLimitFailsNamingTheFile)
{
    // 4097 is the first count refused. It stands in the second room, so the message has to carry
    // the number of the room being read.
    const std::string many = "[Room2]\nObjCount=4097\nType1=Box.kof\nPos1=0 0 0 0\n";
    EXPECT_EQ(KivErrorText([&] { Place(many); }), "test.LOB: ObjCount 4097 of Room2 is more than 4096.");
    EXPECT_EQ(KivErrorText([&] { Place("[Room1]\nObjCount=5000\n"); }),
              "test.LOB: ObjCount 5000 of Room1 is more than 4096.");
    // The limit itself is allowed, and the entry numbered 4096 is still reached: entry numbers
    // start at 1 and include the count.
    EXPECT_EQ(Place("[Room1]\nObjCount=4096\nType4096=Box.kof\nPos4096=0 0 0 0\n").size(), 1u);
}

} // namespace
