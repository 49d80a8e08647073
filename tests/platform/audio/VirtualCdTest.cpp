// The virtual disc over generated tracks, played through a mixer with no device.
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/AudioMixer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Plays a folder of generated WAV tracks as a disc and checks its track table, positions and
// samples. Each test opens the folder, starts a range given in disc milliseconds, and pulls frames
// by hand; pulling is what moves the position. Every track has its own constant level, so one
// sample tells which track is sounding. Output runs at 22050 frames a second, so 2205 frames are
// 100 ms.
class DiscTest : public ::testing::Test {
protected:
    DiscTest() : mixer(std::make_unique<ManualTimerService>())
    {
        mixer.Start();
        // A fatal ASSERT cannot be used in a constructor, so a failure here is only recorded.
        EXPECT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
        // Tracks 1, 2 and 4 at distinct levels; 3 is missing, and a stray file is no track.
        disc.Write("track01.wav", Level16(1, 22050, 1000, 22050));
        disc.Write("Track02.WAV", Level16(2, 44100, 2000, 22050));
        disc.Write("track04.wav", Level16(1, 11025, 4000, 2757));
        // The name fits a track but there is no usable header, so track 5 must not appear on the
        // disc.
        disc.Write("track05.wav", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'});
        disc.Write("notes.txt", std::string("not a track"));
    }

    std::vector<std::int16_t> Pull(int frames)
    {
        // Frames are stereo and interleaved: frame n starts at out[2 * n].
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        mixer.Pull(out);
        return out;
    }

    AudioMixer mixer;
    TempDir disc;
};

} // namespace

TEST_F(DiscTest, TheTracksLieEndToEndInNumberOrder)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    EXPECT_EQ(mixer.CdTracks(), (std::vector<std::int32_t>{1, 2, 4}));
    const struct {
        // Lengths follow from frames over rate: 22050 / 22050 is 1000 ms, 22050 / 44100 is 500 ms,
        // and 2757 / 11025 is just over 250 ms, cut to 250. The missing track 3 leaves no gap.
        std::int32_t track;
        std::optional<std::pair<std::int32_t, std::int32_t>> span;
    } rows[] = {{1, std::pair{0, 1000}}, {2, std::pair{1000, 1500}}, {3, std::nullopt}, {4, std::pair{1500, 1750}},
                {5, std::nullopt},       {0, std::nullopt},          {99, std::nullopt}};
    for (const auto& row : rows) {
        const auto info = mixer.CdTrackInfo(row.track);
        ASSERT_EQ(info.has_value(), row.span.has_value()) << row.track;
        if (info) {
            EXPECT_EQ(info->startMs, row.span->first) << row.track;
            EXPECT_EQ(info->endMs, row.span->second) << row.track;
        }
    }
}

TEST_F(DiscTest, PlayingFromAnOffsetKeepsThePositionInDiscTime)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    // Disc time 1200 lies 200 ms into track 2, which starts at 1000.
    ASSERT_TRUE(mixer.PlayCd(1200, 1500));
    EXPECT_EQ(mixer.CdPosition(), 1200);
    const auto out = Pull(2205);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(mixer.CdPosition(), 1300);

    // To the end of the range, then silence.
    const auto rest = Pull(22050);
    // From 1300 to 1500 remain 200 ms, or 4410 frames, so frame 4409 is the last one with sound.
    EXPECT_EQ(rest[2 * 4409], 2000);
    EXPECT_EQ(rest[2 * 4411], 0);
    EXPECT_FALSE(mixer.CdPlaying());
    EXPECT_EQ(mixer.CdPosition(), 1500);
}

TEST_F(DiscTest, ARangeRunsAcrossTracksAndStopHoldsThePosition)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    ASSERT_TRUE(mixer.PlayCd(900, 1750));
    // The 100 ms left of track 1 take frames 0 to 2204; the ten more come from track 2. They last
    // under half a millisecond, so the position still reads 1000.
    auto out = Pull(2205 + 10);
    EXPECT_EQ(out[2 * 2204], 1000);
    EXPECT_EQ(out[2 * 2206], 2000);
    EXPECT_EQ(mixer.CdPosition(), 1000);
    mixer.SetCdVolume(64);
    out = Pull(1);
    EXPECT_NEAR(out[0], 2000 * 64 / 127, 1);
    mixer.StopCd();
    EXPECT_FALSE(mixer.CdPlaying());
    const std::int32_t stoppedAt = mixer.CdPosition();
    EXPECT_EQ(stoppedAt, 1000);
    EXPECT_EQ(Pull(10)[0], 0);
    EXPECT_EQ(mixer.CdPosition(), stoppedAt);
}

TEST_F(DiscTest, ATrackAtAnotherRatePlaysInRealTime)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    ASSERT_TRUE(mixer.PlayCd(1500, 1750));
    // 2206 output frames use 1103 frames of the 11025 Hz track, just over 100 ms, so the position
    // has reached 1600.
    Pull(2206);
    EXPECT_EQ(mixer.CdPosition(), 1600);
    EXPECT_EQ(Pull(1)[0], 4000);
}

TEST_F(DiscTest, ARangeWithoutATrackPlaysNothing)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    // The last track ends at 1750, so this range begins where the disc is over; the next one is
    // empty.
    EXPECT_FALSE(mixer.PlayCd(1750, 3000));
    EXPECT_FALSE(mixer.PlayCd(500, 500));
    EXPECT_FALSE(mixer.CdPlaying());
    EXPECT_EQ(Pull(1)[0], 0);
}

TEST_F(DiscTest, NoFolderOrNoTrackFileIsNoDisc)
{
    TempDir empty;
    TempDir strays;
    // A track number has exactly two digits, so neither track1 nor track100 counts.
    strays.Write("track1.wav", Level16(1, 22050, 1, 100));
    strays.Write("track100.wav", Level16(1, 22050, 1, 100));
    for (const std::string& folder :
         {(disc.Path() / "nosuch").string(), empty.Path().string(), strays.Path().string(), std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(mixer.OpenCd(folder));
        EXPECT_FALSE(mixer.CdOpen());
        EXPECT_FALSE(mixer.PlayCd(0, 1000));
        EXPECT_FALSE(mixer.CdTrackInfo(1).has_value());
    }
}

TEST_F(DiscTest, ReopeningForgetsThePlayingDisc)
{
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    ASSERT_TRUE(mixer.PlayCd(0, 1000));
    TempDir other;
    other.Write("track07.wav", Level16(1, 22050, 7000, 2205));
    ASSERT_TRUE(mixer.OpenCd(other.Path().string()));
    EXPECT_FALSE(mixer.CdPlaying());
    EXPECT_EQ(mixer.CdTracks(), std::vector<std::int32_t>{7});
    // The only track starts at 0 whatever its number: 2205 frames at 22050 Hz end at 100 ms.
    EXPECT_EQ(mixer.CdTrackInfo(7)->endMs, 100);
    mixer.CloseCd();
    EXPECT_FALSE(mixer.CdOpen());
}
