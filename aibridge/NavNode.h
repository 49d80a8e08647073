#pragma once
// The nodes and links of a room's navigation net. Shared with the AI library, which reads node
// positions and walks link chains in place, and keeps its path-search state in each node's two
// search slots; so nothing here reaches beyond the shared code.
//
// A link is owned jointly by its two nodes: deleting either node deletes the link and unhooks it
// from the other node's chain.
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>

class NavNode;
class Portal;

// One searcher's state in a node; the AI library's path search leaves every node it touched
// reset again.
struct NavSearchSlot {
    float g = 1e8f;
    float h = 1e8f;
    float f = 1e8f;
    // 0 untouched, 1 open, 2 closed.
    std::uint8_t state = 0;
    NavNode* parent = nullptr;
};

class NavLink {
public:
    // Pushed at the head of both nodes' main chains, or of their portal chains for a link between
    // two portal nodes (portal true). A length of 0 stands for the distance between the two
    // positions. Throws std::invalid_argument for a node joined to itself, or a portal link to a
    // node that is not a portal node.
    NavLink(NavNode& first, NavNode& second, float width, float clearance, float length = 0.0f, bool portal = false);
    // Unhooked from both chains.
    ~NavLink();

    NavLink(const NavLink&) = delete;
    NavLink& operator=(const NavLink&) = delete;

    // The node at the other end; a portal node's partner counts as the portal node itself.
    NavNode* OtherEnd(const NavNode& node) const;
    // The link after this one in that node's chain.
    NavLink* NextFor(const NavNode& node) const;

    NavNode* const a;
    NavNode* const b;
    float length;
    NavLink* nextA = nullptr;
    NavLink* nextB = nullptr;
    // Non-zero links are drawn in another colour by the marker display.
    std::int32_t state = 0;
    float width;
    float clearance;
    const bool portal;
};

class NavNode : public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::NavNode;
    static constexpr std::int32_t RecordVersion = 1;

    NavNode(const Vertex3& position, float size, float clearance);
    // Deletes every link of its chain.
    ~NavNode() override;

    NavNode(const NavNode&) = delete;
    NavNode& operator=(const NavNode&) = delete;

    // A node has no text form.
    void Dump(std::ostream& out) const override;
    // The node's record in a navigation file: header (48, 1), position, size, clearance. The
    // file's link count and link entries follow it, written by the net.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    virtual bool IsPortal() const { return false; }

    Vertex3 position;
    // The first link touching this node; links between portal nodes are not in it.
    NavLink* links = nullptr;
    float size;
    float clearance;
    // Searchers 0 and 1 of the AI library.
    std::array<NavSearchSlot, 2> searchSlots{};
    // The game's own path search.
    float g = 0.0f;
    float h = 0.0f;
    float f = 0.0f;
    // 0 none, 1 open, 2 closed.
    std::int32_t searchState = 0;
    NavNode* parent = nullptr;
};

// The node standing in a portal of the room.
class NavPortalNode final : public NavNode {
public:
    NavPortalNode(const Vertex3& position, float size, float clearance, Portal* portal, std::int32_t roomIndex);
    // Deletes its portal links too, and its partner forgets it.
    ~NavPortalNode() override;

    bool IsPortal() const override { return true; }

    // Not owned.
    Portal* portal;
    std::int32_t roomIndex;
    // The portal node on the other side of the portal, in the neighbouring room's net; each of a
    // pair points at the other.
    NavPortalNode* partner = nullptr;
    // Links to the room's other portal nodes.
    NavLink* portalLinks = nullptr;
};

// A net's node list. Positions in it stay valid while other nodes come and go; the AI library
// holds them between calls.
using NavNodeList = std::list<std::unique_ptr<NavNode>>;
