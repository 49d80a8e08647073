#pragma once
// Axis-aligned boxes: BBox in 3-D (object and mesh bounds, collision filters), BBox2 in 2-D.
#include "core/Vertex3.h"

struct BBox {
    Vertex3 min;
    Vertex3 max;
    bool empty = true;
    bool full = false;

    BBox() = default;
};
