#pragma once
// A room's navigation net: nodes on the room's walkable floors joined by links, and a node in each
// of its portals. Made empty with the room and deleted with it. Built on the loading thread before
// play; afterwards the AI thread reads it and adds nodes, and the game thread deletes nodes only
// while the AI thread waits for it, so the net needs no lock of its own.
#include "aibridge/NavNode.h"

class Room;
class RoomTemplate;

class NavNet {
public:
    // No room yet, no nodes.
    NavNet();
    // Deletes every node of both lists, and with them every link.
    ~NavNet();

    NavNet(const NavNet&) = delete;
    NavNet& operator=(const NavNet&) = delete;

    // The room and its template, remembered by the build; not owned.
    Room* room = nullptr;
    RoomTemplate* roomTemplate = nullptr;
    // The node spacing chosen by the build.
    float spacing = 0.0f;
    NavNodeList nodes;
    // NavPortalNode objects only.
    NavNodeList portalNodes;
};
