#pragma once
// The floor queries' working parts. The queries themselves, and the building of a template's
// floor regions, are RoomTemplate members (BuildFloorRegions, EnsureFloorRegions,
// DrawFloorRegions, FloorHeightsAt, FloorPathExists); their bodies live in FloorRegions.cpp.
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class NavRegion;

// FloorHeightsAt reports at most this many floors, so callers' buffers need one more slot for
// the count.
inline constexpr std::int32_t MaxFloorHeights = 50;

// Where a straight walk crosses an edge of a region.
struct FloorCrossing {
    // |x - x0| + |y - y0| from the walk's start.
    float distance = 0.0f;
    Vertex3 point;
    // Whose edge it is; not owned.
    const NavRegion* region = nullptr;
};

// Crossings nearest first: a binary min-heap on distance. Equal distances leave in whatever
// order the heap gives.
class FloorCrossingHeap {
public:
    void Push(const FloorCrossing& crossing);
    // The nearest crossing, removed; none when the heap is empty.
    std::optional<FloorCrossing> Pop();
    // The nearest crossing, left in place; null when the heap is empty.
    const FloorCrossing* Top() const { return items_.empty() ? nullptr : &items_.front(); }

    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }

private:
    std::vector<FloorCrossing> items_;
};
