#pragma once
// Rooms built in code for the navigation tests: floors (and walls) as meshes of a template with
// its box and floor regions, a room over it, and the application with an install directory.
#include "tests/support/FakeWorld.h"
#include "tests/world/FloorTestSupport.h"

#include "aibridge/NavNet.h"
#include "core/Preferences.h"

#include <memory>
#include <string>
#include <vector>

// The application as the net sees it, with the install directory the net files go in.
using NavAppContext = TestAppContext;

// Floors at z, one mesh each, as rectangles (x0, y0)-(x1, y1).
struct FloorRect {
    float x0, y0, x1, y1, z;
};

inline std::vector<std::unique_ptr<Drawable>> FloorMeshes(const std::vector<FloorRect>& floors)
{
    std::vector<std::unique_ptr<Drawable>> meshes;
    for (const FloorRect& f : floors)
        meshes.push_back(MeshOf(Quad(f.x0, f.y0, f.x1, f.y1, f.z)));
    return meshes;
}

// A template of the drawables and portals, named fileName, with floor regions at floorAngle.
inline std::unique_ptr<RoomTemplate> NavTemplate(std::vector<std::unique_ptr<Drawable>> objects,
                                                 std::vector<std::unique_ptr<Portal>> portals = {},
                                                 const std::string& fileName = "Test.kiv", double floorAngle = 30.0)
{
    auto made = MakeTemplate(std::move(objects), std::move(portals));
    made->fileName = fileName;
    made->BuildFloorRegions(FloorCosFor(floorAngle));
    return made;
}

// A net over a template without a room, as the unit tests of placing and linking use it.
struct NavFixture {
    explicit NavFixture(std::unique_ptr<RoomTemplate> made, float spacing = 7.0f, double floorAngle = 30.0)
        : roomTemplate(std::move(made))
    {
        Preferences prefs;
        prefs.nodes.floorAngle = floorAngle;
        prefs.Derive();
        net.roomTemplate = roomTemplate.get();
        net.spacing = spacing;
        net.floorSin = prefs.floorSin;
        net.floorCos = prefs.floorCos;
    }

    NavNode& Add(const Vertex3& position, float size = 4.0f)
    {
        net.nodes.push_back(std::make_unique<NavNode>(position, size, 7.0f));
        return *net.nodes.back();
    }

    std::unique_ptr<RoomTemplate> roomTemplate;
    NavNet net;
};

// The links of a chain, walked as the AI library walks them.
inline std::vector<NavLink*> ChainOf(const NavNode& node, NavLink* head)
{
    std::vector<NavLink*> links;
    for (NavLink* link = head; link; link = link->NextFor(node))
        links.push_back(link);
    return links;
}

// Each link of the net once: main chains and portal chains.
inline std::vector<const NavLink*> AllLinks(const NavNet& net)
{
    std::vector<const NavLink*> links;
    for (const NavNodeList* list : {&net.nodes, &net.portalNodes}) {
        for (const auto& node : *list) {
            for (const NavLink* link : ChainOf(*node, node->links)) {
                if (link->a == node.get())
                    links.push_back(link);
            }
            if (node->IsPortal()) {
                for (const NavLink* link : ChainOf(*node, static_cast<const NavPortalNode&>(*node).portalLinks)) {
                    if (link->a == node.get())
                        links.push_back(link);
                }
            }
        }
    }
    return links;
}
