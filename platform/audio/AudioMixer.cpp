/*
 * Mixes samples and a virtual CD into 16-bit stereo whenever Pull is called. Start and then
 * OpenOutput must succeed before AllocateSample gives a handle, and Find checks that handle on
 * every later use, so a stale one has no effect. One lock guards the shared state and is held for
 * a whole Pull; decoding, reading tracks and opening or closing the device happen outside it. Each
 * pass of Pull sums the playing sources into acc_, limits the sum into the output and then runs
 * the end callbacks.
 */
#include "platform/audio/AudioMixer.h"

#include "platform/audio/AudioDevice.h"

#include <algorithm>
#include <limits>

namespace {

// A handle keeps the slot's index plus one in its low six bits and the slot's generation above
// them. The assertion keeps index plus one within those bits.
constexpr std::int32_t IndexBits = 6;
constexpr std::int32_t IndexMask = (1 << IndexBits) - 1;
static_assert(AudioMixer::MaxSamples < (1u << IndexBits));

constexpr std::int32_t MaxRate = 1 << 20;

std::int32_t SaturateInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The last field stays 0 because SetSampleType copies only channels and bits. An unknown type is
// taken as 16-bit mono.
PcmFormat FormatOf(SampleType type)
{
    switch (type) {
    case SampleType::Mono8:
        return {1, 8, 0};
    case SampleType::Stereo8:
        return {2, 8, 0};
    case SampleType::Stereo16:
        return {2, 16, 0};
    case SampleType::Mono16:
    default:
        return {1, 16, 0};
    }
}

} // namespace

AudioMixer::AudioMixer(std::unique_ptr<TimerService> timers) : timers_(std::move(timers))
{
    // timers_ is never null after this, which Stop relies on.
    if (!timers_)
        timers_ = std::make_unique<ThreadTimerService>();
}

AudioMixer::~AudioMixer()
{
    Stop();
}

void AudioMixer::Start()
{
    std::lock_guard lock(lock_);
    started_ = true;
}

void AudioMixer::Stop()
{
    // Must come before the lock is taken: closing the device waits for a running Pull, which
    // itself needs the lock.
    CloseOutput();
    timers_->ReleaseAll();
    // Declared before the guard and so destroyed after it: what Close hands over is freed with the
    // lock released.
    std::vector<std::unique_ptr<PcmSound>> dropped;
    std::lock_guard lock(lock_);
    cd_.Close(dropped);
    started_ = false;
    master_ = 127;
}

bool AudioMixer::Started() const
{
    std::lock_guard lock(lock_);
    return started_;
}

// Numbers out of range are ignored here and read as 0 in Preference.
void AudioMixer::SetPreference(std::int32_t number, std::int32_t value)
{
    std::lock_guard lock(lock_);
    if (number >= 0 && static_cast<std::size_t>(number) < preferences_.size())
        preferences_[number] = value;
}

std::int32_t AudioMixer::Preference(std::int32_t number) const
{
    std::lock_guard lock(lock_);
    if (number >= 0 && static_cast<std::size_t>(number) < preferences_.size())
        return preferences_[number];
    return 0;
}

bool AudioMixer::OpenOutput(Output kind)
{
    {
        std::lock_guard lock(lock_);
        if (!started_)
            return false;
        if (outputOpen_)
            return true;
    }
    std::unique_ptr<AudioDevice> device;
    // The device starts pulling as soon as it is open, so the lock is not held here. Until
    // outputOpen_ is set, those pulls mix neither samples nor CD. With any other kind device_
    // stays null and the mix comes only from direct calls to Pull.
    if (kind == Output::Device) {
        device = AudioDevice::Open(Preference(PreferenceWaveOut) != 0, *this);
        if (!device)
            return false;
    }
    std::lock_guard lock(lock_);
    device_ = std::move(device);
    outputOpen_ = true;
    released_ = false;
    return true;
}

void AudioMixer::CloseOutput()
{
    std::unique_ptr<AudioDevice> device;
    // Takes over the sample data so that it is freed after the lock is released.
    std::array<PcmSound, MaxSamples> freed;
    {
        std::lock_guard lock(lock_);
        device = std::move(device_);
        outputOpen_ = false;
        released_ = false;
        // The samples belong to the output.
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            // Frees the slot, so every handle still held by a caller stops working.
            Reclaim(samples_[i]);
            std::swap(freed[i], samples_[i].pcm);
        }
    }
    // SDL waits here for a pull in progress, which may be waiting for the lock.
    device.reset();
}

bool AudioMixer::HasOutput() const
{
    std::lock_guard lock(lock_);
    return outputOpen_;
}

std::int32_t AudioMixer::MasterVolume() const
{
    std::lock_guard lock(lock_);
    return master_;
}

void AudioMixer::SetMasterVolume(std::int32_t volume)
{
    std::lock_guard lock(lock_);
    master_ = std::clamp(volume, 0, 127);
}

// The device stays open. Pull skips the samples, which keep their positions, but goes on mixing
// the CD; AllocateSample gives 0 until ReacquireOutput.
void AudioMixer::ReleaseOutput()
{
    std::lock_guard lock(lock_);
    released_ = true;
}

bool AudioMixer::ReacquireOutput()
{
    std::lock_guard lock(lock_);
    if (!outputOpen_)
        return false;
    released_ = false;
    return true;
}

bool AudioMixer::OutputReleased() const
{
    std::lock_guard lock(lock_);
    return released_;
}

// Slot 4 in generation 3 gives (3 << 6) | 5 = 197; Find takes it apart again into index 4 and
// generation 3.
SampleHandle AudioMixer::HandleOf(std::size_t index) const
{
    return (samples_[index].generation << IndexBits) | static_cast<std::int32_t>(index + 1);
}

AudioMixer::Sample* AudioMixer::Find(SampleHandle sample)
{
    return const_cast<Sample*>(static_cast<const AudioMixer*>(this)->Find(sample));
}

const AudioMixer::Sample* AudioMixer::Find(SampleHandle sample) const
{
    if (sample <= 0)
        return nullptr;
    const std::int32_t index = (sample & IndexMask) - 1;
    if (index < 0 || static_cast<std::size_t>(index) >= samples_.size())
        return nullptr;
    const Sample& s = samples_[index];
    // The generation tells a slot's present owner from earlier ones, so an old handle cannot reach
    // a reused slot. A slot awaiting release is already gone for callers.
    if (s.status == SampleStatus::Free || s.releasePending || s.generation != (sample >> IndexBits))
        return nullptr;
    return &s;
}

// Leaves the generation alone, so the handle stays good through InitSample.
void AudioMixer::Reset(Sample& s)
{
    s.status = SampleStatus::Done;
    s.streaming = false;
    s.pcm.format = PcmFormat();
    s.pcm.bytes.clear();
    for (Buffer& b : s.buffers)
        b.length = b.position = 0;
    s.current = s.nextLoad = 0;
    s.volume = 127;
    s.pan = 63;
    s.rate = OutputRate;
    // One pass by default. A count of 0 loops without end, as MixSample only counts down values
    // above 1.
    s.loopCount = s.loopsLeft = 1;
    s.pos = 0;
    s.user = {};
    s.onEnd = nullptr;
}

void AudioMixer::Reclaim(Sample& s)
{
    // Only marks: memory is never freed inside a pass.
    s.status = SampleStatus::Free;
    s.releasePending = false;
    s.onEnd = nullptr;
    s.pos = 0;
}

SampleHandle AudioMixer::AllocateSample()
{
    PcmSound stale;
    std::array<std::vector<std::uint8_t>, 2> staleBuffers;
    std::lock_guard lock(lock_);
    if (!started_ || !outputOpen_ || released_)
        return 0;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        Sample& s = samples_[i];
        if (s.status != SampleStatus::Free || s.releasePending)
            continue;
        // What the slot played before is freed after the lock is given up.
        std::swap(stale, s.pcm);
        for (std::size_t b = 0; b < 2; ++b)
            std::swap(staleBuffers[b], s.buffers[b].bytes);
        // Wraps to 1 before the shift in HandleOf could overflow. It is never 0 for a slot in use,
        // and handles stay positive.
        s.generation = s.generation >= (std::numeric_limits<std::int32_t>::max() >> IndexBits) ? 1 : s.generation + 1;
        Reset(s);
        return HandleOf(i);
    }
    return 0;
}

void AudioMixer::ReleaseSample(SampleHandle sample)
{
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s)
        return;
    s->status = SampleStatus::Done;
    s->onEnd = nullptr;
    // mixing_ is set only while Pull holds the lock, so this is a release from an end callback.
    // Pull reclaims the slot when its passes are over.
    if (mixing_)
        s->releasePending = true;
    else
        Reclaim(*s);
}

void AudioMixer::InitSample(SampleHandle sample)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        Reset(*s);
}

bool AudioMixer::SetSampleFile(SampleHandle sample, std::span<const std::uint8_t> image)
{
    PcmSound decoded;
    // Decoded before the lock is taken, so that a large file does not hold up Pull. The handle is
    // looked up afterwards, as the sample may have been released meanwhile.
    const bool ok = DecodeWav(image, decoded);
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s || !ok)
        return false;
    // The old sound moves into decoded and is freed after the lock is released.
    std::swap(s->pcm, decoded);
    s->status = SampleStatus::Done;
    s->streaming = false;
    s->rate = s->pcm.format.rate;
    s->pos = 0;
    return true;
}

std::int32_t AudioMixer::SampleLengthMs(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    if (!s)
        return -1;
    if (s->streaming)
        return 0;
    // Uses the current playback rate, so SetSampleRate changes the answer: 44100 frames at 22050
    // last 2000 ms.
    return SaturateInt32(s->pcm.Frames() * 1000 / s->rate);
}

void AudioMixer::SetSampleUserWord(SampleHandle sample, std::size_t index, std::intptr_t value)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample); s && index < UserWords)
        s->user[index] = value;
}

std::intptr_t AudioMixer::SampleUserWord(SampleHandle sample, std::size_t index) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    return s && index < UserWords ? s->user[index] : 0;
}

void AudioMixer::SetEndCallback(SampleHandle sample, SampleEndCallback callback)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        s->onEnd = callback;
}

void AudioMixer::SetSampleVolume(SampleHandle sample, std::int32_t volume)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        s->volume = std::clamp(volume, 0, 127);
}

std::int32_t AudioMixer::SampleVolume(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    return s ? s->volume : 0;
}

void AudioMixer::SetSamplePan(SampleHandle sample, std::int32_t pan)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        s->pan = std::clamp(pan, 0, 127);
}

std::int32_t AudioMixer::SamplePan(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    return s ? s->pan : 0;
}

void AudioMixer::SetSampleRate(SampleHandle sample, std::int32_t rate)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        s->rate = std::clamp(rate, 1, MaxRate);
}

std::int32_t AudioMixer::SampleRate(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    return s ? s->rate : 0;
}

// 0, or anything below it, loops without end. The count takes effect at the next StartSample.
void AudioMixer::SetSampleLoopCount(SampleHandle sample, std::int32_t count)
{
    std::lock_guard lock(lock_);
    if (Sample* s = Find(sample))
        s->loopCount = std::max(count, 0);
}

void AudioMixer::StartSample(SampleHandle sample)
{
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s)
        return;
    // A stream goes on where it stopped, and only if its current buffer has bytes left; other
    // samples restart from the beginning.
    if (s->streaming) {
        if (s->buffers[s->current].position < s->buffers[s->current].length)
            s->status = SampleStatus::Playing;
        return;
    }
    s->pos = 0;
    s->loopsLeft = s->loopCount;
    s->status = SampleStatus::Playing;
}

void AudioMixer::EndSample(SampleHandle sample)
{
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s || s->status != SampleStatus::Playing)
        return;
    s->status = SampleStatus::Done;
    if (s->streaming) {
        // A stopped stream loses what was loaded, so both buffers count as empty again.
        for (Buffer& b : s->buffers)
            b.length = b.position = 0;
        s->current = s->nextLoad = 0;
        s->pos = 0;
    }
    // Called last, when the sample's state is settled, and with the lock still held.
    if (s->onEnd)
        s->onEnd(*this, sample);
}

SampleStatus AudioMixer::Status(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    return s ? s->status : SampleStatus::Free;
}

std::int32_t AudioMixer::SamplePosition(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    if (!s)
        return 0;
    if (s->streaming)
        return s->buffers[s->current].position;
    // The position has 32 fraction bits. It is reported as the byte offset of a whole frame: frame
    // 5.5 of 16-bit stereo gives 20.
    const std::int64_t frame = std::min(static_cast<std::int64_t>(s->pos >> 32), s->pcm.Frames());
    return SaturateInt32(frame * s->pcm.format.BlockAlign());
}

// Makes the sample a stream with both buffers empty. Its playback rate is kept.
void AudioMixer::SetSampleType(SampleHandle sample, SampleType type)
{
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s)
        return;
    s->status = SampleStatus::Done;
    s->streaming = true;
    const PcmFormat format = FormatOf(type);
    s->pcm.format.channels = format.channels;
    s->pcm.format.bits = format.bits;
    s->pcm.bytes.clear();
    for (Buffer& b : s->buffers)
        b.length = b.position = 0;
    s->current = s->nextLoad = 0;
    s->pos = 0;
}

std::int32_t AudioMixer::SampleBufferReady(SampleHandle sample) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    if (!s || !s->streaming)
        return -1;
    // Only the buffer due next is offered, even if both are empty, so that loads alternate. An
    // empty buffer counts as played out.
    const Buffer& b = s->buffers[s->nextLoad];
    return b.position >= b.length ? s->nextLoad : -1;
}

void AudioMixer::LoadSampleBuffer(SampleHandle sample, std::int32_t buffer, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(lock_);
    Sample* s = Find(sample);
    if (!s || !s->streaming || buffer < 0 || buffer > 1)
        return;
    const std::size_t align = static_cast<std::size_t>(s->pcm.format.BlockAlign());
    // Cuts off a trailing part of a frame: 10 bytes of 16-bit stereo load as 8. The cap keeps the
    // length within 32 bits.
    const std::size_t whole =
        std::min<std::size_t>(bytes.size() - bytes.size() % align, std::numeric_limits<std::int32_t>::max() - align);
    Buffer& b = s->buffers[buffer];
    b.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    b.length = static_cast<std::int32_t>(whole);
    b.position = 0;
    s->nextLoad = 1 - buffer;
    // An idle stream starts at once with this buffer; an empty load does not start it. A playing
    // stream reaches it through MixStream when the other buffer runs out.
    if (s->status != SampleStatus::Playing && whole > 0) {
        s->current = buffer;
        s->pos = 0;
        s->status = SampleStatus::Playing;
    }
}

bool AudioMixer::SampleBufferInfo(SampleHandle sample, BufferInfo& info) const
{
    std::lock_guard lock(lock_);
    const Sample* s = Find(sample);
    if (!s || !s->streaming)
        return false;
    for (std::size_t b = 0; b < 2; ++b) {
        info.position[b] = s->buffers[b].position;
        info.length[b] = s->buffers[b].length;
    }
    return true;
}

void AudioMixer::Gains(const Sample& s, std::int32_t& left, std::int32_t& right) const
{
    // Both sides are at full gain at pan 63. Moving away lowers only the far side: pan 95 gives
    // left (127 - 95) / 64, or half, and right full.
    const std::int64_t panLeft = std::min<std::int64_t>(MixUnityGain, (127 - s.pan) * MixUnityGain / 64);
    const std::int64_t panRight = std::min<std::int64_t>(MixUnityGain, s.pan * MixUnityGain / 63);
    const std::int64_t scale = static_cast<std::int64_t>(s.volume) * master_;
    // Sample and master volume each run to 127, so both at full leave the pan gain unchanged.
    left = static_cast<std::int32_t>(panLeft * scale / (127 * 127));
    right = static_cast<std::int32_t>(panRight * scale / (127 * 127));
}

// True when the sample ended in this pass, which makes Pull call its end callback.
bool AudioMixer::MixSample(Sample& s, std::int32_t* acc, std::int32_t frames)
{
    if (s.streaming)
        return MixStream(s, acc, frames);
    const std::int64_t total = s.pcm.Frames();
    if (total <= 0) {
        s.status = SampleStatus::Done;
        return true;
    }
    const MixSource source{s.pcm.bytes.data(), total, s.pcm.format};
    const MixPosition step = MixStep(s.rate);
    const MixPosition end = static_cast<MixPosition>(total) << 32;
    std::int32_t left = 0;
    std::int32_t right = 0;
    Gains(s, left, right);
    std::int32_t done = 0;
    for (;;) {
        // Tested before the frame count, so a sample that ends exactly with the block is reported
        // in this pass and not the next.
        if (s.pos >= end) {
            if (s.loopsLeft == 1) {
                s.status = SampleStatus::Done;
                s.pos = end;
                return true;
            }
            if (s.loopsLeft > 1)
                --s.loopsLeft;
            // Keeps the overshoot so that the loop stays in step: in a sound of 100 frames,
            // position 100.25 becomes 0.25.
            s.pos %= end;
        }
        if (done == frames)
            return false;
        done += MixSpan(source, s.pos, step, left, right, acc + 2 * done, frames - done);
    }
}

// Returns false even when the stream runs dry, so a stream that runs out triggers no end callback.
bool AudioMixer::MixStream(Sample& s, std::int32_t* acc, std::int32_t frames)
{
    const std::int32_t align = s.pcm.format.BlockAlign();
    const MixPosition step = MixStep(s.rate);
    std::int32_t left = 0;
    std::int32_t right = 0;
    Gains(s, left, right);
    std::int32_t done = 0;
    while (done < frames) {
        Buffer& b = s.buffers[s.current];
        if (b.position >= b.length) {
            Buffer& other = s.buffers[1 - s.current];
            if (other.position < other.length) {
                s.current = 1 - s.current;
                s.pos = 0;
                continue;
            }
            // Starved or finished: the next load starts it again.
            s.status = SampleStatus::Done;
            return false;
        }
        const MixSource source{b.bytes.data(), b.length / align, s.pcm.format};
        done += MixSpan(source, s.pos, step, left, right, acc + 2 * done, frames - done);
        // Recorded in whole frames and capped at the length; reaching the length is what lets
        // SampleBufferReady offer the buffer again.
        b.position = static_cast<std::int32_t>(std::min<std::int64_t>(b.length, (s.pos >> 32) * align));
    }
    return false;
}

void AudioMixer::Pull(std::span<std::int16_t> out)
{
    std::lock_guard lock(lock_);
    mixing_ = true;
    const std::size_t frames = out.size() / 2;
    std::size_t done = 0;
    while (done < frames) {
        const auto count = static_cast<std::int32_t>(std::min<std::size_t>(PassFrames, frames - done));
        std::fill(acc_.begin(), acc_.begin() + 2 * count, 0);
        std::size_t ended = 0;
        // Released output silences the samples only; the CD below needs just an open output.
        if (outputOpen_ && !released_) {
            for (std::size_t i = 0; i < samples_.size(); ++i) {
                Sample& s = samples_[i];
                if (s.status == SampleStatus::Playing && !s.releasePending && MixSample(s, acc_.data(), count))
                    ended_[ended++] = HandleOf(i);
            }
        }
        if (outputOpen_)
            cd_.Mix(acc_.data(), count);
        limiter_.Apply(acc_.data(), out.data() + 2 * done, count);
        // Callbacks wait until the pass is written, so they cannot change samples in the middle of
        // the mix. Each handle is looked up again because an earlier callback may have released
        // it.
        for (std::size_t k = 0; k < ended; ++k) {
            const Sample* s = Find(ended_[k]);
            if (s && s->onEnd)
                s->onEnd(*this, ended_[k]);
        }
        done += static_cast<std::size_t>(count);
    }
    // An odd trailing value is no full stereo frame, so it is set to silence.
    if (out.size() % 2)
        out.back() = 0;
    mixing_ = false;
    // Slots released by callbacks become free only now, so no callback can be given one of them
    // during the same Pull.
    for (Sample& s : samples_) {
        if (s.releasePending)
            Reclaim(s);
    }
}

bool AudioMixer::OpenCd(const std::string& folder)
{
    VirtualCd fresh;
    // The folder is opened without the lock. The new CD replaces the old one even when this fails,
    // so a failed call still ends the old CD.
    const bool open = fresh.Open(folder);
    std::vector<std::unique_ptr<PcmSound>> dropped;
    std::lock_guard lock(lock_);
    cd_.Close(dropped);
    std::swap(cd_, fresh);
    return open;
}

void AudioMixer::CloseCd()
{
    std::vector<std::unique_ptr<PcmSound>> dropped;
    std::lock_guard lock(lock_);
    cd_.Close(dropped);
}

bool AudioMixer::CdOpen() const
{
    std::lock_guard lock(lock_);
    return cd_.IsOpen();
}

std::optional<VirtualCd::TrackSpan> AudioMixer::CdTrackInfo(std::int32_t track) const
{
    std::lock_guard lock(lock_);
    return cd_.TrackInfo(track);
}

std::vector<std::int32_t> AudioMixer::CdTracks() const
{
    std::lock_guard lock(lock_);
    return cd_.TrackNumbers();
}

bool AudioMixer::PlayCd(std::int32_t startMs, std::int32_t endMs)
{
    std::vector<VirtualCd::TrackLoad> loads;
    {
        std::lock_guard lock(lock_);
        if (!cd_.IsOpen())
            return false;
        // The lock is held to learn which tracks are needed, given up while they are read, and
        // taken again to begin. Pull can therefore go on mixing during the reads.
        loads = cd_.Needed(startMs, endMs);
    }
    VirtualCd::ReadTracks(loads);
    std::vector<std::unique_ptr<PcmSound>> dropped;
    std::lock_guard lock(lock_);
    return cd_.Begin(startMs, endMs, loads, dropped);
}

std::int32_t AudioMixer::CdPosition() const
{
    std::lock_guard lock(lock_);
    return cd_.Position();
}

// Needs the lock because Pull mixes from cd_ on whichever thread calls it.
void AudioMixer::StopCd()
{
    std::lock_guard lock(lock_);
    cd_.Stop();
}

bool AudioMixer::CdPlaying() const
{
    std::lock_guard lock(lock_);
    return cd_.Playing();
}

std::int32_t AudioMixer::CdVolume() const
{
    std::lock_guard lock(lock_);
    return cd_.Volume();
}

// Pull does not pass master_ to the CD's mix, so the CD's level is set here and not by
// SetMasterVolume.
void AudioMixer::SetCdVolume(std::int32_t volume)
{
    std::lock_guard lock(lock_);
    cd_.SetVolume(volume);
}
