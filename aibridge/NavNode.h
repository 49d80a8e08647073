#pragma once
// The nodes and links of a room's navigation net. Shared with the AI library, which reads node
// positions and walks link chains in place, and keeps its path-search state in each node's two
// search slots; so nothing here reaches beyond the shared code.
//
// A link is owned jointly by its two nodes: deleting either node deletes the link and unhooks it
// from the other node's chain.
//
// The nav mutex guards every net of the game: node lists, chains, positions and the links' values.
// The game holds it while it builds, edits, saves or deletes nets (a level's with the level); the
// AI library takes it through any iterator (NavNodeIterator::Lock) before it walks a list or a
// chain, and keeps node pointers only while it holds it or between the game's deletions, which it
// asks for itself. Rules for both sides: take it before any lock of your own (the game's world lock
// included), and never hold it while waiting for the other thread (the game flushes deletions
// while the AI thread waits, and takes the mutex to do so).
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>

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
    // The AI library closes a link by setting its width to 0: such a link is never saved.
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
    // Searchers 0 and 1 of the AI library; slot 2 belongs to the searches the AI's portal search
    // runs inside itself, so they never disturb its own marks on the portal nodes.
    std::array<NavSearchSlot, 3> searchSlots{};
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

// Recursive: the AI library holds it through an iterator while it calls back into the game, which
// takes it again.
using NavMutex = std::recursive_mutex;

// A net's node list. Positions in it stay valid while other nodes come and go; the AI library
// holds them between calls.
class NavNodeList : public std::list<std::unique_ptr<NavNode>> {
public:
    // The game's nav mutex; null for a list no game guards (tests, a room that does not exist).
    NavMutex* mutex = nullptr;
};

// A position in a node list, as the navigation callbacks hand it to the AI library: advancing
// follows the list, two positions are equal when they name the same element, the end is the
// list's own end. A default one equals only another default one.
class NavNodeIterator {
public:
    NavNodeIterator() = default;
    NavNodeIterator(NavNodeList& list, NavNodeList::iterator position) : list_(&list), position_(position) { }

    static NavNodeIterator Begin(NavNodeList& list) { return {list, list.begin()}; }
    static NavNodeIterator End(NavNodeList& list) { return {list, list.end()}; }

    // The node here; not at the end.
    NavNode* operator*() const { return position_->get(); }
    NavNodeIterator& operator++()
    {
        ++position_;
        return *this;
    }
    bool operator==(const NavNodeIterator& other) const
    {
        return list_ == other.list_ && (!list_ || position_ == other.position_);
    }

    bool AtEnd() const { return !list_ || position_ == list_->end(); }
    NavNodeList* List() const { return list_; }
    NavNodeList::iterator Position() const { return position_; }
    // The list's nav mutex, held; an empty lock when no mutex guards the list.
    std::unique_lock<NavMutex> Lock() const
    {
        return list_ && list_->mutex ? std::unique_lock<NavMutex>(*list_->mutex) : std::unique_lock<NavMutex>();
    }

private:
    NavNodeList* list_ = nullptr;
    NavNodeList::iterator position_{};
};
