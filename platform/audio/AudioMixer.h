#pragma once
// The sound library of the game, our own: one digital output of 22050 Hz, 16-bit stereo, played
// by SDL2 audio or, with no device, pulled by the caller; samples that play decoded WAV images or
// two streamed buffers; timers (platform/audio/TimerService.h); and a virtual CD
// (platform/audio/VirtualCd.h). It offers what the sound system and the speech output ask of a
// sound library, one operation per request, and nothing more.
//
// Mixer laws:
// - a sample's volume v (0..127) is linear: gain v / 127;
// - a pan p (0..127) gives left = min(1, (127 - p) / 64) and right = min(1, p / 63), so 63 is
//   full on both sides; a stereo source's channels keep their sides;
// - the master volume m (0..127) scales the digital samples only, gain m / 127; the CD has a
//   volume of its own;
// - any rate is resampled to the output rate by linear interpolation;
// - the sum of everything that plays, the CD too, goes to 16 bits through a limiter
//   (platform/audio/MixLimiter.h): below its ceiling unchanged, above it lowered as a whole.
// While the digital output is released (ReleaseOutput) samples neither mix nor advance and none
// can be allocated; the CD plays on.
//
// Threads: every operation takes the mixer's one recursive lock, and the mixing pass (Pull) holds
// it from start to end; hold it (Lock) around a sequence of calls that no pass may split. The pass
// allocates nothing and reads no file; end callbacks run inside it with the lock held, and a
// sample released there is reclaimed when the pass is over. OpenOutput, CloseOutput and Stop wait
// for SDL's audio thread and must be called without the lock.
#include "platform/audio/MixKernel.h"
#include "platform/audio/MixLimiter.h"
#include "platform/audio/TimerService.h"
#include "platform/audio/VirtualCd.h"
#include "platform/audio/WavImage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class AudioDevice;
class AudioMixer;

// 0 is no sample. A handle of a released sample no longer names anything, even when its slot is
// allocated again.
using SampleHandle = std::int32_t;
using SampleEndCallback = void (*)(AudioMixer& mixer, SampleHandle sample);

enum class SampleStatus {
    Free, // not allocated
    Done, // allocated, not playing (never started, ended or stopped)
    Playing,
};

// The form of streamed data: mono or stereo, 8-bit unsigned or 16-bit signed.
enum class SampleType { Mono8 = 0, Mono16 = 1, Stereo8 = 2, Stereo16 = 3 };

class AudioMixer {
public:
    static constexpr std::int32_t OutputRate = MixOutputRate;
    static constexpr std::size_t MaxSamples = 32;
    static constexpr std::size_t UserWords = 3;
    // Preference 15 asks for SDL's "alsa" driver; 18 is kept for whoever reads it back.
    static constexpr std::int32_t PreferenceWaveOut = 15;
    static constexpr std::size_t PreferenceCount = 32;

    enum class Output {
        Device, // SDL2 audio pulls the mix
        Null, // the caller pulls it (tests, headless)
    };

    // The timers run on a service of their own; null gives a thread of their own.
    explicit AudioMixer(std::unique_ptr<TimerService> timers = nullptr);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Prepares the library; a second start does nothing.
    void Start();
    // Closes the output and the CD, frees every sample and timer. Without the lock.
    void Stop();
    bool Started() const;

    std::recursive_mutex& Lock() { return lock_; }

    // Numbers outside 0..31 are ignored (and read as 0).
    void SetPreference(std::int32_t number, std::int32_t value);
    std::int32_t Preference(std::int32_t number) const;

    // The digital output; false when the library is not started or no device opens. Without the lock.
    bool OpenOutput(Output kind);
    void CloseOutput();
    bool HasOutput() const;
    // 0..127; 127 at start.
    std::int32_t MasterVolume() const;
    void SetMasterVolume(std::int32_t volume);
    // Lends the digital output to another user and takes it back; reacquiring fails with no output.
    void ReleaseOutput();
    bool ReacquireOutput();
    bool OutputReleased() const;
    // Mixes the next frames (interleaved left, right) into out: the device's callback, or the caller
    // of a null output.
    void Pull(std::span<std::int16_t> out);

    // A sample in the Done state, initialised; 0 when none is free, there is no output or it is
    // released.
    SampleHandle AllocateSample();
    void ReleaseSample(SampleHandle sample);
    // Back to the defaults: nothing to play, volume 127, pan 63, rate 22050, loop count 1, user
    // words 0, no end callback.
    void InitSample(SampleHandle sample);
    // Decodes a WAV image (copied) as what the sample plays, at the image's rate; false when the
    // image does not decode. Ends the sample first.
    bool SetSampleFile(SampleHandle sample, std::span<const std::uint8_t> image);
    // The length of what the sample plays at its rate, in ms; -1 for no sample.
    std::int32_t SampleLengthMs(SampleHandle sample) const;
    void SetSampleUserWord(SampleHandle sample, std::size_t index, std::intptr_t value);
    std::intptr_t SampleUserWord(SampleHandle sample, std::size_t index) const;
    // Called when a play ends by itself or by EndSample; null for none.
    void SetEndCallback(SampleHandle sample, SampleEndCallback callback);
    // Clamped to 0..127.
    void SetSampleVolume(SampleHandle sample, std::int32_t volume);
    std::int32_t SampleVolume(SampleHandle sample) const;
    void SetSamplePan(SampleHandle sample, std::int32_t pan);
    std::int32_t SamplePan(SampleHandle sample) const;
    // Frames per second of the source, clamped to 1..1048576.
    void SetSampleRate(SampleHandle sample, std::int32_t rate);
    std::int32_t SampleRate(SampleHandle sample) const;
    // Plays so many times; 0 without end.
    void SetSampleLoopCount(SampleHandle sample, std::int32_t count);
    // From the start.
    void StartSample(SampleHandle sample);
    // Stops the play and calls the end callback when it was playing.
    void EndSample(SampleHandle sample);
    SampleStatus Status(SampleHandle sample) const;
    // Bytes of the source played (in the current buffer for a stream).
    std::int32_t SamplePosition(SampleHandle sample) const;

    // Streaming: the sample plays two buffers in turn, each loaded while the other plays.
    // Setting the type makes the sample a stream and empties its buffers.
    void SetSampleType(SampleHandle sample, SampleType type);
    // The buffer to load next when it is free, else -1.
    std::int32_t SampleBufferReady(SampleHandle sample) const;
    // Copies the bytes (whole frames) into that buffer; a stream that is not playing starts with it.
    void LoadSampleBuffer(SampleHandle sample, std::int32_t buffer, std::span<const std::uint8_t> bytes);
    struct BufferInfo {
        std::array<std::int32_t, 2> position{}; // bytes played
        std::array<std::int32_t, 2> length{}; // bytes loaded
    };
    // False for no stream.
    bool SampleBufferInfo(SampleHandle sample, BufferInfo& info) const;

    TimerService& Timers() { return *timers_; }

    // The virtual CD: a folder of tracks. Opening reads their headers without the lock.
    bool OpenCd(const std::string& folder);
    void CloseCd();
    bool CdOpen() const;
    std::optional<VirtualCd::TrackSpan> CdTrackInfo(std::int32_t track) const;
    std::vector<std::int32_t> CdTracks() const;
    // Plays disc milliseconds [startMs, endMs); the tracks it needs are read without the lock.
    // False when the range holds nothing to play.
    bool PlayCd(std::int32_t startMs, std::int32_t endMs);
    std::int32_t CdPosition() const;
    void StopCd();
    bool CdPlaying() const;
    std::int32_t CdVolume() const;
    void SetCdVolume(std::int32_t volume);

private:
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::int32_t length = 0;
        std::int32_t position = 0;
    };

    struct Sample {
        SampleStatus status = SampleStatus::Free;
        std::int32_t generation = 0;
        bool releasePending = false;
        bool streaming = false;
        PcmSound pcm; // the decoded file; for a stream only its format counts
        std::array<Buffer, 2> buffers;
        std::int32_t current = 0;
        std::int32_t nextLoad = 0;
        std::int32_t volume = 127;
        std::int32_t pan = 63;
        std::int32_t rate = OutputRate;
        std::int32_t loopCount = 1;
        std::int32_t loopsLeft = 1;
        MixPosition pos = 0;
        std::array<std::intptr_t, UserWords> user{};
        SampleEndCallback onEnd = nullptr;
    };

    static constexpr std::int32_t PassFrames = MixLimiter::MaxFrames;

    Sample* Find(SampleHandle sample);
    const Sample* Find(SampleHandle sample) const;
    SampleHandle HandleOf(std::size_t index) const;
    void Reset(Sample& sample);
    void Reclaim(Sample& sample);
    // Mixes one sample into acc; true when its play ended.
    bool MixSample(Sample& sample, std::int32_t* acc, std::int32_t frames);
    bool MixStream(Sample& sample, std::int32_t* acc, std::int32_t frames);
    void Gains(const Sample& sample, std::int32_t& left, std::int32_t& right) const;

    mutable std::recursive_mutex lock_;
    std::unique_ptr<TimerService> timers_;
    std::unique_ptr<AudioDevice> device_;
    bool started_ = false;
    bool outputOpen_ = false;
    bool released_ = false;
    bool mixing_ = false;
    std::int32_t master_ = 127;
    std::array<std::int32_t, PreferenceCount> preferences_{};
    std::array<Sample, MaxSamples> samples_;
    std::array<std::int32_t, 2 * PassFrames> acc_{};
    std::array<SampleHandle, MaxSamples> ended_{};
    MixLimiter limiter_;
    VirtualCd cd_;
};
