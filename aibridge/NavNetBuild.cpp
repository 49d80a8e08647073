// Building a room's net at level load: portal nodes, the floor builders, the links between portal
// nodes, and the markers that show the net.
#include "aibridge/NavNet.h"

#include "aibridge/NavChains.h"
#include "aibridge/NavGrid.h"
#include "core/AppContext.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "world/DrawableList.h"
#include "world/Portal.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace {

// The room's box over this many spacings.
constexpr float SpacingsAcross = 8.0f;
// A portal's floor node stands this far in front of it; its floor lies within this of the
// portal's foot.
constexpr float PortalProbe = 2.0f;
constexpr float PortalFloorReach = 3.0f;
// The edge builder's grid, the distance of its rows from the floor's edge and the tolerance of
// its straight chains.
constexpr float EdgeCell = 1.5f;
constexpr float EdgeStandingWidth = 3.0f;
constexpr float EdgeHeightTolerance = 2.0f;
// Each row starts radius + 1 cells in from the grid's border, so that the rim NearEdge tests stays
// on the grid. A cell off the grid has no floor and would count as an edge.
constexpr int OuterRowFirst = 2;
constexpr int OuterRowRadius = 1;
constexpr int InnerRowFirst = 15;
// With cells of 1.5 the floor must run on for 21.0 and break 22.5 out.
constexpr int InnerRowRadius = 14;
constexpr float ChainTolerance = 0.99f;
// Nodes erased in one pass are not measured in the next, so a chain that stopped short may then
// reach further.
constexpr int PrunePasses = 3;
constexpr float HexPitch = 1.732050808f;

constexpr Vertex3 NodeColour{1.0f, 1.0f, 1.0f};
constexpr Vertex3 LinkColour{0.0f, 0.0f, 1.0f};
constexpr Vertex3 MarkedLinkColour{0.0f, 1.0f, 1.0f};
constexpr float NodeMarkerSize = 2.0f;
constexpr float LinkMarkerWidth = 0.5f;
constexpr Vertex3 DeletedColour{0.0f, 0.0f, 0.0f};
constexpr float DeletedMarkerSize = 2.5f;

const Vertex3& ColourOf(const NavLink& link)
{
    // Among the links with a state are the portal joins that PlacePortalNode makes when its
    // adjacent argument is set.
    return link.state != 0 ? MarkedLinkColour : LinkColour;
}

// The room's markers, or a new list that becomes them once filled.
void AddToMarkers(Room& room, AppContext& app, const std::function<void(DrawableList&)>& add)
{
    if (DrawableList* markers = room.MarkerList()) {
        add(*markers);
        return;
    }
    auto markers = std::make_unique<DrawableList>();
    add(*markers);
    room.SetMarkerList(std::move(markers), app);
}

bool Finite(const BBox& box)
{
    // Heights are left out, since only the plan size decides the number of grid points.
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) && std::isfinite(box.max.y);
}

} // namespace

std::string NavNet::FileNameFor(const RoomTemplate& roomTemplate, const std::string& installDir)
{
    return Path::ReplaceDirectory(Path::ReplaceExtension(roomTemplate.fileName, "NDS"), installDir);
}

void NavNet::Build(Room& builtRoom, AppContext& app)
{
    portalNodes.clear();
    nodes.clear();
    room = &builtRoom;
    roomTemplate = &builtRoom.GetTemplate();
    const Preferences& prefs = app.Prefs();
    floorSin = prefs.floorSin;
    floorCos = prefs.floorCos;

    const BBox box = roomTemplate->GetBBox();
    const float across = box.empty ? 0.0f : std::max(box.max.x - box.min.x, box.max.y - box.min.y);
    spacing = across / SpacingsAcross;
    // Also a box that is not finite.
    if (!(spacing <= prefs.nodeSpacing))
        spacing = prefs.nodeSpacing;
    // Applied last, so it wins over a smaller preference. A room 200 across gets 25.0 if the
    // preference allows it; one 40 across gets 5.0, raised to 7.0.
    spacing = std::max(spacing, MinSpacing);

    const bool loaded = Load(FileNameFor(*roomTemplate, app.InstallDir()));
    // Portal nodes come after the load, so they can join the nodes read, and before the builders,
    // whose nodes then find the portals' floor nodes in the list. A loaded net needs them too, as
    // the file holds none.
    for (std::int32_t id = 1; id <= builtRoom.MaxPortalId(); ++id) {
        if (PortalLink* link = builtRoom.GetPortal(id))
            PlacePortalNode(*link, NodeSize, NodeClearance, prefs.nodes.adjPortalNodes);
    }
    if (loaded)
        return;
    if (prefs.nodes.edgeNodes)
        BuildEdgeNodes();
    else
        BuildGridNodes(prefs.hexNodeGrid);
}

NavPortalNode* NavNet::PlacePortalNode(PortalLink& link, float size, float clearance, bool adjacent)
{
    const Portal* portal = link.portal;
    if (!portal || !roomTemplate)
        return nullptr;
    const Vertex3 centre = link.Centre();
    const Vertex3 facing = portal->frame.GetZAxis();
    // In front of the portal, or behind it when the front leaves the room's box in plan: the
    // probe's own height does not matter, its floor is looked up.
    const BBox box = roomTemplate->GetBBox();
    Vertex3 probe = centre + facing * PortalProbe;
    if (!(probe.x >= box.min.x && probe.x <= box.max.x && probe.y >= box.min.y && probe.y <= box.max.y))
        probe = centre - facing * PortalProbe;
    const BBox portalBox = portal->GetBBox();
    const float foot = portalBox.empty ? centre.z : portalBox.min.z;

    // The floor nearest the portal's foot; the first of equally near ones.
    const std::vector<float> floors = roomTemplate->FloorHeightsAt(probe);
    const float* floor = nullptr;
    for (const float& height : floors) {
        // With the foot at 10, floors at 0, 8 and 11.5 give 11.5: 0 is out of reach, and 8 is 2.0
        // away against 1.5.
        if (std::fabs(height - foot) <= PortalFloorReach &&
            (!floor || std::fabs(height - foot) < std::fabs(*floor - foot)))
            floor = &height;
    }
    if (!floor)
        return nullptr;

    // Used unchecked below, because PlaceNodeAt returns a node even when it got no link.
    NavNode* standing = PlaceNodeAt({probe.x, probe.y, *floor}, spacing, NodeSize, NodeClearance);
    // Sits at the portal's centre in plan but at the height of the probed floor, not at the
    // centre's own height.
    auto made = std::make_unique<NavPortalNode>(Vertex3{centre.x, centre.y, *floor}, size, clearance, link.portal,
                                                room ? room->Index() : 0);
    NavPortalNode& node = *made;
    // The lower of the two is node A.
    NavLink* join = node.position.z >= standing->position.z ? new NavLink(*standing, node, NodeSize, NodeClearance)
                                                            : new NavLink(node, *standing, NodeSize, NodeClearance);
    join->state = adjacent ? 1 : 0;
    portalNodes.push_back(std::move(made));

    // A side whose portal id the template lacks has no portal to pair by.
    if (const PortalLink* across = link.partner; across && across->portal) {
        // Whichever of the two rooms is built later finds the other's node and sets both partners;
        // the earlier one finds no match and leaves the pair open.
        Room& beyond = across->GetRoom();
        for (const auto& other : beyond.GetNavNet().portalNodes) {
            auto& candidate = static_cast<NavPortalNode&>(*other);
            // The far side can lie in this same room, whose list already holds the new node, so
            // the node must not pair with itself.
            if (&candidate != &node && candidate.portal == across->portal && candidate.roomIndex == beyond.Index()) {
                node.partner = &candidate;
                candidate.partner = &node;
                break;
            }
        }
    }
    return &node;
}

void NavNet::BuildEdgeNodes()
{
    if (!roomTemplate)
        return;
    BBox box;
    // Only the extent of the floors is surveyed, so the regions must exist by now.
    for (const auto& region : roomTemplate->floorRegions)
        box.Extend(region->box);
    if (box.empty)
        return;
    NavGrid grid;
    grid.Init(*roomTemplate, *this, EdgeCell, NavGrid::DefaultDepth, box, EdgeStandingWidth, EdgeHeightTolerance);

    const auto row = [&](int first, int radius, float size) {
        for (int i = first; i < grid.Columns() - first; ++i) {
            for (int j = first; j < grid.Rows() - first; ++j) {
                for (int k = 1; k <= grid.Count(i, j); ++k) {
                    const float height = grid.Height(i, j, k);
                    if (!grid.Usable(i, j, k) || !grid.NearEdge(i, j, height, radius))
                        continue;
                    const Vertex3 point = grid.GridPoint(i, j);
                    // Linked with the cell size as spacing, not the net's, so that a node connects
                    // to its close neighbours along the row.
                    PlaceNodeAt({point.x, point.y, height}, EdgeCell, size, NodeClearance);
                }
            }
        }
    };
    row(OuterRowFirst, OuterRowRadius, NodeSize);
    row(InnerRowFirst, InnerRowRadius, InnerNodeSize);

    // Nodes without links go before the octants are linked. A portal's floor node has its join to
    // the portal and stays.
    nodes.remove_if([](const std::unique_ptr<NavNode>& node) { return node->links == nullptr; });
    for (int pass = 0; pass < PrunePasses; ++pass)
        PruneChains(nodes, ChainTolerance);
    // Has to follow the pruning: a chain runs only through nodes with exactly two links, and
    // octant links would raise that count and break the chains up.
    LinkOctants();
}

void NavNet::BuildGridNodes(bool hex)
{
    if (!roomTemplate)
        return;
    const BBox box = roomTemplate->GetBBox();
    if (box.empty)
        return;
    // With a spacing of 10 the hex rows lie 17.3 apart, and with odd rows shifted by 5 the nearest
    // node in the next row is about 18.0 away.
    const float pitch = hex ? HexPitch * spacing : spacing;
    // Points start half a spacing inside the box: a width of 30 with spacing 10 gives floor(2.5) +
    // 1 = 3 columns, at 5, 15 and 25, and a width of 4 gives none. As doubles the counts can be
    // checked before they become ints.
    const double columns = std::floor((static_cast<double>(box.max.x) - box.min.x - spacing / 2.0) / spacing) + 1.0;
    const double rows = std::floor((static_cast<double>(box.max.y) - box.min.y - pitch / 2.0) / pitch) + 1.0;
    if (!Finite(box) || !(std::max(columns, 0.0) * std::max(rows, 0.0) <= MaxGridCells))
        throw KivError("Room too large for navigation net: " + roomTemplate->fileName);

    for (int i = 0; i < static_cast<int>(columns); ++i) {
        for (int j = 0; j < static_cast<int>(rows); ++j) {
            const float shift = hex && j % 2 == 1 ? spacing / 2.0f : 0.0f;
            const float x = box.min.x + spacing / 2.0f + static_cast<float>(i) * spacing + shift;
            const float y = box.min.y + pitch / 2.0f + static_cast<float>(j) * pitch;
            // The shift can push an odd row's last point out: a width of 27 has columns at 5, 15
            // and 25, and 25 + 5 is past the box.
            if (x > box.max.x)
                continue;
            for (const float height : roomTemplate->FloorHeightsAt({x, y, 0.0f}))
                PlaceNodeAt({x, y, height}, spacing, NodeSize, NodeClearance);
        }
    }
}

void NavNet::LinkPortalNodes()
{
    for (auto first = portalNodes.begin(); first != portalNodes.end(); ++first) {
        // Starts after first, so each pair is joined once: four portal nodes give six links.
        for (auto second = std::next(first); second != portalNodes.end(); ++second) {
            NavNode& a = **first;
            NavNode& b = **second;
            // The search sets out from the node at the other end of a's first link, so the length
            // leaves out that first step. A node without links starts from itself.
            NavNode& start = a.links ? *a.links->OtherEnd(a) : a;
            const float length = FindPath(start, b);
            if (start.position.z <= b.position.z)
                new NavLink(a, b, PortalLinkWidth, NodeClearance, length, true);
            else
                new NavLink(b, a, PortalLinkWidth, NodeClearance, length, true);
        }
    }
}

void NavNet::ShowMarkers(AppContext& app)
{
    if (!room || !roomTemplate)
        return;
    // The room keeps its old markers until the new list is complete.
    auto markers = std::make_unique<DrawableList>();
    const auto show = [&](const NavNode& node, const NavLink* chain) {
        for (const NavLink* link = chain; link; link = link->NextFor(node)) {
            // Each link once, from its node A.
            if (link->a == &node)
                roomTemplate->AddLineMarker(link->a->position, link->b->position, ColourOf(*link), LinkMarkerWidth,
                                            markers.get());
        }
    };
    for (const NavNodeList* list : {&nodes, &portalNodes}) {
        for (const auto& node : *list) {
            // Marks go into the room's own list, since rooms that share a template have separate
            // nets.
            roomTemplate->AddPointMarker(node->position, NodeMarkerSize, NodeColour, markers.get());
            show(*node, node->links);
            // Only portal nodes have this second chain, and the check is what makes the cast
            // valid.
            if (node->IsPortal())
                show(*node, static_cast<const NavPortalNode&>(*node).portalLinks);
        }
    }
    room->SetMarkerList(std::move(markers), app);
}

void NavNet::Relink(AppContext& app)
{
    if (!room)
        return;
    room->DeleteMarkerList(app);
    ShowMarkers(app);
}

void NavNet::MarkNode(const NavNode& node, AppContext& app)
{
    if (!room || !roomTemplate)
        return;
    AddToMarkers(*room, app, [&](DrawableList& markers) {
        roomTemplate->AddPointMarker(node.position, NodeMarkerSize, NodeColour, &markers);
        // Lines are drawn whichever end this node is, unlike in ShowMarkers, because the other end
        // is not visited here.
        for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
            if (const NavNode* other = link->OtherEnd(node))
                roomTemplate->AddLineMarker(node.position, other->position, ColourOf(*link), LinkMarkerWidth, &markers);
        }
    });
}

// Takes a point instead of a node, so it can be called after the node is deleted.
void NavNet::MarkDeleted(const Vertex3& point, AppContext& app)
{
    if (!room || !roomTemplate)
        return;
    AddToMarkers(*room, app, [&](DrawableList& markers) {
        roomTemplate->AddPointMarker(point, DeletedMarkerSize, DeletedColour, &markers);
    });
}
