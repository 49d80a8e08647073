#include "world/ContactGrid.h"

#include "world/WorldObject.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

namespace {

// Widening of every bound and query: an absolute part, and a relative one for far coordinates,
// both well above the rounding of the exact tests' sums and squares.
constexpr float AbsolutePad = 0.01f;
constexpr float RelativePad = 1e-5f;
// Cell numbers stay far inside the int32 range, however far out an object stands.
constexpr float CellLimit = 1.0e6f;

bool Finite(const BBox& box)
{
    for (const float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z}) {
        if (!std::isfinite(v))
            return false;
    }
    return !box.empty && !box.full;
}

BBox Widened(const BBox& box)
{
    BBox wide = box;
    for (auto [lo, hi] : {std::pair{&wide.min.x, &wide.max.x}, std::pair{&wide.min.y, &wide.max.y},
                          std::pair{&wide.min.z, &wide.max.z}}) {
        const float pad = AbsolutePad + RelativePad * std::max(std::fabs(*lo), std::fabs(*hi));
        *lo -= pad;
        *hi += pad;
    }
    return wide;
}

std::int32_t CellOf(float v)
{
    return static_cast<std::int32_t>(std::floor(std::clamp(v / ContactGrid::CellSize, -CellLimit, CellLimit)));
}

// Every comparison made, without a branch between them.
bool Meets(const BBox& a, const BBox& b)
{
    return (a.min.x <= b.max.x) & (b.min.x <= a.max.x) & (a.min.y <= b.max.y) & (b.min.y <= a.max.y) &
        (a.min.z <= b.max.z) & (b.min.z <= a.max.z);
}

std::uint64_t CellKey(std::int32_t x, std::int32_t y)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}

} // namespace

void ContactGrid::Measure(Entry& entry) const
{
    entry.bounded = false;
    const std::optional<BBox> bounds = entry.object->ContactBounds(timeMs_);
    if (!bounds || !Finite(*bounds))
        return;
    entry.bounds = Widened(*bounds);
    entry.cellX0 = CellOf(entry.bounds.min.x);
    entry.cellY0 = CellOf(entry.bounds.min.y);
    entry.cellX1 = CellOf(entry.bounds.max.x);
    entry.cellY1 = CellOf(entry.bounds.max.y);
    const std::int64_t cells = (static_cast<std::int64_t>(entry.cellX1) - entry.cellX0 + 1) *
        (static_cast<std::int64_t>(entry.cellY1) - entry.cellY0 + 1);
    entry.bounded = cells <= MaxCellsPerObject;
}

std::int64_t ContactGrid::WindowIndex(std::int32_t x, std::int32_t y) const
{
    const std::int64_t column = static_cast<std::int64_t>(x) - windowX_;
    const std::int64_t row = static_cast<std::int64_t>(y) - windowY_;
    if (column >= 0 && column < windowWidth_ && row >= 0 && row < windowHeight_)
        return row * windowWidth_ + column;
    return -1;
}

void ContactGrid::PlaceWindow()
{
    windowWidth_ = 0;
    windowHeight_ = 0;
    std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    for (const Entry& entry : entries_) {
        if (!entry.bounded)
            continue;
        if (x1 < x0) {
            x0 = entry.cellX0;
            y0 = entry.cellY0;
            x1 = entry.cellX1;
            y1 = entry.cellY1;
        }
        x0 = std::min<std::int64_t>(x0, entry.cellX0);
        y0 = std::min<std::int64_t>(y0, entry.cellY0);
        x1 = std::max<std::int64_t>(x1, entry.cellX1);
        y1 = std::max<std::int64_t>(y1, entry.cellY1);
    }
    if (x1 < x0)
        return;
    const std::int64_t width = x1 - x0 + 1 + 2 * WindowMargin;
    const std::int64_t height = y1 - y0 + 1 + 2 * WindowMargin;
    if (width * height > MaxWindowCells)
        return;
    windowX_ = static_cast<std::int32_t>(x0 - WindowMargin);
    windowY_ = static_cast<std::int32_t>(y0 - WindowMargin);
    windowWidth_ = static_cast<std::int32_t>(width);
    windowHeight_ = static_cast<std::int32_t>(height);
}

std::pair<const WorldObject*, std::uint32_t>& ContactGrid::FirstSlot(const WorldObject* object)
{
    // Fibonacci hashing of the address; the table is never more than half full, so a free slot
    // ends every probe.
    const std::size_t mask = first_.size() - 1;
    std::size_t slot =
        static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(object) >> 4) * 0x9e3779b97f4a7c15ull >> 32) & mask;
    while (first_[slot].first && first_[slot].first != object)
        slot = (slot + 1) & mask;
    return first_[slot];
}

void ContactGrid::FileCells()
{
    for (const std::uint32_t id : moved_)
        entries_[id].moved = false;
    moved_.clear();
    // The cells outside the window keep their storage, unless objects have wandered over many
    // more cells than there are objects.
    if (cells_.size() > 4 * entries_.size() + 64)
        cells_.clear();
    for (auto& [key, cell] : cells_)
        cell.clear();
    PlaceWindow();
    // Counted into the slot after each cell's, so that the running sum leaves each cell's start;
    // then filled in the list's order.
    windowStart_.assign(static_cast<std::size_t>(windowWidth_) * static_cast<std::size_t>(windowHeight_) + 1, 0);
    for (const Entry& entry : entries_) {
        if (!entry.bounded)
            continue;
        for (std::int32_t y = entry.cellY0; y <= entry.cellY1; ++y) {
            for (std::int32_t x = entry.cellX0; x <= entry.cellX1; ++x) {
                if (const std::int64_t index = WindowIndex(x, y); index >= 0)
                    ++windowStart_[static_cast<std::size_t>(index) + 1];
            }
        }
    }
    std::partial_sum(windowStart_.begin(), windowStart_.end(), windowStart_.begin());
    windowIds_.resize(windowStart_.back());
    std::vector<std::uint32_t> next(windowStart_.begin(), windowStart_.end() - 1);
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        const Entry& entry = entries_[id];
        if (!entry.bounded)
            continue;
        for (std::int32_t y = entry.cellY0; y <= entry.cellY1; ++y) {
            for (std::int32_t x = entry.cellX0; x <= entry.cellX1; ++x) {
                if (const std::int64_t index = WindowIndex(x, y); index >= 0)
                    windowIds_[next[static_cast<std::size_t>(index)]++] = id;
                else
                    cells_[CellKey(x, y)].push_back(id);
            }
        }
    }
}

void ContactGrid::Rebuild(const std::vector<WorldObject*>& objects, std::int32_t timeMs)
{
    timeMs_ = timeMs;
    stale_ = false;
    // The list the grid holds (so every tick unless objects came or went): every entry is measured
    // again, and those whose cells changed are asked by every query until the next filing.
    if (entries_.size() == objects.size() && std::ranges::equal(entries_, objects, {}, &Entry::object)) {
        // Drawing between ticks leaves the objects out of the caches, and this pass would wait
        // for each in turn.
        for (const Entry& entry : entries_)
            entry.object->PrefetchHead();
        for (std::uint32_t id = 0; id < entries_.size(); ++id)
            Remeasure(id);
        return;
    }
    entries_.clear();
    first_.assign(std::bit_ceil(std::max<std::size_t>(2 * objects.size(), 8)), {nullptr, None});
    unbounded_.clear();
    entries_.resize(objects.size());
    seen_.assign(objects.size(), 0);
    found_.resize(objects.size());
    query_ = 0;
    // Backwards, so that each object's first entry heads its chain.
    for (std::size_t i = objects.size(); i-- > 0;) {
        const auto id = static_cast<std::uint32_t>(i);
        Entry& entry = entries_[i];
        entry.object = objects[i];
        auto& [object, first] = FirstSlot(entry.object);
        if (object)
            entry.nextSame = first;
        object = entry.object;
        first = id;
        Measure(entry);
    }
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        if (!entries_[id].bounded)
            unbounded_.push_back(id);
    }
    moved_.clear();
    FileCells();
}

void ContactGrid::Refresh(const WorldObject& object)
{
    // A grid not yet built with any object has no table.
    if (stale_ || first_.empty())
        return;
    const auto& [held, first] = FirstSlot(&object);
    if (!held)
        return;
    for (std::uint32_t id = first; id != None; id = entries_[id].nextSame)
        Remeasure(id);
}

void ContactGrid::Remeasure(std::uint32_t id)
{
    Entry& entry = entries_[id];
    const Entry before = entry;
    Measure(entry);
    if (entry.bounded == before.bounded &&
        (!entry.bounded ||
         (entry.cellX0 == before.cellX0 && entry.cellY0 == before.cellY0 && entry.cellX1 == before.cellX1 &&
          entry.cellY1 == before.cellY1)))
        return;
    if (!before.bounded)
        std::erase(unbounded_, id);
    if (!entry.bounded) {
        unbounded_.insert(std::ranges::upper_bound(unbounded_, id), id);
        return;
    }
    if (!entry.moved) {
        entry.moved = true;
        moved_.push_back(id);
        if (moved_.size() > MaxMoved)
            FileCells();
    }
}

void ContactGrid::Near(const std::vector<WorldObject*>& objects, std::int32_t timeMs, const BBox& box,
                       std::vector<WorldObject*>& out)
{
    if (!Finite(box)) {
        out.insert(out.end(), objects.begin(), objects.end());
        return;
    }
    if (stale_ || timeMs != timeMs_ || entries_.size() != objects.size())
        Rebuild(objects, timeMs);
    const BBox query = Widened(box);
    // Every entry is taken at most once, so found_ (sized to the entries) holds them all; writing
    // each candidate and counting only the hits keeps the scan of a crowded cell free of branches
    // that a crowd makes unpredictable.
    std::size_t count = 0;
    const std::int32_t x0 = CellOf(query.min.x);
    const std::int32_t y0 = CellOf(query.min.y);
    const std::int32_t x1 = CellOf(query.max.x);
    const std::int32_t y1 = CellOf(query.max.y);
    const std::int64_t cells = (static_cast<std::int64_t>(x1) - x0 + 1) * (static_cast<std::int64_t>(y1) - y0 + 1);
    if (cells > static_cast<std::int64_t>(entries_.size())) {
        // A long sweep (a fast shot) over more cells than there are objects: every bound is asked.
        for (std::uint32_t id = 0; id < entries_.size(); ++id) {
            found_[count] = id;
            count += static_cast<std::size_t>(entries_[id].bounded && Meets(entries_[id].bounds, query));
        }
    } else {
        if (++query_ == 0) {
            std::ranges::fill(seen_, 0u);
            query_ = 1;
        }
        // A run may still name an entry that has since moved or lost its bounds.
        const auto take = [&](std::uint32_t id) {
            const Entry& entry = entries_[id];
            const bool fresh = seen_[id] != query_;
            const bool meets = entry.bounded & Meets(entry.bounds, query);
            seen_[id] = query_;
            found_[count] = id;
            count += static_cast<std::size_t>(fresh & meets);
        };
        for (std::int32_t y = y0; y <= y1; ++y) {
            for (std::int32_t x = x0; x <= x1; ++x) {
                if (const std::int64_t index = WindowIndex(x, y); index >= 0) {
                    const auto cell = static_cast<std::size_t>(index);
                    for (std::uint32_t at = windowStart_[cell]; at < windowStart_[cell + 1]; ++at)
                        take(windowIds_[at]);
                } else if (const auto outside = cells_.find(CellKey(x, y)); outside != cells_.end()) {
                    for (const std::uint32_t id : outside->second)
                        take(id);
                }
            }
        }
        for (const std::uint32_t id : moved_)
            take(id);
    }
    const auto hits = found_.begin() + static_cast<std::ptrdiff_t>(count);
    std::ranges::sort(found_.begin(), hits);
    // The unbounded entries (ascending) merge in, so the answer keeps the list's order.
    std::size_t next = 0;
    for (auto at = found_.begin(); at != hits; ++at) {
        for (; next < unbounded_.size() && unbounded_[next] < *at; ++next)
            out.push_back(entries_[unbounded_[next]].object);
        out.push_back(entries_[*at].object);
    }
    for (; next < unbounded_.size(); ++next)
        out.push_back(entries_[unbounded_[next]].object);
}
