#pragma once
// The open lists of the AI's searches: arrays of nodes kept as binary min-heaps on the f (total)
// of one search slot. The order among equal keys is part of the searches' results, so the rules
// are fixed here: a sift-up stops below a parent of equal key (a later push stays below an
// earlier one); a pop moves the hole down taking the right child when its key is not above the
// left's, then sifts the array's last element up from the hole.
#include "aibridge/NavNode.h"

#include <algorithm>
#include <cstddef>
#include <vector>

using NodeHeap = std::vector<NavNode*>;

// The value of g, h and f in a reset slot, also the searches' "none".
inline constexpr float kSearchReset = 1e8f;

// The slot back in its reset state: 1e8 three times, untouched, no parent.
inline void ResetSearchSlot(NavNode& node, std::size_t slot)
{
    node.searchSlots[slot] = NavSearchSlot{};
}

inline float HeapKey(const NavNode* node, std::size_t slot)
{
    return node->searchSlots[slot].f;
}

// Moves the element at `at` up while its parent's key is strictly larger.
inline void HeapSiftUp(NodeHeap& heap, std::size_t at, std::size_t slot)
{
    NavNode* const node = heap[at];
    const float key = HeapKey(node, slot);
    while (at > 0) {
        const std::size_t parent = (at - 1) / 2;
        if (!(HeapKey(heap[parent], slot) > key))
            break;
        heap[at] = heap[parent];
        at = parent;
    }
    heap[at] = node;
}

inline void HeapPush(NodeHeap& heap, NavNode* node, std::size_t slot)
{
    heap.push_back(node);
    HeapSiftUp(heap, heap.size() - 1, slot);
}

// The root; the heap must not be empty.
inline NavNode* HeapPop(NodeHeap& heap, std::size_t slot)
{
    NavNode* const top = heap.front();
    NavNode* const last = heap.back();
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
        const std::size_t child =
            right < size && !(HeapKey(heap[right], slot) > HeapKey(heap[left], slot)) ? right : left;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = last;
    HeapSiftUp(heap, hole, slot);
    return top;
}

// Takes the first occurrence of the node out of the array; the later elements move up one place
// and the array is not re-ordered.
inline void HeapErase(NodeHeap& heap, const NavNode* node)
{
    const auto found = std::find(heap.begin(), heap.end(), node);
    if (found != heap.end())
        heap.erase(found);
}

// The end of a search: every node of its open and closed lists, and the node it popped last,
// back at rest, and the lists empty.
inline void ResetSearchLists(NodeHeap& open, std::vector<NavNode*>& closed, NavNode*& current, std::size_t slot)
{
    for (NavNode* node : open)
        ResetSearchSlot(*node, slot);
    open.clear();
    for (NavNode* node : closed)
        ResetSearchSlot(*node, slot);
    closed.clear();
    if (current)
        ResetSearchSlot(*current, slot);
    current = nullptr;
}
