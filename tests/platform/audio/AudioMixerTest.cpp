// The mixer with no device: the tests pull its frames and read them back.
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/AudioMixer.h"
#include "platform/audio/MixLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the end callbacks saw; the callbacks are plain functions.
std::vector<SampleHandle> endedSamples;

// Only notes the call, so the sample stays allocated and its status can still be read afterwards.
void CountEnd(AudioMixer&, SampleHandle sample)
{
    endedSamples.push_back(sample);
}

// Releases the sample from inside its own callback, while the mixer is still in the pass that
// ended it.
void ReleaseOnEnd(AudioMixer& mixer, SampleHandle sample)
{
    endedSamples.push_back(sample);
    mixer.ReleaseSample(sample);
}

// A started mixer with a Null output. No device pulls from it, so playback moves only when a test
// calls Pull, and positions can be checked to the byte.
class MixerTest : public ::testing::Test {
protected:
    MixerTest() : mixer(std::make_unique<ManualTimerService>())
    {
        // The list is global, so handles left by an earlier test would be counted in this one.
        endedSamples.clear();
        // The library has to be started before the output is opened, or OpenOutput fails.
        mixer.Start();
        EXPECT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
    }

    // Gives a loaded sample that is not started yet, so that a test can set its rate, loops or
    // callback first.
    SampleHandle Load(const std::vector<std::uint8_t>& wav)
    {
        const SampleHandle h = mixer.AllocateSample();
        EXPECT_NE(h, 0);
        EXPECT_TRUE(mixer.SetSampleFile(h, wav));
        return h;
    }

    // The defaults are the neutral ones: volume 127 and pan 63 play the source at its own level on
    // both sides.
    SampleHandle Play(const std::vector<std::uint8_t>& wav, std::int32_t volume = 127, std::int32_t pan = 63)
    {
        const SampleHandle h = Load(wav);
        mixer.SetSampleVolume(h, volume);
        mixer.SetSamplePan(h, pan);
        mixer.StartSample(h);
        return h;
    }

    // Frames are interleaved: frame i has its left value at 2 * i and its right one at 2 * i + 1.
    // The buffer starts out full of 12345, so a place the mixer does not write can't pass for
    // silence.
    std::vector<std::int16_t> Pull(int frames)
    {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2, 12345);
        mixer.Pull(out);
        return out;
    }

    AudioMixer mixer;
};

// The expected level of one side. Left is full up to pan 63 and falls to 0 at 127; right is 0 at
// pan 0 and full from 63 on. With level 20000, volume 100, pan 8 and master 30, the left gives
// 20000 * 100 / 127 * 30 / 127, about 3720, and the right 8 / 63 of that, about 472.
double Law(double level, int volume, int pan, int master, bool left)
{
    const double side = left ? std::min(1.0, (127.0 - pan) / 64.0) : std::min(1.0, pan / 63.0);
    return level * volume / 127.0 * side * master / 127.0;
}

} // namespace

TEST_F(MixerTest, VolumePanAndMasterFollowTheLaws)
{
    struct Row {
        int volume;
        int pan;
        int master;
    };
    // The rows change one setting at a time, then all three together, then go to both ends of the
    // pan and to volume 0.
    const Row rows[] = {{127, 63, 127}, {127, 8, 127}, {127, 119, 127}, {64, 63, 127}, {127, 63, 64},
                        {100, 8, 30},   {127, 0, 127}, {127, 127, 127}, {0, 63, 127}};
    constexpr std::int16_t Level = 20000;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "volume " << row.volume << " pan " << row.pan << " master " << row.master);
        mixer.SetMasterVolume(row.master);
        const SampleHandle h = Play(Level16(1, 22050, Level, 1000), row.volume, row.pan);
        const auto out = Pull(10);
        // Places 10 and 11 are the two sides of frame 5. The tolerance leaves room for rounding in
        // the mixer.
        EXPECT_NEAR(out[10], Law(Level, row.volume, row.pan, row.master, true), 1.5);
        EXPECT_NEAR(out[11], Law(Level, row.volume, row.pan, row.master, false), 1.5);
        // Without this the sample would play on and add to the next row's mix.
        mixer.ReleaseSample(h);
    }
}

TEST_F(MixerTest, PanSixtyThreeIsFullOnBothSidesAndTheEdgesFavourOneSide)
{
    constexpr std::int16_t Level = 10000;
    const SampleHandle centre = Play(Level16(1, 22050, Level, 100), 127, 63);
    auto out = Pull(1);
    EXPECT_EQ(out[0], Level);
    EXPECT_EQ(out[1], Level);
    mixer.SetSamplePan(centre, 8);
    out = Pull(1);
    EXPECT_EQ(out[0], Level);
    // At pan 8 the right side has 10000 * 8 / 63, about 1270, which is under the limit of 1428. At
    // pan 119 the left has 10000 * 8 / 64 = 1250.
    EXPECT_LT(out[1], Level / 7);
    mixer.SetSamplePan(centre, 119);
    out = Pull(1);
    EXPECT_LT(out[0], Level / 7);
    EXPECT_EQ(out[1], Level);
}

TEST_F(MixerTest, TheRateSetsHowManySourceBytesAFrameConsumes)
{
    // A mono 16-bit source: two bytes a source frame.
    const struct {
        // 100 output frames at 22050 Hz take 100 * rate / 22050 source frames. At 33075 Hz that is
        // 150 frames, or 300 bytes.
        std::int32_t rate;
        std::int32_t bytesAfter100;
    } rows[] = {{22050, 200}, {44100, 400}, {11025, 100}, {33075, 300}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        const SampleHandle h = Load(Level16(1, 22050, 1000, 5000));
        // The rate is set after loading, because loading a file sets the sample's rate from the
        // file.
        mixer.SetSampleRate(h, row.rate);
        mixer.StartSample(h);
        Pull(100);
        EXPECT_EQ(mixer.SamplePosition(h), row.bytesAfter100);
        mixer.ReleaseSample(h);
    }
}

TEST_F(MixerTest, ASourceAtAnotherRateIsInterpolatedLinearly)
{
    // A ramp at 11025 Hz: every second output frame falls half way between two source frames.
    const SampleHandle h = Play(WavFile(1, 16, 11025, Pcm16({0, 1000, 2000, 3000, 4000})));
    const auto out = Pull(6);
    const std::int16_t expected[] = {0, 500, 1000, 1500, 2000, 2500};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[2 * i], expected[i], 1) << i;
    // The five source frames last for ten output frames, so after six the sample must still be
    // playing.
    EXPECT_EQ(mixer.Status(h), SampleStatus::Playing);
}

TEST_F(MixerTest, EightBitAndStereoSourcesKeepTheirLevelsAndSides)
{
    // Bytes of 8-bit sound are unsigned around 128: 192 becomes (192 - 128) * 256 = 16384, 64
    // becomes -16384 and 160 becomes 8192. A mono source goes to both sides alike.
    const struct {
        const char* name;
        std::vector<std::uint8_t> wav;
        std::int16_t left;
        std::int16_t right;
    } rows[] = {
        {"8-bit mono", WavFile(1, 8, 22050, std::vector<std::uint8_t>(50, 192)), 16384, 16384},
        {"8-bit stereo", WavFile(2, 8, 22050, std::vector<std::uint8_t>{64, 160, 64, 160, 64, 160}), -16384, 8192},
        {"16-bit stereo", WavFile(2, 16, 22050, Pcm16({1000, -2000, 1000, -2000, 1000, -2000})), 1000, -2000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SampleHandle h = Play(row.wav);
        const auto out = Pull(1);
        EXPECT_EQ(out[0], row.left);
        EXPECT_EQ(out[1], row.right);
        mixer.ReleaseSample(h);
    }
}

TEST_F(MixerTest, LoopCountsPlayThatManyTimesAndCallTheEndOnce)
{
    // A count of 0 loops without end, so all 1000 frames sound and the callback is not called. A
    // count of 3 gives 3 * 100 frames and one call at the very end, not one for each round.
    const struct {
        std::int32_t loops;
        int soundingFrames; // of 1000 pulled, for a 100-frame source
        std::size_t ends;
    } rows[] = {{1, 100, 1}, {3, 300, 1}, {0, 1000, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.loops);
        // The fixture clears the list only once for the whole test, so each row has to do it
        // again.
        endedSamples.clear();
        const SampleHandle h = Load(Level16(1, 22050, 3000, 100));
        mixer.SetSampleLoopCount(h, row.loops);
        mixer.SetEndCallback(h, CountEnd);
        mixer.StartSample(h);
        const auto out = Pull(1000);
        // The source has one constant level, so a gap or a wrong frame at a loop's seam would
        // lower this count.
        int sounding = 0;
        for (int i = 0; i < 1000; ++i)
            sounding += out[2 * i] == 3000;
        EXPECT_EQ(sounding, row.soundingFrames);
        EXPECT_EQ(endedSamples.size(), row.ends);
        EXPECT_EQ(mixer.Status(h), row.ends ? SampleStatus::Done : SampleStatus::Playing);
        mixer.ReleaseSample(h);
    }
}

TEST_F(MixerTest, ASampleReleasedInItsEndCallbackIsReclaimedAfterThePass)
{
    const SampleHandle h = Load(Level16(1, 22050, 3000, 10));
    mixer.SetEndCallback(h, ReleaseOnEnd);
    // Set to a value other than 0, so that the 0 read after the release shows the old handle no
    // longer reaches it.
    mixer.SetSampleUserWord(h, 2, 77);
    mixer.StartSample(h);
    // The source is only 10 frames long, so it ends and is released in the middle of this pass.
    Pull(100);
    ASSERT_EQ(endedSamples, std::vector<SampleHandle>{h});
    EXPECT_EQ(mixer.Status(h), SampleStatus::Free);
    EXPECT_EQ(mixer.SampleUserWord(h, 2), 0);

    // The slot serves again under a new handle; the old one names nothing.
    std::vector<SampleHandle> all;
    // Allocation answers 0 once the slots are used up. Getting the full MaxSamples shows that the
    // released slot came back.
    while (const SampleHandle next = mixer.AllocateSample())
        all.push_back(next);
    EXPECT_EQ(all.size(), AudioMixer::MaxSamples);
    // A reused slot must not bring back the old handle, or its former holder could change a sample
    // that now belongs to someone else. The volume set through the old handle must leave all the
    // new samples at 127.
    EXPECT_EQ(std::count(all.begin(), all.end(), h), 0);
    mixer.SetSampleVolume(h, 5);
    for (const SampleHandle other : all)
        EXPECT_EQ(mixer.SampleVolume(other), 127);
}

TEST_F(MixerTest, EndSampleCallsTheCallbackOnlyForAPlayingSample)
{
    const SampleHandle h = Load(Level16(1, 22050, 3000, 1000));
    mixer.SetEndCallback(h, CountEnd);
    // The sample is loaded but not started, so ending it must not call back.
    mixer.EndSample(h);
    EXPECT_TRUE(endedSamples.empty());
    mixer.StartSample(h);
    Pull(10);
    // Positions are in bytes: 10 mono 16-bit frames are 20.
    EXPECT_EQ(mixer.SamplePosition(h), 20);
    mixer.EndSample(h);
    EXPECT_EQ(endedSamples.size(), 1u);
    EXPECT_EQ(mixer.Status(h), SampleStatus::Done);
    EXPECT_EQ(Pull(1)[0], 0);
}

TEST_F(MixerTest, SixteenFullScaleVoicesStayBelowFullScale)
{
    for (const std::int16_t level : {std::int16_t(4000), std::int16_t(32767), std::int16_t(-32768)}) {
        SCOPED_TRACE(level);
        std::vector<SampleHandle> voices;
        for (int v = 0; v < 16; ++v)
            voices.push_back(Play(Level16(2, 22050, level, 100)));
        const auto out = Pull(50);
        // Even the smallest level sums to 16 * 4000 = 64000, beyond the 16-bit range, so all three
        // rows expect the ceiling with the sign of the sum.
        const int expected = std::clamp(16 * level, -MixLimiter::Ceiling, MixLimiter::Ceiling);
        // The very first frame must already be limited; a gain that came down only over some
        // frames would fail here.
        EXPECT_EQ(out[0], expected);
        EXPECT_EQ(out[99], expected);
        for (const SampleHandle h : voices)
            mixer.ReleaseSample(h);
    }
}

// Loud tones of several pitches at once, as a fight's shots and impacts come together: far above
// full scale summed, the mix stays within range, keeps their shape (one gain over the whole sum,
// not a clipped top) and comes back to the plain sum once they have gone.
TEST_F(MixerTest, ManyLoudSoundsAtOnceStayWithinRangeAndKeepTheirShape)
{
    constexpr int Frames = 4410;
    constexpr double Amplitude = 30000.0;
    const double pitches[] = {97.0, 151.0, 233.0, 317.0, 401.0, 523.0, 677.0, 811.0, 997.0, 1201.0};
    // The unlimited sum of the tones, which the mix is compared with further down.
    std::vector<double> sum(Frames, 0.0);
    for (const double hz : pitches) {
        Play(Tone16(22050, hz, Frames, Amplitude));
        for (int i = 0; i < Frames; ++i)
            sum[i] += std::lround(Amplitude * std::sin(2.0 * M_PI * hz * i / 22050));
    }
    const auto out = Pull(Frames);
    int loudest = 0;
    int flat = 0;
    int longestFlat = 0;
    for (int i = 0; i < Frames; ++i) {
        const int v = out[2 * i];
        EXPECT_EQ(v, out[2 * i + 1]) << i;
        loudest = std::max(loudest, std::abs(v));
        // Counts how often a loud value repeats in a row, as a clipped top would. Values up to
        // 16000 are left out, and a single repeat is allowed, since a rounded peak can give the
        // same value twice.
        flat = i > 0 && v == out[2 * i - 2] && std::abs(v) > 16000 ? flat + 1 : 0;
        longestFlat = std::max(longestFlat, flat);
    }
    EXPECT_LE(loudest, MixLimiter::Ceiling);
    // The limiter must not simply turn everything far down.
    EXPECT_GT(loudest, MixLimiter::Ceiling * 9 / 10) << "as loud as the range allows";
    EXPECT_LT(longestFlat, 2) << "a flat top";
    // Window by window the output is the sum under one gain: what no gain explains stays small.
    constexpr int Window = 256;
    // Only whole windows are compared: 17 of them cover 4352 frames, and the last 58 are left out.
    for (int from = 0; from + Window <= Frames; from += Window) {
        double cross = 0.0;
        double power = 0.0;
        for (int i = from; i < from + Window; ++i) {
            cross += out[2 * i] * sum[i];
            power += sum[i] * sum[i];
        }
        // The least-squares fit: the one gain that brings the sum closest to the output in this
        // window. The residual is what remains, and it may hold at most a thousandth of the
        // output's energy.
        const double gain = cross / power;
        double residual = 0.0;
        double signal = 0.0;
        for (int i = from; i < from + Window; ++i) {
            residual += std::pow(out[2 * i] - gain * sum[i], 2);
            signal += std::pow(out[2 * i], 2);
        }
        EXPECT_LT(residual, signal * 0.001) << "frames from " << from;
    }
    // Gone, a quiet sound plays as it is once the gain has had a second to come back.
    const SampleHandle quiet = Play(Level16(1, 22050, 3000, 22050 * 2));
    auto late = Pull(22050);
    // The gain is still lowered from the loud sounds, which ended with the previous pull. By the
    // last frame of this second it must be back at exactly one.
    EXPECT_LT(late[0], 3000);
    EXPECT_EQ(late[2 * 22049], 3000);
    mixer.ReleaseSample(quiet);
}

// Loud sounds on the left and half as loud on the right, far above full scale together: the mix
// lowers both sides alike, so the right stays half the left.
TEST_F(MixerTest, TheLimitedMixKeepsTheRelativeLevels)
{
    for (int v = 0; v < 8; ++v) {
        // Pan 0 sends nothing to the right and pan 127 nothing to the left. The sides sum to
        // 160000 and about 80630 before limiting, a ratio of 64 to 127.
        Play(Level16(1, 22050, 20000, 1000), 127, 0);
        Play(Level16(1, 22050, 20000, 1000), 64, 127);
    }
    const auto out = Pull(500);
    EXPECT_EQ(out[0], MixLimiter::Ceiling);
    EXPECT_NEAR(out[1], MixLimiter::Ceiling * 64 / 127, 2);
    EXPECT_EQ(out[998], out[0]);
    EXPECT_EQ(out[999], out[1]);
}

TEST_F(MixerTest, AStreamPlaysItsTwoBuffersInTurn)
{
    const SampleHandle h = mixer.AllocateSample();
    mixer.SetSampleType(h, SampleType::Mono16);
    mixer.SetSampleRate(h, 22050);
    // With both buffers empty the first one is asked for, and an unfed stream counts as done.
    EXPECT_EQ(mixer.SampleBufferReady(h), 0);
    EXPECT_EQ(mixer.Status(h), SampleStatus::Done);

    // Loading the first buffer starts the stream; 100 frames of 1000, then 100 frames of 2000.
    mixer.LoadSampleBuffer(h, 0, Pcm16(std::vector<std::int16_t>(100, 1000)));
    EXPECT_EQ(mixer.Status(h), SampleStatus::Playing);
    EXPECT_EQ(mixer.SampleBufferReady(h), 1);
    mixer.LoadSampleBuffer(h, 1, Pcm16(std::vector<std::int16_t>(100, 2000)));
    // Both buffers are loaded, so there is none to fill.
    EXPECT_EQ(mixer.SampleBufferReady(h), -1);

    AudioMixer::BufferInfo info;
    auto out = Pull(60);
    ASSERT_TRUE(mixer.SampleBufferInfo(h, info));
    // Positions and lengths are in bytes for each buffer: 60 mono 16-bit frames are 120 of 200.
    EXPECT_EQ(info.position, (std::array<std::int32_t, 2>{120, 0}));
    EXPECT_EQ(info.length, (std::array<std::int32_t, 2>{200, 200}));
    EXPECT_EQ(mixer.SamplePosition(h), 120);
    EXPECT_EQ(mixer.SampleBufferReady(h), -1);

    out = Pull(80);
    // This pull starts at frame 60 of the stream, so its frame 39 is the last of the first buffer
    // and frame 40 the first of the second.
    EXPECT_EQ(out[2 * 39], 1000);
    EXPECT_EQ(out[2 * 40], 2000);
    EXPECT_EQ(mixer.SampleBufferReady(h), 0);
    ASSERT_TRUE(mixer.SampleBufferInfo(h, info));
    // The first buffer is used up and free for loading; the second has played 40 frames, or 80
    // bytes.
    EXPECT_EQ(info.position, (std::array<std::int32_t, 2>{200, 80}));

    // A third buffer loaded in time follows without a gap; then the stream runs dry and stops.
    mixer.LoadSampleBuffer(h, 0, Pcm16(std::vector<std::int16_t>(10, 3000)));
    out = Pull(100);
    // The second buffer has 60 frames left, then come the 10 of the reloaded first one, so silence
    // starts at frame 70.
    EXPECT_EQ(out[2 * 59], 2000);
    EXPECT_EQ(out[2 * 60], 3000);
    EXPECT_EQ(out[2 * 69], 3000);
    EXPECT_EQ(out[2 * 70], 0);
    EXPECT_EQ(mixer.Status(h), SampleStatus::Done);
    // Buffer 0 played last, so the turn is with buffer 1, although both are empty.
    EXPECT_EQ(mixer.SampleBufferReady(h), 1);

    // A dry stream starts again with the next load.
    mixer.LoadSampleBuffer(h, 1, Pcm16(std::vector<std::int16_t>(10, 4000)));
    EXPECT_EQ(mixer.Status(h), SampleStatus::Playing);
    EXPECT_EQ(Pull(1)[0], 4000);
}

TEST_F(MixerTest, StreamTypesSetTheFormOfTheLoadedBytes)
{
    const struct {
        SampleType type;
        std::vector<std::uint8_t> bytes;
        std::int16_t left;
        std::int16_t right;
    } rows[] = {
        {SampleType::Mono8, {192, 192}, 16384, 16384},
        {SampleType::Mono16, Pcm16({-700, -700}), -700, -700},
        {SampleType::Stereo8, {64, 192, 64, 192}, -16384, 16384},
        {SampleType::Stereo16, Pcm16({300, -300, 300, -300}), 300, -300},
    };
    for (const auto& row : rows) {
        const SampleHandle h = mixer.AllocateSample();
        // The type comes before the load, because the raw bytes carry no header that tells their
        // form.
        mixer.SetSampleType(h, row.type);
        mixer.LoadSampleBuffer(h, 0, row.bytes);
        const auto out = Pull(1);
        EXPECT_EQ(out[0], row.left) << static_cast<int>(row.type);
        EXPECT_EQ(out[1], row.right) << static_cast<int>(row.type);
        mixer.ReleaseSample(h);
    }
}

TEST_F(MixerTest, AReleasedOutputFreezesTheSamplesWhileTheCdPlaysOn)
{
    TempDir disc;
    // A folder with a numbered wave file stands for the disc.
    disc.Write("track01.wav", Level16(1, 22050, 2000, 22050));
    ASSERT_TRUE(mixer.OpenCd(disc.Path().string()));
    ASSERT_TRUE(mixer.PlayCd(0, 1000));
    const SampleHandle h = Play(Level16(1, 22050, 1000, 22050));

    auto out = Pull(10);
    // The CD's 2000 and the sample's 1000 add up.
    EXPECT_EQ(out[0], 3000);
    mixer.ReleaseOutput();
    EXPECT_EQ(mixer.AllocateSample(), 0);
    out = Pull(100);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[199], 2000);
    // Still the 20 bytes of the first 10 frames: the 100 frames pulled without the output did not
    // move the sample.
    EXPECT_EQ(mixer.SamplePosition(h), 20);
    // The CD went on through all 110 frames, which is 4 whole milliseconds.
    EXPECT_EQ(mixer.CdPosition(), 110 * 1000 / 22050);

    // The master volume is the samples' alone.
    mixer.SetMasterVolume(0);
    EXPECT_TRUE(mixer.ReacquireOutput());
    EXPECT_EQ(Pull(1)[0], 2000);
    mixer.SetMasterVolume(127);
    EXPECT_EQ(Pull(1)[0], 3000);
    // Two single-frame pulls since the output came back add 4 bytes, so a sample muted by the
    // master volume still moves on.
    EXPECT_EQ(mixer.SamplePosition(h), 24);
    EXPECT_NE(mixer.AllocateSample(), 0);
}

TEST_F(MixerTest, SampleCallsOnNoSampleAnswerNothing)
{
    // AllocateSample gave out none of these, so the setters must do nothing and the getters give
    // their fixed answers.
    const SampleHandle junk[] = {0, -5, 12345, (5 << 6) | 3};
    for (const SampleHandle h : junk) {
        mixer.SetSampleVolume(h, 3);
        mixer.StartSample(h);
        mixer.LoadSampleBuffer(h, 0, std::vector<std::uint8_t>(10, 1));
        EXPECT_EQ(mixer.Status(h), SampleStatus::Free);
        EXPECT_EQ(mixer.SampleVolume(h), 0);
        EXPECT_EQ(mixer.SampleLengthMs(h), -1);
        EXPECT_EQ(mixer.SampleBufferReady(h), -1);
    }
    EXPECT_EQ(Pull(1)[0], 0);
}

TEST_F(MixerTest, AnImageThatDoesNotDecodeLeavesTheSampleSilent)
{
    const SampleHandle h = mixer.AllocateSample();
    EXPECT_FALSE(mixer.SetSampleFile(h, std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 1, 2}));
    // An allocated sample without sound has length 0, whereas a handle that names no sample
    // answers -1.
    EXPECT_EQ(mixer.SampleLengthMs(h), 0);
    mixer.StartSample(h);
    EXPECT_EQ(Pull(1)[0], 0);
    // A failed load leaves the sample usable. 11025 frames at 11025 Hz last 1000 ms.
    EXPECT_TRUE(mixer.SetSampleFile(h, Level16(1, 11025, 5, 11025)));
    EXPECT_EQ(mixer.SampleLengthMs(h), 1000);
    EXPECT_EQ(mixer.SampleRate(h), 11025);
}

TEST(Mixer, OutputNeedsAStartedLibraryAndStartTwiceDoesNothing)
{
    AudioMixer mixer(std::make_unique<ManualTimerService>());
    EXPECT_FALSE(mixer.OpenOutput(AudioMixer::Output::Null));
    EXPECT_EQ(mixer.AllocateSample(), 0);
    mixer.Start();
    mixer.SetPreference(18, 0);
    mixer.SetPreference(AudioMixer::PreferenceWaveOut, 1);
    mixer.Start();
    // The preference keeps its value, so the second Start did not set the library up afresh.
    EXPECT_EQ(mixer.Preference(AudioMixer::PreferenceWaveOut), 1);
    EXPECT_EQ(mixer.AllocateSample(), 0);
    // There is nothing to take back before an output has been opened.
    EXPECT_FALSE(mixer.ReacquireOutput());
    ASSERT_TRUE(mixer.OpenOutput(AudioMixer::Output::Null));
    EXPECT_NE(mixer.AllocateSample(), 0);
    mixer.Stop();
    EXPECT_FALSE(mixer.Started());
    EXPECT_FALSE(mixer.HasOutput());
}

// SDL's dummy driver pulls on its own thread; only run where the tests ask for it.
TEST(Mixer, TheDummyDeviceOfSdlPlaysASampleToItsEnd)
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || std::string(driver) != "dummy")
        GTEST_SKIP() << "SDL_AUDIODRIVER=dummy not set";
    AudioMixer mixer(std::make_unique<ManualTimerService>());
    mixer.Start();
    ASSERT_TRUE(mixer.OpenOutput(AudioMixer::Output::Device));
    const SampleHandle h = mixer.AllocateSample();
    ASSERT_TRUE(mixer.SetSampleFile(h, Level16(2, 22050, 100, 441)));
    mixer.StartSample(h);
    // The sound lasts 441 / 22050 s = 20 ms, but the wait allows about 10 seconds, so a stalled
    // device fails the test instead of hanging it.
    for (int i = 0; i < 1000 && mixer.Status(h) == SampleStatus::Playing; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mixer.Status(h), SampleStatus::Done);
    mixer.Stop();
}

TEST(Mixer, AnUnknownDriverOpensNoDevice)
{
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // A copy, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "nosuch", 1);
    AudioMixer mixer(std::make_unique<ManualTimerService>());
    mixer.Start();
    EXPECT_FALSE(mixer.OpenOutput(AudioMixer::Output::Device));
    EXPECT_EQ(mixer.AllocateSample(), 0);
    // A variable that was not set is removed again, since an empty one is not the same as none.
    // Later tests in the process read it too.
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
