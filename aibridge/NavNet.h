#pragma once
// A room's navigation net: nodes on the room's walkable floors joined by links, and a node in each
// of its portals. Made empty with the room and deleted with it. Built on the loading thread before
// play; afterwards the AI thread reads it and adds nodes, and the game thread deletes nodes only
// while the AI thread waits for it. Everyone who touches a net holds the nav mutex (NavNode.h).
//
// The list operations are shared code. The operations that need the room's geometry (placing,
// linking, building, searching, the net file and the markers) belong to the game alone: they are
// declared here and defined in the game's navigation library, and the AI library calls none.
#include "aibridge/NavNode.h"

#include <cstdint>
#include <string>

class AppContext;
class PortalLink;
class Room;
class RoomTemplate;

class NavNet {
public:
    // Size and clearance of every node the game places (the edge builder's inner row excepted).
    static constexpr float NodeSize = 4.0f;
    static constexpr float NodeClearance = 7.0f;
    // The edge builder's second row, deep inside open floor.
    static constexpr float InnerNodeSize = 45.0f;
    static constexpr float PortalLinkWidth = 8.0f;
    // The length of a portal link without a path, and the search's "no path".
    static constexpr float NoPath = 1e8f;
    static constexpr float MinSpacing = 7.0f;
    // Cells of a builder's grid beyond which a room is refused; each cell costs about 40 bytes.
    static constexpr double MaxGridCells = 4194304.0;

    // No room yet, no nodes.
    NavNet();
    // Deletes every node of both lists, and with them every link.
    ~NavNet();

    NavNet(const NavNet&) = delete;
    NavNet& operator=(const NavNet&) = delete;

    // The nav mutex both lists carry from now on.
    void SetMutex(NavMutex* mutex);

    // Of the node list, the node nearest to the point, closer than 1e4; the first in list order
    // of equally near ones. Null (or the end) when there is none.
    NavNode* FindNearest(const Vertex3& point) const;
    NavNodeIterator FindNearestIter(const Vertex3& point);
    // Deletes the node at a position of the node list (its links with it) and sets the position to
    // the end; nothing at the end.
    void Erase(NavNodeIterator& position);

    // ---- the game's side ----

    // Level-load construction: forgets the old nodes, takes the spacing from the room's box and
    // the preferences, then reads the room's net file (the room file's name with the extension
    // "NDS", in the install directory) or, failing that, builds floor nodes with the edge builder
    // ("EdgeNodes") or the grid builder; portal nodes are placed in every portal either way. A room
    // whose builder's box (the floors' or the room's) is not finite or would need a grid above
    // MaxGridCells is a KivError "Room too large for navigation net: " and the room file's name.
    void Build(Room& room, AppContext& app);
    // The file name Build reads, which the game's save command writes.
    static std::string FileNameFor(const RoomTemplate& roomTemplate, const std::string& installDir);

    // Appends the file's nodes and links, a node within 0.00001 (squared) of one already there
    // standing for it. False when the file cannot be read or is bad in any way (a record of another
    // type or version, a count the bytes left cannot hold, a number that is not finite, a link to
    // no node); the nodes and links read before stay.
    bool Load(const std::string& fileName);
    // Writes the node list and each link of its main chains once, under the later of its nodes;
    // links to portal nodes and closed links (width 0) are left out. The links are not touched.
    // Through a new file that replaces the old one only when whole: a failure leaves the old file
    // and is a KivError "Can't open file for output: " and the name.
    void Save(const std::string& fileName) const;

    // A node at the point on a floor there (unless noFloorCheck): a floor within 3.0 of the point's
    // height, with the clearance free up to the next floor. Linked to the node list; null, and the
    // net left as it was, without such a floor or without a link. heights, when given, holds 51
    // floats and receives the floor count and heights at the point. out is the new node's position,
    // or the end.
    NavNode* PlaceNode(NavNodeIterator& out, const Vertex3& point, bool noFloorCheck, float size, float clearance,
                       float* heights = nullptr);
    // The AI library's placement: PlaceNode with the game's size and clearance and no buffer.
    NavNode* PlaceNodes(NavNodeIterator& out, const Vertex3& point, bool noFloorCheck);
    // The node within 1/64 (squared) of the point, or a new one there, connected to the node list
    // with the given spacing and appended even when it got no link.
    NavNode* PlaceNodeAt(const Vertex3& point, float linkSpacing, float size, float clearance);
    // The portal's node and the floor node it stands by, linked; partners with the node of the
    // portal's other side when that is built already. Null when no floor lies by the portal.
    NavPortalNode* PlacePortalNode(PortalLink& portal, float size, float clearance, bool adjacent);
    // Links the node to every node of the list within about two spacings that it may reach: not
    // too steep, no portal node, and CanLink. Returns the links made.
    int ConnectNode(NavNode& node, float linkSpacing);
    // Apart by at least 0.5 (squared), nothing in the way 3.0 above the floor, and a walk along the
    // floors from one to the other.
    bool CanLink(const Vertex3& a, const Vertex3& b) const;

    // The edge builder: rows of nodes along the floors' edges, straight chains shortened, each
    // node linked to its nearest reachable node in each of eight directions.
    void BuildEdgeNodes();
    // The grid builder: a node on every floor at the points of a grid (rows offset into a hex
    // grid when hex) of the net's spacing over the room's box.
    void BuildGridNodes(bool hex);
    // Whether a square of that side is free from 2.0 to 6.0 above the point, over a floor there.
    bool HasStandingRoom(const Vertex3& point, float width) const;
    // Links the node to the nearest node in the octant (OctantContains) that CanLink allows,
    // unless the node has a neighbour there already or that node has one in the opposite octant.
    void LinkInOctant(NavNode& node, int octant);
    void LinkOctants();

    // Joins every pair of portal nodes with a portal link whose length is the cost of the best
    // path between them (NoPath when there is none).
    void LinkPortalNodes();
    // The cost of the cheapest path along the main chains; NoPath when there is none.
    float FindPath(NavNode& from, NavNode& to);

    // Replaces the room's marker list with the net: a point per node, a line per link.
    void ShowMarkers(AppContext& app);
    // After an edit: the room's markers dropped and drawn again.
    void Relink(AppContext& app);
    // Node editing: added to the room's markers (a list begun when it has none), a node's point
    // with a line to the other end of each of its links, or the mark where a node was deleted.
    void MarkNode(const NavNode& node, AppContext& app);
    void MarkDeleted(const Vertex3& point, AppContext& app);

    // The room and its template, remembered by the build; not owned.
    Room* room = nullptr;
    RoomTemplate* roomTemplate = nullptr;
    // The node spacing chosen by the build.
    float spacing = 0.0f;
    // The steepest link the connection allows, from "FloorAngle"; the floor cosine goes to the
    // room's collision test. Taken by the build.
    float floorSin = 0.5f;
    float floorCos = 0.866025f;
    NavNodeList nodes;
    // NavPortalNode objects only.
    NavNodeList portalNodes;
};
