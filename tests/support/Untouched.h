#pragma once
// A point no computation gives: an out-parameter set to it first shows whether a call wrote it.
#include "core/Vertex3.h"

inline constexpr Vertex3 Untouched{-777.0f, -777.0f, -777.0f};
