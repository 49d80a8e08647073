#pragma once
// A placement that turns and moves, for the tests of a mesh answering in its placer's frame: a
// quarter turn about z, then 10 along x, so local x runs along world y.
#include "core/Matrix34.h"

inline Matrix34 QuarterTurnPlacement()
{
    return Matrix34({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0});
}
