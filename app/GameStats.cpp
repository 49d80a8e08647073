#include "app/GameStats.h"

#include <locale>
#include <sstream>

std::string GameStatsText(const GameStats& stats)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Game Stats:\n";
    text << " total frames: " << stats.frameCount << "\n";
    text << " average fps: " << stats.frameCount * 1000.0 / stats.runTimeMs << "\n";
    text << " Time to calculate lights: " << stats.lightTimeMs * 0.001 << "\n";
    text << " Texture Mem at 16bpp " << stats.textureMemory << "\n";
    text << " Math multiplier = " << stats.mathMultiplies << "*3 /" << stats.mathDivides << "\n";
    if (stats.boneCount > 0) {
        const std::int64_t perFrame =
            6 * (static_cast<std::int64_t>(stats.unboundVertices) + 8 * static_cast<std::int64_t>(stats.boneCount));
        text << " Frames = " << (perFrame != 0 ? 407378 / perFrame : 0) << " Bones = " << stats.boneCount
             << " BoneVerts = " << static_cast<std::int64_t>(stats.totalVertices) - stats.unboundVertices
             << " TotalVerts = " << stats.totalVertices << "\n";
    }
    return text.str();
}
