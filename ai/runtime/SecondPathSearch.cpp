/*
 * Expands portal nodes from a start, cheapest first, until one popped from the heap leads into the
 * goal room, then reads the route back through the parent links. Search drives it all: IsGoal and
 * IsCrossingBlocked run A* searches inside it where an entry or a crossing must be proven
 * walkable. The marks of a run live in the nodes themselves, so Search resets them before it
 * returns.
 */
#include "ai/runtime/SecondPathSearch.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"

#include <algorithm>
#include <limits>

namespace {

// The whole parts of a cost and a link length, summed without overflow.
float StepCost(float cost, float length)
{
    // A cost of 10 and a length of 4.7 give 14; the 64-bit sum lets two large values meet the
    // clamp instead of wrapping.
    const std::int64_t sum = static_cast<std::int64_t>(TruncToInt(cost)) + TruncToInt(length);
    return static_cast<float>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void SecondPathSearch::Init(int searcher, AIContext& context)
{
    searcher_ = searcher;
    context_ = &context;
}

void SecondPathSearch::ResetSlot(NavNode& node) const
{
    ResetSearchSlot(node, Slot());
}

void SecondPathSearch::Clear()
{
    ResetSearchLists(Open(), closed_, current_, Slot());
}

void SecondPathSearch::Close(NavNode& node)
{
    closed_.push_back(&node);
    SlotOf(node).state = 2;
}

std::vector<NavPortalNode*> SecondPathSearch::Search(const NpcRecord* owner, NavPortalNode* start,
                                                     std::int32_t goalRoom, std::int32_t& steps, std::int32_t& cost,
                                                     std::int32_t maxCost, NavNode* target)
{
    steps = 0;
    cost = 0;
    if (!start || !context_)
        return {};
    const std::unique_lock<NavMutex> nav = context_->LockNav(start->roomIndex);
    // Declared after the lock, so it is destroyed before it: the slots are reset while the nav
    // mutex is still held, and after a returned route has been built from them.
    struct Cleanup {
        SecondPathSearch& search;
        ~Cleanup() { search.Clear(); }
    } cleanup{*this};
    start_ = start;
    target_ = target;
    goalRoom_ = goalRoom;
    owner_ = owner;

    const std::size_t slot = Slot();
    LiveNodeHeap& open = Open();
    NavSearchSlot& first = SlotOf(*start);
    first.g = 0.0f;
    first.h = kSearchReset;
    first.f = first.g + first.h;
    first.parent = nullptr;
    HeapPush(open, start, slot);
    first.state = 1;

    for (;;) {
        if (open.empty())
            return {};
        // Every node on the lists is a portal node: only such nodes are ever pushed.
        auto& current = static_cast<NavPortalNode&>(*HeapPop(open, slot));
        // A popped node is on neither list; keeping it here lets Clear reset it when the search
        // ends in the middle of this round.
        current_ = &current;
        NavSearchSlot& cs = SlotOf(current);
        cs.state = 0;
        if (IsGoal(current))
            return BuildResult(steps, cost, current);
        if (NavPortalNode* partner = current.partner) {
            for (NavLink* link = partner->portalLinks; link; link = link->NextFor(*partner)) {
                if (!(link->length < kSearchReset))
                    continue;
                NavNode* reached = link->OtherEnd(current);
                if (!reached || reached == &current || !reached->IsPortal())
                    continue;
                auto& next = static_cast<NavPortalNode&>(*reached);
                NavSearchSlot& ns = SlotOf(next);
                float newCost = StepCost(cs.g, link->length);
                if (maxCost != 0 && newCost > static_cast<float>(maxCost))
                    return {};
                // An equal cost keeps the earlier route: 14 against 14 leaves the parent as it
                // was.
                if ((ns.state == 1 || ns.state == 2) && static_cast<float>(TruncToInt(ns.g)) <= newCost) {
                    // Also an open node: it stays in the heap until popped.
                    Close(next);
                    continue;
                }
                if (mode == 1 && !IsGoal(next) && IsCrossingBlocked(owner, current))
                    newCost = 2.0f * newCost;
                if (mode == 2 && !IsGoal(next) && IsCrossingBlocked(owner, current)) {
                    Close(next);
                    continue;
                }
                ns.g = newCost;
                // With no estimate of the way left, f is simply g, the cost so far.
                ns.f = newCost;
                ns.parent = &current;
                if (ns.state == 2) {
                    const auto found = std::find(closed_.begin(), closed_.end(), &next);
                    if (found != closed_.end()) {
                        closed_.erase(found);
                        ns.state = 0;
                    }
                }
                if (ns.state == 1)
                    HeapErase(open, &next);
                HeapPush(open, &next, slot);
                ns.state = 1;
            }
        }
        Close(current);
        current_ = nullptr;
    }
}

bool SecondPathSearch::IsGoal(NavPortalNode& node)
{
    const NavPortalNode* partner = node.partner;
    if (!partner || partner->roomIndex != goalRoom_ || !partner->links)
        return false;
    NavNode* entry = partner->links->OtherEnd(*partner);
    if (!entry)
        return false;
    if (!target_ || !owner_)
        return true;
    std::int32_t length = 0;
    bool found = true;
    // The A* search answers a start that is its own goal with an empty path, so an entry at the
    // target's position must be accepted without asking.
    if (!(entry->position == target_->position))
        found = !context_->pathSearches[0].SearchInSlot(InnerSlot, owner_, entry, target_, length).empty();
    NavSearchSlot& slot = SlotOf(node);
    // A cost of 14 and an inner path of 6 give a total of 20. The first reachable entry popped
    // ends the search, so the totals of different entries are not compared.
    slot.f = static_cast<float>(length) + slot.g;
    return found;
}

bool SecondPathSearch::IsCrossingBlocked(const NpcRecord* owner, NavPortalNode& node)
{
    NavNode* parent = SlotOf(node).parent;
    if (!owner || !parent)
        return false;
    NavNode* from = static_cast<NavPortalNode*>(parent)->partner;
    PathSearch& inner = context_->pathSearches[0];
    const ScopedExposureMode excluding(inner, 2);
    std::int32_t length = 0;
    return inner.SearchInSlot(InnerSlot, owner, from, &node, length).empty();
}

// Counts the parent links, which leaves the start out: start, A, B give 2, and the start alone is
// raised to 1. A chain too long for its total is refused with 0: a limit of 3 lets 4 links pass
// and stops at a fifth.
std::int32_t SecondPathSearch::CountSteps(NavNode& end) const
{
    const std::int32_t limit = TruncToInt(SlotOf(end).f);
    std::int32_t count = 0;
    for (const NavNode* at = &end; at->searchSlots[Slot()].parent; at = at->searchSlots[Slot()].parent) {
        if (count > limit)
            return 0;
        ++count;
    }
    return std::max(count, 1);
}

std::vector<NavPortalNode*> SecondPathSearch::BuildResult(std::int32_t& steps, std::int32_t& cost,
                                                          NavPortalNode& end) const
{
    const std::int32_t count = CountSteps(end);
    if (count == 0)
        return {};
    std::vector<NavPortalNode*> route(static_cast<std::size_t>(count));
    NavNode* at = &end;
    // Filled from the back, so the list runs in travel order; for start, A, B it becomes A, B.
    for (std::size_t i = route.size(); i-- > 0 && at;) {
        route[i] = static_cast<NavPortalNode*>(at);
        at = SlotOf(*at).parent;
    }
    steps = count;
    const float total = SlotOf(end).f;
    cost = count == 1 && total == kSearchReset ? 1 : TruncToInt(total);
    return route;
}
