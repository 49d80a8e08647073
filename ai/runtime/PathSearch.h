#pragma once
// The A* search over a room's nav nodes. Two live in the context: searcher 0 for the AI thread,
// searcher 1 for the message receiver on the game thread. A search keeps its bookkeeping in the
// nodes' search slot of its own index (slot 2 when the portal search runs it inside itself), holds
// the nav mutex from start to result, so searches on different threads never interleave, and
// leaves every slot it touched reset on every way out (success, failure, stop or error).
#include "ai/runtime/NodeHeap.h"
#include "aibridge/NavNode.h"
#include "core/Vertex3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class AIContext;
class NpcRecord;

class PathSearch {
public:
    // At most this many nodes are closed in one search.
    static constexpr std::size_t MaxClosed = 1501;

    void Init(int searcher, AIContext& context);

    int Searcher() const { return searcher_; }
    // Null before Init.
    AIContext* Context() const { return context_; }

    // The cheapest chain of links from start to a node at the goal's position, for the NPC (none
    // for no NPC): the positions of its nodes after the start, goal last; empty for no path (also
    // when start is the goal). length is set to 0 first and then receives the path's cost,
    // truncated; a missing start or goal gives no path at once and leaves length alone.
    std::vector<Vertex3> Search(const NpcRecord* npc, NavNode* start, NavNode* goal, std::int32_t& length);
    // The same over another slot of the nodes: the portal search's inner searches use slot 2.
    std::vector<Vertex3> SearchInSlot(std::size_t slot, const NpcRecord* npc, NavNode* start, NavNode* goal,
                                      std::int32_t& length);

    // Whether an enemy sees the NPC there: an active enemy of another side (class 20 and captured
    // ones excepted) alive in the NPC's room for which the game's sight test answers true.
    bool IsPointExposed(const NpcRecord* npc, const Vertex3& point) const;

    // Puts the search's slot of one node into the reset state.
    void ResetNode(NavNode& node) const;
    // Resets every node on the open and closed lists and empties both.
    void Reset();

    // 0 none, 1 a step into an exposed node costs double, 2 exposed nodes are left out. Kept
    // between searches; a caller that changes it restores it (ScopedExposureMode).
    int exposureMode = 0;
    // Nodes where another NPC stands are left out; cleared after every search.
    bool avoidOccupied = false;
    // Set by path planning before its first search; not read by the search, cleared after it.
    bool startFlag = false;

private:
    NodeHeap& Open() { return openHeaps_[searcher_ == 0 ? 0 : 1]; }
    // Appends the node to the closed list and marks it closed.
    void Close(NavNode& node);
    bool Exposed();
    std::vector<Vertex3> BuildPath(NavNode& end, std::int32_t& length) const;
    // The searcher's own open list; only one of the two is used.
    std::array<NodeHeap, 2> openHeaps_;
    std::vector<NavNode*> closed_;
    // The node popped and not yet closed; reset with the lists.
    NavNode* current_ = nullptr;
    NavNode* start_ = nullptr;
    NavNode* goal_ = nullptr;
    Vertex3 goalPosition_;
    const NpcRecord* npc_ = nullptr;
    AIContext* context_ = nullptr;
    int searcher_ = 0;
    // The slot of the search in progress.
    std::size_t slot_ = 0;
    // The game's sight test ignores the point, so within one search the answer depends on the NPC
    // alone: asked once.
    std::optional<bool> exposed_;
};

// Sets a search's exposure mode for its own lifetime and restores the one before.
class ScopedExposureMode {
public:
    ScopedExposureMode(PathSearch& search, int mode) : search_(search), before_(search.exposureMode)
    {
        search.exposureMode = mode;
    }
    ~ScopedExposureMode() { search_.exposureMode = before_; }
    ScopedExposureMode(const ScopedExposureMode&) = delete;
    ScopedExposureMode& operator=(const ScopedExposureMode&) = delete;

private:
    PathSearch& search_;
    int before_;
};
