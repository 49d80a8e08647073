/*
 * Gathers counters kept by other code into a GameStats, formats one as text, and measures play
 * time for the average frame rate. ReadProgramCounters has to run before GameStatsText for the
 * text to show current counters; the frame figures are filled in separately.
 */
#include "app/GameStats.h"

#include "render/Texture.h"
#include "world/BoneAnim.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// Clamps instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
std::int32_t Saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

std::string GameStatsText(const GameStats& stats)
{
    std::ostringstream text;
    // Keeps the decimal point and ungrouped digits whatever the global locale is.
    text.imbue(std::locale::classic());
    text << "Game Stats:\n";
    text << " total frames: " << stats.frameCount << "\n";
    text << " average fps: " << (stats.playTimeMs != 0 ? stats.playFrames * 1000.0 / stats.playTimeMs : 0.0) << "\n";
    text << " Time to calculate lights: " << stats.lightTimeMs * 0.001 << "\n";
    text << " Texture Mem at 16bpp " << stats.textureMemory << "\n";
    text << " Math multiplier = " << stats.mathMultiplies << "*3 /" << stats.mathDivides << "\n";
    if (stats.boneCount > 0) {
        // Widened to 64 bits before multiplying, so large counts don't overflow. With 100 unbound
        // vertices and 20 bones it is 6 * (100 + 160) = 1560, and the line shows 407378 / 1560 =
        // 261, the fraction dropped.
        const std::int64_t perFrame =
            6 * (static_cast<std::int64_t>(stats.unboundVertices) + 8 * static_cast<std::int64_t>(stats.boneCount));
        text << " Frames = " << (perFrame != 0 ? 407378 / perFrame : 0) << " Bones = " << stats.boneCount
             << " BoneVerts = " << static_cast<std::int64_t>(stats.totalVertices) - stats.unboundVertices
             << " TotalVerts = " << stats.totalVertices << "\n";
    }
    return text.str();
}

void ReadProgramCounters(GameStats& stats)
{
    stats.lightTimeMs = RoomTemplate::lastUploadMs.load();
    stats.textureMemory = TextureMemory();
    stats.mathMultiplies = Saturated(TriMesh::totalTriangles.load());
    stats.mathDivides = Saturated(TriMesh::totalVertices.load());
    stats.boneCount = BoneAnim::statBones.load();
    stats.totalVertices = BoneAnim::statBoneVertices.load();
    stats.unboundVertices = BoneAnim::statKeyVertices.load();
}

void PlayFrameCounter::Count(bool playing, std::int32_t nowMs)
{
    // Passes in play at 1000 and 1016, out of play at 1032, and in play at 5000 and 5016 count two
    // frames and 32 ms.
    if (playing && lastPlaying_) {
        // A timer that stepped back adds no time.
        const std::int64_t step = std::max<std::int64_t>(std::int64_t{nowMs} - lastMs_, 0);
        frames_.fetch_add(1, std::memory_order_relaxed);
        timeMs_.fetch_add(static_cast<std::uint32_t>(step), std::memory_order_relaxed);
    }
    // Updated on every pass, played or not, so that the next step is measured from this pass
    // alone.
    lastPlaying_ = playing;
    lastMs_ = nowMs;
}
