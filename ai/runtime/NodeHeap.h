#pragma once
// The open lists of the AI's searches: arrays of nodes kept as binary min-heaps on the f (total)
// of one search slot. The order among equal keys is part of the searches' results, so the rules
// are fixed here: a sift-up stops below a parent of equal key (a later push stays below an
// earlier one); a pop moves the hole down taking the right child when its key is not above the
// left's, then sifts the array's last element up from the hole. A node taken out of the middle
// leaves the later entries one place up, the array not re-ordered.
//
// Two kinds share the rules. The A* search's NodeHeap keeps each node's f beside it as it was
// pushed, so comparisons read the array alone: there a node's f changes only while it is off the
// heap or with its entry taken out and pushed again. The portal search's LiveNodeHeap reads the
// f from the node at each comparison: it may close a node still on its heap and push it again.
#include "aibridge/NavNode.h"

#include <algorithm>
#include <cstddef>
#include <vector>

struct NodeHeapEntry {
    float key;
    NavNode* node;
};
using NodeHeap = std::vector<NodeHeapEntry>;
using LiveNodeHeap = std::vector<NavNode*>;

// The value of g, h and f in a reset slot, also the searches' "none".
inline constexpr float kSearchReset = 1e8f;

// The slot back in its reset state: 1e8 three times, untouched, no parent.
inline void ResetSearchSlot(NavNode& node, std::size_t slot)
{
    node.searchSlots[slot] = NavSearchSlot{};
}

namespace NodeHeapRules {

inline NavNode* NodeOf(const NodeHeapEntry& entry)
{
    return entry.node;
}
inline NavNode* NodeOf(NavNode* node)
{
    return node;
}

// Moves the element at `at` up while its parent's key is strictly larger.
template <class Entry, class KeyOf> void SiftUp(std::vector<Entry>& heap, std::size_t at, KeyOf keyOf)
{
    const Entry entry = heap[at];
    const float key = keyOf(entry);
    while (at > 0) {
        const std::size_t parent = (at - 1) / 2;
        if (!(keyOf(heap[parent]) > key))
            break;
        heap[at] = heap[parent];
        at = parent;
    }
    heap[at] = entry;
}

// The root's node; the heap must not be empty.
template <class Entry, class KeyOf> NavNode* Pop(std::vector<Entry>& heap, KeyOf keyOf)
{
    NavNode* const top = NodeOf(heap.front());
    const Entry last = heap.back();
    heap.pop_back();
    const std::size_t size = heap.size();
    if (size == 0)
        return top;
    std::size_t hole = 0;
    for (;;) {
        const std::size_t left = 2 * hole + 1;
        if (left >= size)
            break;
        const std::size_t right = left + 1;
        const std::size_t child = right < size && !(keyOf(heap[right]) > keyOf(heap[left])) ? right : left;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = last;
    SiftUp(heap, hole, keyOf);
    return top;
}

} // namespace NodeHeapRules

// Pushes the node with its slot's f as key.
inline void HeapPush(NodeHeap& heap, NavNode* node, std::size_t slot)
{
    heap.push_back({node->searchSlots[slot].f, node});
    NodeHeapRules::SiftUp(heap, heap.size() - 1, [](const NodeHeapEntry& entry) { return entry.key; });
}
inline NavNode* HeapPop(NodeHeap& heap)
{
    return NodeHeapRules::Pop(heap, [](const NodeHeapEntry& entry) { return entry.key; });
}

inline void HeapPush(LiveNodeHeap& heap, NavNode* node, std::size_t slot)
{
    heap.push_back(node);
    NodeHeapRules::SiftUp(heap, heap.size() - 1, [slot](const NavNode* n) { return n->searchSlots[slot].f; });
}
inline NavNode* HeapPop(LiveNodeHeap& heap, std::size_t slot)
{
    return NodeHeapRules::Pop(heap, [slot](const NavNode* n) { return n->searchSlots[slot].f; });
}

// Takes the node's first entry out of the array.
template <class Entry> void HeapErase(std::vector<Entry>& heap, const NavNode* node)
{
    const auto found = std::find_if(heap.begin(), heap.end(),
                                    [node](const Entry& entry) { return NodeHeapRules::NodeOf(entry) == node; });
    if (found != heap.end())
        heap.erase(found);
}

// The end of a search: every node of its open and closed lists, and the node it popped last,
// back at rest, and the lists empty.
template <class Entry>
void ResetSearchLists(std::vector<Entry>& open, std::vector<NavNode*>& closed, NavNode*& current, std::size_t slot)
{
    for (const Entry& entry : open)
        ResetSearchSlot(*NodeHeapRules::NodeOf(entry), slot);
    open.clear();
    for (NavNode* node : closed)
        ResetSearchSlot(*node, slot);
    closed.clear();
    if (current)
        ResetSearchSlot(*current, slot);
    current = nullptr;
}
