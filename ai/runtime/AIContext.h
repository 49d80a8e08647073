#pragma once
// A second path to the context's header, ai/AIContext.h, for bench/AiStepBench.cpp's include.
#include "ai/AIContext.h"
