// The load's navigation pass over the demo level (the demo rooms linked as data/Demo.lev links
// them) with each builder: nets in every room, portal nodes partnered across each doorway, portal
// links as long as their paths, a net file that replaces the builders, and the markers.
#include "tests/aibridge/DemoNavLevel.h"
#include "tests/support/TempDir.h"

#include "aibridge/LevelNavigation.h"
#include "world/DrawableList.h"
#include "world/PortalLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace {

std::size_t CountIf(const NavNodeList& list, bool (*test)(const NavNode&))
{
    return static_cast<std::size_t>(std::ranges::count_if(list, [test](const auto& n) { return test(*n); }));
}

enum class Builder { Edge, Grid, HexGrid };

class DemoLevelNavTest : public ::testing::TestWithParam<Builder> {
protected:
    void SetUp() override
    {
        Preferences& prefs = world.navApp.prefs;
        prefs.graphics.createNodes = true;
        prefs.graphics.createTopLinks = true;
        prefs.nodes.edgeNodes = GetParam() == Builder::Edge;
        prefs.nodes.hexNodeGrid = GetParam() == Builder::HexGrid;
        prefs.Derive();
        world.navApp.installDir = dir.Path().string();
    }

    std::unique_ptr<Level> Built()
    {
        std::unique_ptr<Level> level = DemoLevel(world);
        BuildLevelNavigation(*level, world.navApp, mutex);
        return level;
    }

    TempDir dir;
    NavWorld world;
    NavMutex mutex;
};

TEST_P(DemoLevelNavTest, EveryRoomHasNodesAndEachDoorwayTwoPartneredPortalNodes)
{
    const std::unique_ptr<Level> level = Built();
    const std::size_t portals[] = {0, 1, 2, 1};
    for (std::int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(level->GetRoom(i)->name);
        const NavNet& net = level->GetRoom(i)->GetNavNet();
        EXPECT_EQ(net.nodes.mutex, &mutex);
        EXPECT_EQ(net.portalNodes.mutex, &mutex);
        EXPECT_GT(CountIf(net.nodes, [](const NavNode& n) { return n.links != nullptr; }), 1u);
        ASSERT_EQ(net.portalNodes.size(), portals[i]);
        for (const auto& node : net.portalNodes) {
            const auto& portal = static_cast<const NavPortalNode&>(*node);
            EXPECT_EQ(portal.roomIndex, i);
            // Standing on the floor of the doorway, linked to the floor node in front of it.
            EXPECT_EQ(portal.position.z, 0.0f);
            ASSERT_NE(portal.links, nullptr);
            EXPECT_EQ(portal.links->NextFor(portal), nullptr);
            const NavNode* floor = portal.links->OtherEnd(portal);
            EXPECT_NEAR(std::sqrt((floor->position - portal.position).LengthSquared()), 2.0f, 1e-4f);
            // Across the doorway, the other room's node of the same portal, at the same place.
            ASSERT_NE(portal.partner, nullptr);
            EXPECT_EQ(portal.partner->partner, &portal);
            EXPECT_NE(portal.partner->roomIndex, i);
            EXPECT_EQ(portal.partner->position, portal.position);
        }
    }
}

TEST_P(DemoLevelNavTest, PortalLinksCarryTheirPathsCost)
{
    const std::unique_ptr<Level> level = Built();
    NavNet& corridor = level->GetRoom(2)->GetNavNet();
    ASSERT_EQ(corridor.portalNodes.size(), 2u);
    NavNode& west = *corridor.portalNodes.front();
    NavNode& east = *corridor.portalNodes.back();
    const std::vector<NavLink*> links = ChainOf(west, static_cast<NavPortalNode&>(west).portalLinks);
    ASSERT_EQ(links.size(), 1u);
    const NavLink& link = *links.front();
    EXPECT_EQ(link.OtherEnd(west), &east);
    EXPECT_EQ(link.width, 8.0f);
    EXPECT_EQ(link.clearance, 7.0f);
    // From the first node's floor node along the floor; the corridor is 40 long.
    NavNode& start = *west.links->OtherEnd(west);
    EXPECT_EQ(link.length, corridor.FindPath(start, east));
    // The corridor is 5 wide: narrower than half a hex grid's row pitch, so that grid lays no row
    // in it and its portal nodes stay apart.
    if (GetParam() == Builder::HexGrid) {
        EXPECT_EQ(link.length, NavNet::NoPath);
    } else {
        EXPECT_GE(link.length, 36.0f);
        EXPECT_LT(link.length, 40.0f);
    }
    // A room with one portal has no portal link.
    const NavNet& hall = level->GetRoom(1)->GetNavNet();
    EXPECT_EQ(static_cast<const NavPortalNode&>(*hall.portalNodes.front()).portalLinks, nullptr);
}

TEST_P(DemoLevelNavTest, WithANetFileOnlyThePortalNodesAreAdded)
{
    std::multiset<std::tuple<float, float, float>> saved;
    std::size_t corridorNodes = 0;
    {
        const std::unique_ptr<Level> first = Built();
        corridorNodes = first->GetRoom(2)->GetNavNet().nodes.size();
        const NavNet& hall = first->GetRoom(1)->GetNavNet();
        hall.Save(NavNet::FileNameFor(first->GetRoom(1)->GetTemplate(), world.navApp.installDir));
        for (const auto& node : hall.nodes)
            saved.insert({node->position.x, node->position.y, node->position.z});
    }
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "Hall.NDS"));
    // The office's file holds one node: the builders would have added many more.
    NavNet one;
    one.nodes.push_back(std::make_unique<NavNode>(Vertex3{90, 15, 0}, 4.0f, 7.0f));
    one.Save((dir.Path() / "Office.NDS").string());

    const std::unique_ptr<Level> level = Built();
    const NavNet& hall = level->GetRoom(1)->GetNavNet();
    std::multiset<std::tuple<float, float, float>> loaded;
    for (const auto& node : hall.nodes)
        loaded.insert({node->position.x, node->position.y, node->position.z});
    // The portal's floor node was in the file: it stands for itself.
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(hall.portalNodes.size(), 1u);

    const NavNet& office = level->GetRoom(3)->GetNavNet();
    ASSERT_EQ(office.nodes.size(), 2u);
    EXPECT_EQ(office.nodes.front()->position, Vertex3(90, 15, 0));
    EXPECT_EQ(office.portalNodes.size(), 1u);
    EXPECT_EQ(office.nodes.back().get(), office.portalNodes.front()->links->OtherEnd(*office.portalNodes.front()));
    // The corridor had no file: built as before.
    EXPECT_EQ(level->GetRoom(2)->GetNavNet().nodes.size(), corridorNodes);
}

TEST_P(DemoLevelNavTest, ShowNodesGivesAMarkerPerNodeAndLink)
{
    world.navApp.prefs.graphics.showNodes = true;
    world.navApp.prefs.graphics.showFloors = true;
    const std::unique_ptr<Level> level = Built();
    for (std::int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        Room& room = *level->GetRoom(i);
        const NavNet& net = room.GetNavNet();
        ASSERT_NE(room.MarkerList(), nullptr);
        EXPECT_EQ(room.MarkerList()->Members().size(),
                  net.nodes.size() + net.portalNodes.size() + AllLinks(net).size());
        // The floors' outlines go to the template's own list.
        ASSERT_NE(room.GetTemplate().markers, nullptr);
        EXPECT_FALSE(room.GetTemplate().markers->Members().empty());
    }
}

TEST_P(DemoLevelNavTest, RelinkDrawsTheNetAgain)
{
    world.navApp.prefs.graphics.showNodes = true;
    const std::unique_ptr<Level> level = Built();
    Room& office = *level->GetRoom(3);
    NavNet& net = office.GetNavNet();
    const DrawableList* before = office.MarkerList();
    ASSERT_NE(before, nullptr);
    const std::size_t shown = before->Members().size();
    // A node the editor placed, linked to the nearest one.
    NavNode& nearest = *net.FindNearest({90, 15, 0});
    net.nodes.push_back(std::make_unique<NavNode>(nearest.position + Vertex3{1, 1, 0}, 4.0f, 7.0f));
    new NavLink(nearest, *net.nodes.back(), 4.0f, 7.0f);
    net.Relink(world.navApp);
    ASSERT_NE(office.MarkerList(), nullptr);
    EXPECT_EQ(office.MarkerList()->Members().size(), shown + 2);
}

INSTANTIATE_TEST_SUITE_P(Builders, DemoLevelNavTest, ::testing::Values(Builder::Edge, Builder::Grid, Builder::HexGrid),
                         [](const auto& info) {
                             return info.param == Builder::Edge ? "Edge" : info.param == Builder::Grid ? "Grid" : "Hex";
                         });

TEST(LevelNavigationTest, TheDemoPreferencesBuildGridNetsWithPortalLinks)
{
    NavWorld world;
    const IniFile file(std::string(KIV_DATA) + "/Preferences.ini", true);
    ASSERT_TRUE(file.IsLoaded());
    world.navApp.prefs.Read(file);
    EXPECT_TRUE(world.navApp.prefs.graphics.createNodes);
    EXPECT_TRUE(world.navApp.prefs.graphics.createTopLinks);
    // Edge nets would leave the corridor's stretch from x 56 to 64 without a place for an NPC.
    EXPECT_FALSE(world.navApp.prefs.nodes.edgeNodes);
    const std::unique_ptr<Level> level = DemoLevel(world);
    NavMutex mutex;
    BuildLevelNavigation(*level, world.navApp, mutex);
    const NavNet& corridor = level->GetRoom(2)->GetNavNet();
    ASSERT_EQ(corridor.portalNodes.size(), 2u);
    EXPECT_NE(static_cast<const NavPortalNode&>(*corridor.portalNodes.front()).portalLinks, nullptr);
    for (std::int32_t i = 1; i <= 3; ++i)
        EXPECT_FALSE(level->GetRoom(i)->GetNavNet().nodes.empty());
}

TEST(LevelNavigationTest, WithoutCreateNodesTheNetsStayEmptyButCarryTheMutex)
{
    NavWorld world;
    world.navApp.prefs.graphics.showNodes = true;
    const std::unique_ptr<Level> level = DemoLevel(world);
    NavMutex mutex;
    BuildLevelNavigation(*level, world.navApp, mutex);
    for (std::int32_t i = 1; i <= 3; ++i) {
        const NavNet& net = level->GetRoom(i)->GetNavNet();
        EXPECT_TRUE(net.nodes.empty());
        EXPECT_TRUE(net.portalNodes.empty());
        EXPECT_EQ(net.nodes.mutex, &mutex);
        EXPECT_EQ(level->GetRoom(i)->MarkerList(), nullptr);
    }
}

TEST(LevelNavigationTest, PortalNodesWithNoWayBetweenThemAreLinkedAtNoPath)
{
    // Two floors 10 apart, a portal at the far end of each.
    NavWorld world;
    world.navApp.prefs.graphics.createNodes = true;
    world.navApp.prefs.graphics.createTopLinks = true;
    Level level(world, 1);
    RoomTemplate& gap = level.AddTemplate(
        "Gap.kiv",
        NavTemplate(FloorMeshes({{0, 0, 10, 10, 0}, {20, 0, 30, 10, 0}}),
                    Portals(MakePortal(1, {0, 5, 0}, {1, 0, 0}), MakePortal(2, {30, 5, 0}, {-1, 0, 0})), "Gap.kiv"));
    level.SetRoom(std::make_unique<Room>(gap, 1, world.lock));
    NavMutex mutex;
    BuildLevelNavigation(level, world.navApp, mutex);
    const NavNet& net = level.GetRoom(1)->GetNavNet();
    ASSERT_EQ(net.portalNodes.size(), 2u);
    const auto& first = static_cast<const NavPortalNode&>(*net.portalNodes.front());
    const std::vector<NavLink*> links = ChainOf(first, first.portalLinks);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->length, NavNet::NoPath);
}

} // namespace
