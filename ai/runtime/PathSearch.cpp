/*
 * Runs an A* search over linked nav nodes and returns the points to walk, without the start. The
 * working state of a search lies in the nodes themselves, in the slot that slot_ selects, next to
 * an open heap and a closed list. SearchInSlot seeds the start, expands the node with the lowest f
 * until one lies at the goal, and has BuildPath follow the parents back. Init must have set the
 * context for the nav lock, the occupancy test and the exposure test to work; the options set for
 * a search last for that search only, except exposureMode.
 */
#include "ai/runtime/PathSearch.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"

#include <algorithm>

namespace {

// An enemy of this class never counts as a watcher.
constexpr std::uint8_t UnwatchingClass = 20;

} // namespace

void PathSearch::Init(int searcher, AIContext& context)
{
    searcher_ = searcher;
    slot_ = static_cast<std::size_t>(searcher);
    context_ = &context;
}

void PathSearch::ResetNode(NavNode& node) const
{
    ResetSearchSlot(node, slot_);
}

void PathSearch::Reset()
{
    ResetSearchLists(Open(), closed_, current_, slot_);
}

void PathSearch::Close(NavNode& node)
{
    closed_.push_back(&node);
    // State 2 means closed, 1 means in the open heap, and 0 means in neither.
    node.searchSlots[slot_].state = 2;
}

std::vector<Vertex3> PathSearch::Search(const NpcRecord* npc, NavNode* start, NavNode* goal, std::int32_t& length)
{
    return SearchInSlot(static_cast<std::size_t>(searcher_), npc, start, goal, length);
}

std::vector<Vertex3> PathSearch::SearchInSlot(std::size_t slot, const NpcRecord* npc, NavNode* start, NavNode* goal,
                                              std::int32_t& length)
{
    // These exits leave length as it was; a failure further on leaves it at 0.
    if (!start || !goal || slot >= start->searchSlots.size())
        return {};
    length = 0;
    // Declared before the cleanup and so destroyed after it: the nodes are reset while the lock is
    // still held. Without a context the lock object is empty and nothing is locked.
    const std::unique_lock<NavMutex> nav = context_ ? context_->LockNav() : std::unique_lock<NavMutex>();
    // The slot goes back to the searcher's own, and the per-search options are cleared, however
    // the search ends.
    struct Cleanup {
        PathSearch& search;
        std::size_t own;
        ~Cleanup()
        {
            // Must come before slot_ is restored, or it would clear the searcher's own slot
            // instead of the one just used.
            search.Reset();
            search.avoidOccupied = false;
            search.startFlag = false;
            search.slot_ = own;
        }
    } cleanup{*this, slot_};
    slot_ = slot;
    start_ = start;
    goal_ = goal;
    goalPosition_ = goal->position;
    npc_ = npc;
    // The cached answer belongs to the previous search's character and goal.
    exposed_.reset();

    NodeHeap& open = Open();
    NavSearchSlot& first = start->searchSlots[slot];
    first.g = 0.0f;
    first.h = Distance(start->position, goalPosition_);
    first.f = first.g + first.h;
    first.parent = nullptr;
    HeapPush(open, start, slot);
    first.state = 1;

    while (closed_.size() < MaxClosed) {
        if (open.empty())
            return {};
        NavNode& x = *HeapPop(open);
        // While it is expanded, the node is in neither list; current_ lets Reset reach it if the
        // search stops midway.
        current_ = &x;
        NavSearchSlot& xs = x.searchSlots[slot];
        if (IsUnsetPoint(x.position))
            return {};
        xs.state = 0;
        // Any node at the goal's position ends the search, and the path is built from it.
        if (x.position == goalPosition_)
            return BuildPath(x, length);
        for (NavLink* link = x.links; link; link = link->NextFor(x)) {
            if (context_ && context_->StopRequested())
                return {};
            NavNode* d = link->OtherEnd(x);
            // A closed link is never used; its far node stays reachable over other links.
            if (!d || d == &x || link->width == 0.0f)
                continue;
            NavSearchSlot& ds = d->searchSlots[slot];
            float c = link->length + xs.g;
            // An untouched node is taken at any cost, a known one only when this way is cheaper.
            // With xs.g 7 and a link of 4, a node known at 12 is taken over at 11.
            if (!(ds.state == 0 || c < ds.g))
                continue;
            // The goal is exempt from the occupancy and exposure tests below, which could
            // otherwise make it unreachable.
            const bool atGoal = d->position == goalPosition_;
            // This takes the world lock while the nav lock is held, so the order is nav first,
            // then world.
            if (avoidOccupied && npc && !atGoal && context_ &&
                context_->registry.IsPointOccupied(d->position, npc->room, npc->characterId)) {
                Close(*d);
                continue;
            }
            // The doubling covers the whole cost up to this node, not just the link: 10 so far
            // plus a link of 5 becomes 30.
            if (exposureMode == 1 && !atGoal && Exposed())
                c = 2.0f * c;
            // Exposed() judges the goal, not this node. In this mode an exposed goal is reached
            // only if it is linked directly to the start.
            if (exposureMode == 2 && !atGoal && Exposed()) {
                Close(*d);
                continue;
            }
            ds.g = c;
            ds.h = Distance(d->position, goalPosition_);
            ds.f = ds.g + ds.h;
            ds.parent = &x;
            // A closed node reached more cheaply is opened again, so it must leave the closed
            // list, whose size also limits the search.
            if (ds.state == 2 && !closed_.empty()) {
                const auto found = std::find(closed_.begin(), closed_.end(), d);
                if (found != closed_.end())
                    closed_.erase(found);
                ds.state = 0;
            }
            // Its place in the heap depends on f, which has changed, so it is taken out and pushed
            // anew.
            if (ds.state == 1)
                HeapErase(open, d);
            HeapPush(open, d, slot);
            ds.state = 1;
        }
        Close(x);
        current_ = nullptr;
    }
    return {};
}

std::vector<Vertex3> PathSearch::BuildPath(NavNode& end, std::int32_t& length) const
{
    const NavSearchSlot& es = end.searchSlots[slot_];
    // A chain longer than the cost's whole part gives no path (links shorter than 1 included).
    const std::int32_t limit = TruncToInt(es.f);
    std::int32_t steps = 0;
    for (const NavNode* at = &end; at->searchSlots[slot_].parent; at = at->searchSlots[slot_].parent) {
        if (++steps > limit)
            return {};
    }
    // The start already lies at the goal; the caller sees the same empty result as for a failed
    // search.
    if (steps == 0)
        return {};
    std::vector<Vertex3> points(static_cast<std::size_t>(steps));
    const NavNode* at = &end;
    // Parents lead from the goal backwards, so filling from the rear gives walking order.
    for (std::size_t i = points.size(); i-- > 0;) {
        points[i] = at->position;
        at = at->searchSlots[slot_].parent;
    }
    // Any doubling for exposure is included, so this can exceed the distance walked.
    length = TruncToInt(es.g);
    return points;
}

bool PathSearch::Exposed()
{
    // Asked at most once per search, since the answer can take a game call for each enemy.
    if (!exposed_)
        exposed_ = IsPointExposed(npc_, goalPosition_);
    return *exposed_;
}

bool PathSearch::IsPointExposed(const NpcRecord* npc, const Vertex3& point) const
{
    if (!npc || npc->characterId == 0 || !context_)
        return false;
    const AIContext& context = *context_;
    // The point may be a record's own place: it is copied, like the rooms and teams the game
    // thread moves, before the game is asked.
    Vertex3 at;
    std::int32_t room = 0;
    std::uint8_t team = 0;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        at = point;
        room = npc->room;
        team = npc->teamId;
    }
    for (const auto& [id, enemy] : context.registry.Walk()) {
        if (!enemy)
            continue;
        {
            // Held only for this block, so it is released before the game is asked. The cheap
            // tests come first and spare the visibility call for enemies that are absent,
            // captured, dead, in another room or on no opposing side.
            const std::scoped_lock world(context.registry.WorldLock());
            if ((enemy->flags & (kFlagNotInGame | kFlagDisabled)) != 0)
                continue;
            if (enemy->teamId == 0 || enemy->teamId == team || enemy->classId == UnwatchingClass)
                continue;
            if ((enemy->flags & kFlagCaptured) != 0 || enemy->room != room || enemy->health == 0)
                continue;
        }
        // The test gets its own copy of the point.
        Vertex3 copy = at;
        if (context.Callbacks().checkVisible(context.Owner(), enemy->characterId, npc->characterId, &copy, room, 0))
            return true;
    }
    return false;
}
