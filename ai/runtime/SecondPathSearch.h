#pragma once
// The route search over portal nodes between rooms: from a portal node of the room an NPC stands
// in, the cheapest chain of portal nodes (by whole-number portal-link costs, best first) whose
// last node leads into the goal room, and, when a target node in that room is given, only an
// entry from which the A* search reaches the target. Two live in the context, searchers 0 and 1,
// set up like the path searches; each marks the portal nodes in the slot of its own index, and
// the A* searches it runs inside itself use slot 2, so they leave its marks alone.
//
// A search holds the nav mutex throughout and leaves every slot it touched reset on every way out.
#include "ai/runtime/NodeHeap.h"
#include "aibridge/NavNode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class AIContext;
class NpcRecord;

class SecondPathSearch {
public:
    // The slot the inner A* searches use.
    static constexpr std::size_t InnerSlot = 2;

    // Keeps both.
    void Init(int searcher, AIContext& context);

    int Searcher() const { return searcher_; }
    // Null before Init.
    AIContext* Context() const { return context_; }

    // The route from start into the goal room for the owner (none for no NPC): portal nodes in
    // travel order, ending with the one whose partner lies in the goal room; the start itself
    // only when it is that node. Empty for none. steps and cost are set to 0 first, then receive
    // the route's node count and cost (1 when the start alone makes the route without a target).
    // A maxCost other than 0 ends the search with none at the first step beyond it.
    std::vector<NavPortalNode*> Search(const NpcRecord* owner, NavPortalNode* start, std::int32_t goalRoom,
                                       std::int32_t& steps, std::int32_t& cost, std::int32_t maxCost, NavNode* target);

    // 0 plain; 1 a step into a node whose crossing is blocked costs double; 2 such a node is
    // left out. 0 from the start; no caller of the game's routes changes it.
    int mode = 0;

private:
    std::size_t Slot() const { return static_cast<std::size_t>(searcher_); }
    LiveNodeHeap& Open() { return openHeaps_[searcher_ == 0 ? 0 : 1]; }
    NavSearchSlot& SlotOf(NavNode& node) const { return node.searchSlots[Slot()]; }
    // Whether the node's partner lies in the goal room and its entry there reaches the target;
    // with a target its total becomes the entry's A* length + its cost.
    bool IsGoal(NavPortalNode& node);
    // No A* path, in exposure mode 2, across the node's room: from the partner of the node's
    // parent (where the route came in) to the node.
    bool IsCrossingBlocked(const NpcRecord* owner, NavPortalNode& node);
    std::int32_t CountSteps(NavNode& end) const;
    std::vector<NavPortalNode*> BuildResult(std::int32_t& steps, std::int32_t& cost, NavPortalNode& end) const;
    void Close(NavNode& node);
    void ResetSlot(NavNode& node) const;
    // Resets and empties the open and closed lists, and the node popped last.
    void Clear();

    std::array<LiveNodeHeap, 2> openHeaps_;
    std::vector<NavNode*> closed_;
    NavNode* current_ = nullptr;
    NavPortalNode* start_ = nullptr;
    NavNode* target_ = nullptr;
    std::int32_t goalRoom_ = 0;
    const NpcRecord* owner_ = nullptr;
    AIContext* context_ = nullptr;
    int searcher_ = 0;
};
