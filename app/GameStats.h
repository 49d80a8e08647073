#pragma once
// The frame and memory statistics that WizardMode shows at exit.
#include <cstdint>
#include <string>

struct GameStats {
    std::int32_t frameCount = 0;
    // Milliseconds from the window's creation (or the last level load) to the exit.
    std::uint32_t runTimeMs = 0;
    // Milliseconds the last level load spent on lights.
    std::int32_t lightTimeMs = 0;
    // Bytes of texture memory at 16 bits per pixel.
    std::int32_t textureMemory = 0;
    std::int32_t mathMultiplies = 0;
    std::int32_t mathDivides = 0;
    std::int32_t boneCount = 0;
    std::int32_t totalVertices = 0;
    std::int32_t unboundVertices = 0;
};

// "Game Stats:" and a line each for frames, fps, light time, texture memory and the maths
// counters, each ended by a line break; a seventh with the skeletal counts when there are bones.
std::string GameStatsText(const GameStats& stats);
