#pragma once
// The context now lives at the library's root; this name stays until bench/AiStepBench.cpp, which
// another change edits, includes "ai/AIContext.h" itself.
#include "ai/AIContext.h"
