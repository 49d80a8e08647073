#pragma once
// The frame and memory statistics that WizardMode shows at exit.
#include <atomic>
#include <cstdint>
#include <string>

struct GameStats {
    // Main-loop passes, menus and loading screens included.
    std::int32_t frameCount = 0;
    // Frames of play and the milliseconds they took: the average leaves menus, loading and pauses out.
    std::int32_t playFrames = 0;
    std::uint32_t playTimeMs = 0;
    // Milliseconds the last level load spent uploading its rooms and lighting them.
    std::int32_t lightTimeMs = 0;
    // Bytes of texture memory at 16 bits per pixel.
    std::int32_t textureMemory = 0;
    // The triangles and the vertices every mesh read so far holds.
    std::int32_t mathMultiplies = 0;
    std::int32_t mathDivides = 0;
    // Of the last skeletal animation read.
    std::int32_t boneCount = 0;
    std::int32_t totalVertices = 0;
    std::int32_t unboundVertices = 0;
};

// "Game Stats:" and a line each for frames, fps, light time, texture memory and the maths
// counters, each ended by a line break; a seventh with the skeletal counts when there are bones.
// The average is over play alone; 0 before any.
std::string GameStatsText(const GameStats& stats);

// The counters the mesh, texture, skeletal-animation and room-upload code keep, into stats; the
// frame figures are left as they are.
void ReadProgramCounters(GameStats& stats);

// The frames of play and their time, told once per main-loop pass whether it played: a pass in
// play that follows one in play adds a frame and the time since that one, so the first pass back
// from a menu, the loading screen or a pause adds nothing of the time spent there. Counted on one
// thread; read from any.
class PlayFrameCounter {
public:
    void Count(bool playing, std::int32_t nowMs);
    std::int32_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    std::uint32_t TimeMs() const { return timeMs_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> frames_{0};
    std::atomic<std::uint32_t> timeMs_{0};
    std::int32_t lastMs_ = 0;
    bool lastPlaying_ = false;
};
