#pragma once
// The objects of one room bucketed by their contact bounds (WorldObject::ContactBounds) in a
// uniform grid over x and y, so that a sweep asks only the objects near it instead of every
// object of the room. The grid is brought to the first query's game time (once per world tick:
// every object measured again) and kept up to date within that time by Refresh, which the motion
// code calls for each object it moved, turned into another kind or pushed; a change to the list
// itself (an object entering or leaving the room) rebuilds it at the next query.
//
// The cells near the objects lie in one array, row by row, each a run of entry numbers, so that a
// query reads a few adjacent runs instead of a list of its own per cell. Runs are filed whole; an
// object whose cells change afterwards is asked by every query from then on, until so many have
// moved that the cells are filed again (its old runs still name it, and its bounds, read again,
// leave it out there).
//
// A query answers in the order of the room's list, which the contact loops rely on (the first
// object hit wins, bumps change speeds for the pairs after them). Bounds are widened a little, so
// rounding never loses an object its exact test would meet; the caller still runs that test.
// Game thread only: the room calls it under the world lock.
#include "core/BBox.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class WorldObject;

class ContactGrid {
public:
    // Feet per cell side: a few soldiers' widths, so a walker's sweep meets one to four cells.
    static constexpr float CellSize = 4.0f;
    // An object over more cells than this is asked by every query instead.
    static constexpr std::int32_t MaxCellsPerObject = 64;
    // The window of cells looked up by index reaches this many cells beyond the objects, and
    // holds at most MaxWindowCells (a room of scattered far-off objects keeps its cells by key).
    static constexpr std::int32_t WindowMargin = 4;
    static constexpr std::int64_t MaxWindowCells = 16384;
    // Below this many objects a room asks them all: the grid's upkeep would cost more than it saves.
    static constexpr std::size_t MinObjects = 32;

    // Every object read again at the next query (the list rebuilt when it changed).
    void Invalidate() { stale_ = true; }
    // The object's bounds read again at the grid's time; nothing when the grid is stale or does not
    // hold the object.
    void Refresh(const WorldObject& object);
    // Appends to out, in the list's order, every entry of the list whose bounds meet the box and
    // every entry without bounds. Rebuilds from the list first when stale or built for another
    // time. A box that is empty, full or not finite gets the whole list.
    void Near(const std::vector<WorldObject*>& objects, std::int32_t timeMs, const BBox& box,
              std::vector<WorldObject*>& out);

private:
    static constexpr std::uint32_t None = 0xffffffffu;

    struct Entry {
        WorldObject* object = nullptr;
        BBox bounds;
        // Cells covered, inclusive; only meaningful when bounded.
        std::int32_t cellX0 = 0, cellY0 = 0, cellX1 = 0, cellY1 = 0;
        bool bounded = false;
        // Listed in moved_: its cells changed since they were filed.
        bool moved = false;
        // The next entry of the same object (a list may hold one object twice).
        std::uint32_t nextSame = None;
    };
    // Past this many moved entries, which every query asks, the cells are filed again.
    static constexpr std::size_t MaxMoved = 16;

    void Rebuild(const std::vector<WorldObject*>& objects, std::int32_t timeMs);
    // Reads the object's bounds into the entry (not into the cells).
    void Measure(Entry& entry) const;
    // Measures the entry again: one that becomes unbounded joins unbounded_ and one that covers
    // other cells joins moved_.
    void Remeasure(std::uint32_t id);
    // Files every bounded entry in the cells it covers; none is moved afterwards.
    void FileCells();
    // Sets the window over the cells the bounded entries cover, with a margin to move into.
    void PlaceWindow();
    // The window's index of the cell; -1 outside the window.
    std::int64_t WindowIndex(std::int32_t x, std::int32_t y) const;
    // The slot of first_ that holds the object, or the empty one where it would go.
    std::pair<const WorldObject*, std::uint32_t>& FirstSlot(const WorldObject* object);

    std::vector<Entry> entries_;
    // Each object's first entry by the object's address, in open addressing over a power-of-two
    // table at most half full: the lookup of every move reads a slot or two of one array.
    std::vector<std::pair<const WorldObject*, std::uint32_t>> first_;
    // The cells of the window, row by row, set at each filing around the room's objects, are
    // looked up by index: cell i holds windowIds_[windowStart_[i]] up to windowStart_[i + 1]. The
    // cells outside it are looked up by key.
    std::vector<std::uint32_t> windowStart_;
    std::vector<std::uint32_t> windowIds_;
    std::int32_t windowX_ = 0;
    std::int32_t windowY_ = 0;
    std::int32_t windowWidth_ = 0;
    std::int32_t windowHeight_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    // Entries asked by every query, ascending.
    std::vector<std::uint32_t> unbounded_;
    // Bounded entries whose cells changed since the filing, also asked by every query.
    std::vector<std::uint32_t> moved_;
    // Per entry, the last query that took it; with the query counter it drops repeats.
    std::vector<std::uint32_t> seen_;
    std::uint32_t query_ = 0;
    // A query's bounded hits, in its first entries; one place per entry.
    std::vector<std::uint32_t> found_;
    std::int32_t timeMs_ = 0;
    bool stale_ = true;
};
