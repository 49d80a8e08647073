// The statistics box's text, exactly: six lines without bones, seven with them.
#include "app/GameStats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StatsCase {
    const char* what;
    GameStats stats;
    std::string text;
};

class GameStatsCases : public ::testing::TestWithParam<StatsCase> { };

TEST_P(GameStatsCases, GiveTheText)
{
    EXPECT_EQ(GameStatsText(GetParam().stats), GetParam().text);
}

GameStats Frames(std::int32_t frames, std::uint32_t runTime)
{
    GameStats stats;
    stats.frameCount = frames;
    stats.runTimeMs = runTime;
    return stats;
}

GameStats WithBones()
{
    GameStats stats = Frames(3, 7);
    stats.lightTimeMs = 1500;
    stats.textureMemory = 65536;
    stats.mathMultiplies = 12;
    stats.mathDivides = 4;
    stats.boneCount = 2;
    stats.totalVertices = 100;
    stats.unboundVertices = 40;
    return stats;
}

INSTANTIATE_TEST_SUITE_P(Stats, GameStatsCases,
                         ::testing::Values(StatsCase{"CountersNotKeptYetReadZero", Frames(50, 1000),
                                                     "Game Stats:\n"
                                                     " total frames: 50\n"
                                                     " average fps: 50\n"
                                                     " Time to calculate lights: 0\n"
                                                     " Texture Mem at 16bpp 0\n"
                                                     " Math multiplier = 0*3 /0\n"},
                                           StatsCase{"NoRunTimeAfterSomeFramesIsInfinite", Frames(10, 0),
                                                     "Game Stats:\n"
                                                     " total frames: 10\n"
                                                     " average fps: inf\n"
                                                     " Time to calculate lights: 0\n"
                                                     " Texture Mem at 16bpp 0\n"
                                                     " Math multiplier = 0*3 /0\n"},
                                           StatsCase{"BonesAddALine", WithBones(),
                                                     "Game Stats:\n"
                                                     " total frames: 3\n"
                                                     " average fps: 428.571\n"
                                                     " Time to calculate lights: 1.5\n"
                                                     " Texture Mem at 16bpp 65536\n"
                                                     " Math multiplier = 12*3 /4\n"
                                                     " Frames = 1212 Bones = 2 BoneVerts = 60 TotalVerts = 100\n"}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
