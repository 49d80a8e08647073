#pragma once
// The edge builder's survey of a room's floors: a square grid of cells, each holding the floor
// heights at its grid point and whether a walker can stand on each. The heights and the standing
// room are judged once per cell here, so the edge tests that step through many cells afterwards
// only read them.
#include "core/BBox.h"
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class NavNet;
class RoomTemplate;

class NavGrid {
public:
    // Slot 0 of a cell holds its height count, the rest its heights.
    static constexpr int DefaultDepth = 8;

    // Lays the grid over box (one cell of margin around it) and surveys every cell: the room
    // template's floor heights at its point, the first depth - 1 of them in the template's order,
    // and which may be stood on (net.HasStandingRoom with standingWidth, and no floor less than
    // 6.0 above). A box that is not finite, or a grid above NavNet::MaxGridCells, is a KivError
    // "Room too large for navigation net: " and the room file's name.
    void Init(const RoomTemplate& roomTemplate, const NavNet& net, float cellSize, int depth, const BBox& box,
              float standingWidth, float heightTolerance);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    // The point of column i, row j at height 0.
    Vertex3 GridPoint(int i, int j) const;
    // The cell's height count and its k-th height and flag (k from 1); 0 outside the grid.
    int Count(int i, int j) const;
    float Height(int i, int j, int k) const;
    bool Usable(int i, int j, int k) const;

    // A step into cell (i, j) from height z: the first usable height there closer than the height
    // tolerance replaces z. False, z unchanged, when there is none or the cell is off the grid.
    bool FindHeight(int i, int j, float& z) const;
    // Whether the floor at height z of cell (i0, j0) runs on unbroken for radius cells all round
    // and breaks somewhere at the rim, one cell further out.
    bool NearEdge(int i0, int j0, float z, int radius) const;

private:
    // Fills flags for the cell's heights.
    void EvaluateCell(const NavNet& net, int i, int j);
    bool OnGrid(int i, int j) const { return i >= 0 && j >= 0 && i < columns_ && j < rows_; }
    std::size_t Slot(int i, int j) const
    {
        return (static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(columns_)) *
            static_cast<std::size_t>(depth_);
    }

    int columns_ = 0;
    int rows_ = 0;
    int depth_ = DefaultDepth;
    float originX_ = 0.0f;
    float originY_ = 0.0f;
    float cellSize_ = 1.0f;
    float standingWidth_ = 3.0f;
    float heightTolerance_ = 2.0f;
    BBox box_;
    // Per cell: the count as a float, then the heights.
    std::vector<float> heights_;
    // Per cell, slot by slot: whether that height may be stood on (slot 0 unused).
    std::vector<std::uint8_t> flags_;
};
