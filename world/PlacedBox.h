#pragma once
// Boxes of placed things, as the lighting compares them: a placement's rotation is left out, only
// its origin moves the box.
#include "core/BBox.h"
#include "core/Matrix34.h"

inline Vertex3 PlacementOrigin(const Matrix34& placement)
{
    return {placement.m[3], placement.m[7], placement.m[11]};
}

// The box moved by offset; an empty or full box stays as it is.
inline BBox MovedBox(const BBox& box, const Vertex3& offset)
{
    if (box.empty || box.full)
        return box;
    BBox moved = box;
    moved.min += offset;
    moved.max += offset;
    return moved;
}
