/*
 * Turns a room's floors into a grid that can be walked cell by cell. Init samples the floor
 * heights at each grid point and judges them at once, writing into two flat arrays with one slot
 * layout; the queries have something to read only after it. A walk then carries a height from cell
 * to neighbouring cell, which keeps it on one of several stacked floors and lets it follow slopes.
 */
#include "aibridge/NavGrid.h"

#include "aibridge/NavNet.h"
#include "core/KivError.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cmath>

namespace {

// A floor with another this close above it is too low to stand on.
constexpr float Headroom = 6.0f;

} // namespace

void NavGrid::Init(const RoomTemplate& roomTemplate, const NavNet& net, float cellSize, int depth, const BBox& box,
                   float standingWidth, float heightTolerance)
{
    box_ = box;
    cellSize_ = cellSize;
    depth_ = std::max(depth, 2);
    standingWidth_ = standingWidth;
    heightTolerance_ = heightTolerance;
    // Snapped down to a multiple of the cell size, then moved one cell out: with cells of 1.5 and
    // a box from 4.0 the origin is 3.0 - 1.5 = 1.5.
    originX_ = cellSize * std::floor(box.min.x / cellSize) - cellSize;
    originY_ = cellSize * std::floor(box.min.y / cellSize) - cellSize;
    const float spanX = (box.max.x - box.min.x) / cellSize + 2.0f;
    const float spanY = (box.max.y - box.min.y) / cellSize + 2.0f;
    // Also refuses a box or cell size that is not a number.
    if (!std::isfinite(originX_) || !std::isfinite(originY_) || !(spanX >= 0.0f && spanY >= 0.0f) ||
        !(std::trunc(static_cast<double>(spanX)) * std::trunc(static_cast<double>(spanY)) <= NavNet::MaxGridCells))
        throw KivError("Room too large for navigation net: " + roomTemplate.fileName);
    columns_ = static_cast<int>(spanX);
    rows_ = static_cast<int>(spanY);

    const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    heights_.assign(cells * static_cast<std::size_t>(depth_), 0.0f);
    flags_.assign(cells * static_cast<std::size_t>(depth_), 0);
    // The count takes slot 0, so depth 8 keeps seven heights and the minimum of 2 keeps one;
    // further floors are dropped.
    const auto kept = static_cast<std::size_t>(depth_ - 1);
    for (int i = 0; i < columns_; ++i) {
        for (int j = 0; j < rows_; ++j) {
            const std::vector<float> found = roomTemplate.FloorHeightsAt(GridPoint(i, j));
            const std::size_t count = std::min(found.size(), kept);
            float* cell = &heights_[Slot(i, j)];
            cell[0] = static_cast<float>(count);
            std::copy_n(found.begin(), count, cell + 1);
            EvaluateCell(net, i, j);
        }
    }
}

Vertex3 NavGrid::GridPoint(int i, int j) const
{
    return {originX_ + static_cast<float>(i) * cellSize_, originY_ + static_cast<float>(j) * cellSize_, 0.0f};
}

int NavGrid::Count(int i, int j) const
{
    return OnGrid(i, j) ? static_cast<int>(heights_[Slot(i, j)]) : 0;
}

// Not bounds-checked, unlike Count: k has to lie between 1 and Count(i, j).
float NavGrid::Height(int i, int j, int k) const
{
    return heights_[Slot(i, j) + static_cast<std::size_t>(k)];
}

bool NavGrid::Usable(int i, int j, int k) const
{
    return flags_[Slot(i, j) + static_cast<std::size_t>(k)] != 0;
}

void NavGrid::EvaluateCell(const NavNet& net, int i, int j)
{
    const std::size_t slot = Slot(i, j);
    const int count = Count(i, j);
    const Vertex3 point = GridPoint(i, j);
    flags_[slot] = 0;
    for (int k = 1; k <= count; ++k) {
        const float height = heights_[slot + static_cast<std::size_t>(k)];
        bool usable = net.HasStandingRoom({point.x, point.y, height}, standingWidth_);
        for (int m = 1; m <= count && usable; ++m) {
            // With floors at 0, 5 and 20 the lowest is refused for the one 5 above it, while the
            // middle one has 15 and passes. A floor's own entry gives 0 and is ignored.
            const float above = heights_[slot + static_cast<std::size_t>(m)] - height;
            if (above > 0.0f && above < Headroom)
                usable = false;
        }
        flags_[slot + static_cast<std::size_t>(k)] = usable ? 1 : 0;
    }
}

bool NavGrid::FindHeight(int i, int j, float& z) const
{
    const int count = Count(i, j);
    for (int k = 1; k <= count; ++k) {
        const float height = Height(i, j, k);
        if (std::fabs(height - z) < heightTolerance_ && Usable(i, j, k)) {
            z = height;
            return true;
        }
    }
    return false;
}

bool NavGrid::NearEdge(int i0, int j0, float z0, int radius) const
{
    bool ok = true;
    bool rimFails = false;
    // Four quadrants, one for each pair of signs, are walked outward. With radius 1 the 3 by 3
    // block must be reachable step by step, and a step into the ring around it must fail; the
    // ring's corners are not tried.
    for (const int s : {1, -1}) {
        float rowHeight = z0;
        for (int i = i0; (i - i0) * s <= radius && ok; i += s) {
            const bool innerRow = (i - i0) * s < radius;
            for (const int t : {1, -1}) {
                if (!ok)
                    break;
                float z = rowHeight;
                for (int j = j0; (j - j0) * t <= radius && ok; j += t) {
                    float ahead = z;
                    float diagonal = z;
                    if ((j - j0) * t < radius && innerRow) {
                        ok = FindHeight(i + s, j, ahead) && ok;
                        ok = FindHeight(i + s, j + t, diagonal) && ok;
                        ok = FindHeight(i, j + t, z) && ok;
                    } else {
                        rimFails = !FindHeight(i + s, j, ahead) || rimFails;
                        if (innerRow)
                            rimFails = !FindHeight(i + s, j + t, diagonal) || rimFails;
                        // The call stands before ||, so z moves on along the row even when a rim
                        // failure is already known.
                        rimFails = !FindHeight(i, j + t, z) || rimFails;
                    }
                }
            }
            // Carries the height along column j0 to start the next row. The result needs no check:
            // inside the radius the same step, if it failed, has already cleared ok.
            FindHeight(i + s, j0, rowHeight);
        }
    }
    return ok && rimFails;
}
