// The statistics box's text, exactly: six lines without bones, seven with them; the frames of play
// counted apart from menus, loading and pauses; and the program's counters read into the box.
#include "app/GameStats.h"

#include "render/Texture.h"
#include "world/BoneAnim.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// One row of the table. The field what becomes the last part of the test's name, so it may hold
// only letters, digits and underscores; text is compared whole, line ends included.
struct StatsCase {
    const char* what;
    GameStats stats;
    std::string text;
};

class GameStatsCases : public ::testing::TestWithParam<StatsCase> { };

// Runs once for each row. Since the whole string is compared, a changed space or a missing last
// newline fails it too.
TEST_P(GameStatsCases, GiveTheText)
{
    EXPECT_EQ(GameStatsText(GetParam().stats), GetParam().text);
}

// frames passes in all, played of them in play over playTime ms.
GameStats Frames(std::int32_t frames, std::int32_t played, std::uint32_t playTime)
{
    // The counters not set here keep the defaults of GameStats, which the rows below expect to
    // print as 0.
    GameStats stats;
    stats.frameCount = frames;
    stats.playFrames = played;
    stats.playTimeMs = playTime;
    return stats;
}

GameStats WithBones()
{
    // 3 frames in 7 ms make 3 * 1000 / 7 = 428.571 a second, so this row also shows that the
    // average is not rounded to a whole number.
    GameStats stats = Frames(3, 3, 7);
    // Kept in milliseconds but printed in seconds: 1500 gives 1.5.
    stats.lightTimeMs = 1500;
    stats.textureMemory = 65536;
    stats.mathMultiplies = 12;
    stats.mathDivides = 4;
    // A bone count other than 0 is what brings the seventh line.
    stats.boneCount = 2;
    stats.totalVertices = 100;
    // The box shows the vertices bound to bones, the total less the unbound: 100 - 40 = 60.
    stats.unboundVertices = 40;
    return stats;
}

// The second row tells the two frame counts apart: 120 played frames in 2000 ms give 60, while all
// 500 would give 250. The third has no play time at all, where the average must be 0 and not the
// result of a division by zero.
INSTANTIATE_TEST_SUITE_P(Stats, GameStatsCases,
                         ::testing::Values(StatsCase{"CountersNotKeptYetReadZero", Frames(50, 50, 1000),
                                                     "Game Stats:\n"
                                                     " total frames: 50\n"
                                                     " average fps: 50\n"
                                                     " Time to calculate lights: 0\n"
                                                     " Texture Mem at 16bpp 0\n"
                                                     " Math multiplier = 0*3 /0\n"},
                                           StatsCase{"TheAverageIsOverPlayAlone", Frames(500, 120, 2000),
                                                     "Game Stats:\n"
                                                     " total frames: 500\n"
                                                     " average fps: 60\n"
                                                     " Time to calculate lights: 0\n"
                                                     " Texture Mem at 16bpp 0\n"
                                                     " Math multiplier = 0*3 /0\n"},
                                           StatsCase{"NoPlayTimeAveragesZero", Frames(10, 0, 0),
                                                     "Game Stats:\n"
                                                     " total frames: 10\n"
                                                     " average fps: 0\n"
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

// Each pass hands the counter the clock's reading and whether the game is in play. Only a pass of
// play that directly follows another adds a frame and the time between the two.
TEST(PlayFrameCounter, CountsTheFramesOfPlayAndTheirTimeAlone)
{
    struct Pass {
        bool playing;
        std::int32_t nowMs;
    };
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::int32_t frames;
        std::uint32_t timeMs;
    };
    // In the menu row the passes at 0 and 20 add 20 ms, 5010 only starts the count again, and 5030
    // adds 20 more: 2 frames, 40 ms. In the last row the step from 100 to 50 adds a frame and no
    // time, and the next 10 ms are measured from 50.
    const Case cases[] = {
        {"menus and loading add nothing", {{false, 0}, {false, 100}, {false, 250}}, 0, 0},
        {"the first pass of play starts the count", {{true, 40}}, 0, 0},
        {"each later pass of play adds itself", {{true, 0}, {true, 16}, {true, 33}}, 2, 33},
        {"a menu between leaves its time out",
         {{true, 0}, {true, 20}, {false, 30}, {false, 5000}, {true, 5010}, {true, 5030}},
         2,
         40},
        {"a timer that steps back adds a frame and no time", {{true, 100}, {true, 50}, {true, 60}}, 2, 10},
    };
    for (const Case& c : cases) {
        // Names the row in a failure's message, since all rows share one test.
        SCOPED_TRACE(c.what);
        // A new counter for each row, so that no start time or sum carries over.
        PlayFrameCounter counter;
        for (const Pass& pass : c.passes)
            counter.Count(pass.playing, pass.nowMs);
        EXPECT_EQ(counter.Frames(), c.frames);
        EXPECT_EQ(counter.TimeMs(), c.timeMs);
    }
}

TEST(GameStatsCounters, TheProgramsCountersFillTheBoxAndTheFramesStay)
{
    // These counters are shared by the whole process, so each exchange puts in a known value and
    // keeps the old one for the end of the test. 1 << 40 is chosen to be too large for 32 bits.
    const std::int64_t triangles = TriMesh::totalTriangles.exchange(std::int64_t{1} << 40);
    const std::int64_t vertices = TriMesh::totalVertices.exchange(900);
    const std::int32_t upload = RoomTemplate::lastUploadMs.exchange(1234);
    const std::int32_t bones = BoneAnim::statBones.exchange(3);
    const std::int32_t boneVertices = BoneAnim::statBoneVertices.exchange(80);
    const std::int32_t keyVertices = BoneAnim::statKeyVertices.exchange(30);
    // Textures counted earlier in the same process may have left a sum here, so only the growth is
    // checked: 16 * 8 texels of 2 bytes, 256 in all.
    const std::int32_t memory = TextureMemory();
    CountTextureMemory(16, 8);

    // Values that ReadProgramCounters must leave alone, as it fills in only the other fields.
    GameStats stats = Frames(7, 5, 100);
    ReadProgramCounters(stats);
    EXPECT_EQ(stats.frameCount, 7);
    EXPECT_EQ(stats.playFrames, 5);
    EXPECT_EQ(stats.playTimeMs, 100u);
    EXPECT_EQ(stats.lightTimeMs, 1234);
    EXPECT_EQ(stats.textureMemory, memory + 16 * 8 * 2);
    // A count past the box's 32 bits shows as the largest it can.
    EXPECT_EQ(stats.mathMultiplies, std::numeric_limits<std::int32_t>::max());
    // The triangle count goes to the multiplies and the vertex count to the divides.
    EXPECT_EQ(stats.mathDivides, 900);
    EXPECT_EQ(stats.boneCount, 3);
    EXPECT_EQ(stats.totalVertices, 80);
    EXPECT_EQ(stats.unboundVertices, 30);

    // A failed EXPECT does not leave the test, so the old values are put back even when a check
    // above has failed.
    TriMesh::totalTriangles = triangles;
    TriMesh::totalVertices = vertices;
    RoomTemplate::lastUploadMs = upload;
    BoneAnim::statBones = bones;
    BoneAnim::statBoneVertices = boneVertices;
    BoneAnim::statKeyVertices = keyVertices;
}

} // namespace
