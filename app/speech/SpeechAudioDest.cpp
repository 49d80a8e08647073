/*
 * Takes wave data through two COM interfaces, collects it in a ring of three buffers and hands
 * them one by one to a mixer sample. WaveFormatSet makes the buffers, Claim opens the way for
 * DataSet, and Start or TryToSendBufOut passes the current buffer on through Send, which moves to
 * the next one. The state decides which calls are allowed, and setting a format always leads back
 * to unclaimed. One mutex guards state, buffers and marks; the notify sink is called only after it
 * is released.
 */
#include "app/speech/SpeechAudioDest.h"

#include "platform/DebugOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// From 1601 to 1970 in 100-nanosecond units.
constexpr FileTime UnixEpochFileTime = 116444736000000000ull;

// Any channel count other than 1 counts as stereo and any width other than 8 bits as 16, so every
// format maps to one of the four types.
SampleType TypeOf(const WaveFormatEx& format)
{
    const bool mono = format.channels == 1;
    const bool eightBit = format.bitsPerSample == 8;
    if (mono)
        return eightBit ? SampleType::Mono8 : SampleType::Mono16;
    return eightBit ? SampleType::Stereo8 : SampleType::Stereo16;
}

// A size beyond 32 bits is reported as the largest value instead of wrapping round to a small one.
std::uint32_t ClampToU32(std::size_t value)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX));
}

} // namespace

// The faces keep their own counts and forward every count and query to the object.
class SpeechAudioDest::DestFace final : public IAudioDest {
public:
    explicit DestFace(SpeechAudioDest& owner) : owner_(owner) { }
    ~DestFace() override = default;

    HResult QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
    std::uint32_t AddRef() override
    {
        const std::uint32_t count = refs_.Add();
        // Each count on a face is also a count on the owner, so the object lives as long as
        // anybody holds either interface.
        owner_.AddRef();
        return count;
    }
    std::uint32_t Release() override
    {
        // The count is taken before the owner's Release, which may delete the owner and this face
        // with it. After that call only the local may be used.
        const std::uint32_t count = refs_.Drop();
        owner_.Release();
        return count;
    }
    HResult FreeSpace(std::uint32_t* bytes, bool* eof) override { return owner_.FreeSpace(bytes, eof); }
    HResult DataSet(const void* data, std::uint32_t size) override { return owner_.DataSet(data, size); }
    HResult BookMark(std::uint32_t markId) override { return owner_.BookMark(markId); }

    // Only reported, through FaceRefCount: reaching zero frees nothing, because the owner's count
    // decides that.
    ComRefCount refs_;

private:
    // Not counted: the owner holds the face in a unique_ptr, and a counted link back would keep
    // both alive forever.
    SpeechAudioDest& owner_;
};

class SpeechAudioDest::AudioFace final : public IAudio {
public:
    explicit AudioFace(SpeechAudioDest& owner) : owner_(owner) { }
    ~AudioFace() override = default;

    HResult QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
    std::uint32_t AddRef() override
    {
        const std::uint32_t count = refs_.Add();
        owner_.AddRef();
        return count;
    }
    std::uint32_t Release() override
    {
        // Read first for the same reason as in the other face: the next call may delete this one.
        const std::uint32_t count = refs_.Drop();
        owner_.Release();
        return count;
    }
    HResult Flush() override { return owner_.Flush(); }
    HResult LevelGet(std::uint32_t* level) override { return owner_.LevelGet(level); }
    HResult LevelSet(std::uint32_t level) override { return owner_.LevelSet(level); }
    HResult PassNotify(void* sink, const Guid& iid) override { return owner_.PassNotify(sink, iid); }
    HResult PosnGet(std::uint64_t* position) override { return owner_.PosnGet(position); }
    HResult Claim() override { return owner_.Claim(); }
    HResult UnClaim() override { return owner_.UnClaim(); }
    HResult Start() override { return owner_.Start(); }
    HResult Stop() override { return owner_.Stop(); }
    HResult TotalGet(std::uint64_t* total) override { return owner_.TotalGet(total); }
    HResult ToFileTime(const std::uint64_t* position, FileTime* time) override
    {
        return owner_.ToFileTime(position, time);
    }
    HResult WaveFormatGet(SData* format) override { return owner_.WaveFormatGet(format); }
    HResult WaveFormatSet(SData format) override { return owner_.WaveFormatSet(format); }

    ComRefCount refs_;

private:
    SpeechAudioDest& owner_;
};

FileTime SpeechAudioDest::NowFileTime()
{
    // Converts to 100-nanosecond ticks before adding the offset. One second after the start of
    // 1970 is 10000000 ticks and gives 116444736010000000.
    const auto since1970 = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
        std::chrono::system_clock::now().time_since_epoch());
    return UnixEpochFileTime + static_cast<FileTime>(since1970.count());
}

ComPtr<SpeechAudioDest> SpeechAudioDest::Create(AudioMixer& driver, FileTime creationTime)
{
    // The object owns itself from here: its last Release frees it.
    auto* made = new SpeechAudioDest(driver, creationTime);
    made->AddRef();
    return ComPtr<SpeechAudioDest>::Adopt(made);
}

SpeechAudioDest::SpeechAudioDest(AudioMixer& driver, FileTime creationTime)
    : destFace_(std::make_unique<DestFace>(*this)), audioFace_(std::make_unique<AudioFace>(*this)), driver_(driver),
      creationTime_(creationTime)
{
    driver_.Start();
}

SpeechAudioDest::~SpeechAudioDest()
{
    sink_.Reset();
    if (sample_ != 0)
        driver_.ReleaseSample(sample_);
}

// The marks are the received totals at the last three sends. After sends that end at 1000 and 3000
// bytes they are 0, 1000 and 3000. At sample position 400 the answer is 400 while both mixer
// buffers are unfinished, 1400 once the first is done, and 3000 when nothing plays.
std::uint64_t SpeechAudioDest::PlayedBytes(const Marks& marks, bool playing, const AudioMixer::BufferInfo* buffers,
                                           std::int32_t samplePosition)
{
    if (!playing || !buffers)
        return marks.newest;
    // A buffer whose position has reached its length is finished, and an empty one of length 0
    // counts as finished too. With both unfinished, the one being played began at the oldest mark,
    // otherwise at the middle one.
    const bool bothUnplayed = buffers->position[0] < buffers->length[0] && buffers->position[1] < buffers->length[1];
    const std::uint64_t start = bothUnplayed ? marks.oldest : marks.middle;
    return start + static_cast<std::uint32_t>(samplePosition);
}

HResult SpeechAudioDest::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return ResultInvalidArg;
    *out = nullptr;
    // Both faces forward their queries here, so asking for the unknown interface gives the same
    // pointer from any of them, as COM requires for comparing identities.
    if (iid == IidUnknown) {
        *out = static_cast<ComUnknown*>(this);
        AddRef();
    } else if (iid == IidAudioDest) {
        *out = static_cast<IAudioDest*>(destFace_.get());
        // Counting through the face raises its own count and the object's together.
        destFace_->AddRef();
    } else if (iid == IidAudio) {
        *out = static_cast<IAudio*>(audioFace_.get());
        audioFace_->AddRef();
    } else {
        return ResultNoInterface;
    }
    return ResultOk;
}

std::uint32_t SpeechAudioDest::AddRef()
{
    return refs_.Add();
}

std::uint32_t SpeechAudioDest::Release()
{
    return refs_.Release([this] { delete this; });
}

std::uint32_t SpeechAudioDest::FaceRefCount(const Guid& iid) const
{
    if (iid == IidAudioDest)
        return destFace_->refs_.Value();
    if (iid == IidAudio)
        return audioFace_->refs_.Value();
    return 0;
}

std::uint32_t SpeechAudioDest::GetState() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

SampleHandle SpeechAudioDest::Sample() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return sample_;
}

int SpeechAudioDest::CurrentBuffer() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    // There are no buffers until WaveFormatSet has made them, hence -1.
    return buffers_.empty() ? -1 : static_cast<int>(current_);
}

SpeechAudioDest::Marks SpeechAudioDest::GetMarks() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return marks_;
}

// Needs a sample and a stored format, with lock_ held. The rate is capped because the driver takes
// a signed 32-bit number.
void SpeechAudioDest::ApplyFormat()
{
    driver_.SetSampleType(sample_, TypeOf(format_));
    driver_.SetSampleRate(sample_,
                          static_cast<std::int32_t>(std::min<std::uint32_t>(format_.samplesPerSec, INT32_MAX)));
}

// Gets the sample on demand; the caller holds lock_. False means only that there is none right
// now.
bool SpeechAudioDest::HaveSample()
{
    if (sample_ != 0)
        return true;
    // None can be had while push-to-talk holds the output: try again on the next call.
    sample_ = driver_.AllocateSample();
    if (sample_ == 0)
        return false;
    // A sample that arrives after the format was set has missed it, so the stored format is
    // applied now. With no format stored yet, WaveFormatSet applies it later.
    if (!formatBytes_.empty())
        ApplyFormat();
    return true;
}

HResult SpeechAudioDest::FreeSpace(std::uint32_t* bytes, bool* eof)
{
    if (!bytes)
        return ResultInvalidArg;
    const std::lock_guard<std::mutex> hold(lock_);
    // WaveFormatSet makes the buffers before it leaves NoFormat, so past this test current_ names
    // an existing buffer. The other methods rely on the same test.
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    const GrowBuffer& buffer = buffers_[current_];
    *bytes = ClampToU32(buffer.Capacity() - buffer.Size());
    if (eof)
        *eof = false;
    return ResultOk;
}

HResult SpeechAudioDest::DataSet(const void* data, std::uint32_t size)
{
    if (!data)
        return ResultInvalidArg;
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    if (state_ == Unclaimed || state_ == UnclaimedFlagged)
        return AudioErrorWrongState;
    // An exception must not cross the COM interface, so a failed allocation becomes a result code.
    try {
        buffers_[current_].Append(data, size);
    } catch (const std::bad_alloc&) {
        return ResultOutOfMemory;
    }
    // Counted only after the append succeeded, so refused bytes never enter the totals that the
    // marks are taken from.
    received_ += size;
    // New data allows Send to announce an empty buffer again; a call with size 0 does not.
    if (size != 0)
        reported_ = false;
    return ResultOk;
}

HResult SpeechAudioDest::BookMark(std::uint32_t)
{
    // Bookmarks are refused in every state, even before a format is set.
    return ResultFail;
}

HResult SpeechAudioDest::Flush()
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // Buffer 0 may still hold bytes sent before: it is emptied too, or the next send would repeat
    // them.
    buffers_[current_].Clear();
    current_ = 0;
    buffers_[current_].Clear();
    // Ends what the sample is playing. The state, the received total and the marks stay, so
    // positions go on counting from the same start.
    if (sample_ != 0)
        driver_.EndSample(sample_);
    return ResultOk;
}

HResult SpeechAudioDest::LevelGet(std::uint32_t* level)
{
    if (!level)
        return ResultInvalidArg;
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // The volume goes doubled into the upper half, where LevelSet finds it again; the lower half
    // holds a scaled copy. Volume 127 gives 254 above and 508 + 3 = 511 below, and shifting that
    // level right by 17 gives 127 back. Without a sample the level is 0.
    const auto v = static_cast<std::uint32_t>(sample_ != 0 ? driver_.SampleVolume(sample_) : 0);
    *level = v * 4 + v / 32 + ((2 * v) << 16);
    return ResultOk;
}

HResult SpeechAudioDest::LevelSet(std::uint32_t level)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // The shift drops the lower half and the doubling: a level with 128 in its upper half sets
    // volume 64.
    if (sample_ != 0)
        driver_.SetSampleVolume(sample_, static_cast<std::int32_t>(level >> 17));
    return ResultOk;
}

HResult SpeechAudioDest::PassNotify(void* sink, const Guid& iid)
{
    if (iid != IidAudioDestNotifySink)
        return AudioErrorWrongNotify;
    ComPtr<IAudioDestNotifySink> fresh = ComPtr<IAudioDestNotifySink>::Share(static_cast<IAudioDestNotifySink*>(sink));
    {
        // Only the swap happens under the lock. Releasing the old sink may run code that calls
        // back into this object, and lock_ cannot be taken twice by one thread.
        const std::lock_guard<std::mutex> hold(lock_);
        std::swap(sink_, fresh);
    }
    // The old sink goes here, outside the lock.
    return ResultOk;
}

HResult SpeechAudioDest::PosnGet(std::uint64_t* position)
{
    if (!position)
        return ResultInvalidArg;
    // lock_ is taken before the mixer's lock. Code that holds the mixer's lock must not wait for
    // lock_, or the two threads could block each other.
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // One look at the sample: no mixing pass between its status, buffers and position.
    const std::lock_guard<std::recursive_mutex> mixing(driver_.Lock());
    const bool playing = sample_ != 0 && driver_.Status(sample_) == SampleStatus::Playing;
    AudioMixer::BufferInfo info;
    // Without buffer details PlayedBytes gets null and falls back to the newest mark.
    const bool known = playing && driver_.SampleBufferInfo(sample_, info);
    *position = PlayedBytes(marks_, playing, known ? &info : nullptr, playing ? driver_.SamplePosition(sample_) : 0);
    return ResultOk;
}

HResult SpeechAudioDest::Claim()
{
    const std::lock_guard<std::mutex> hold(lock_);
    switch (state_) {
    case NoFormat:
        return AudioErrorNoFormat;
    case Unclaimed:
        state_ = Claimed;
        return ResultOk;
    // The flagged state stays flagged through the claim, which makes Start skip its first send.
    case UnclaimedFlagged:
        state_ = ClaimedFlagged;
        return ResultOk;
    default:
        return AudioErrorNotClaimable;
    }
}

HResult SpeechAudioDest::UnClaim()
{
    const std::lock_guard<std::mutex> hold(lock_);
    switch (state_) {
    case NoFormat:
        return AudioErrorNoFormat;
    case Claimed:
    case Started:
    // The flag is not kept: a later Claim leads to plain Claimed. Buffered data stays as well,
    // since nothing is cleared here.
    case ClaimedFlagged:
        state_ = Unclaimed;
        return ResultOk;
    default:
        return AudioErrorWrongState;
    }
}

HResult SpeechAudioDest::Start()
{
    // Carries the sink out of the locked block: its FreeSpace may answer at once with DataSet,
    // which takes lock_ itself.
    ComPtr<IAudioDestNotifySink> tell;
    std::uint32_t room = 0;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        switch (state_) {
        case NoFormat:
            return AudioErrorNoFormat;
        case Claimed:
            // Sends what was collected between Claim and Start. The result is ignored, because
            // starting with no data or no free mixer buffer is still a start.
            Send(tell, room);
            state_ = Started;
            break;
        case ClaimedFlagged:
            state_ = Started;
            break;
        case Started:
            return AudioErrorAlreadyStarted;
        default:
            return AudioErrorWrongState;
        }
    }
    if (tell)
        tell->FreeSpace(room, false);
    return ResultOk;
}

HResult SpeechAudioDest::Stop()
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // Stopping when not started succeeds and changes nothing. Otherwise the claim is kept, so
    // Start can follow without another Claim.
    if (state_ == Started) {
        if (sample_ != 0)
            driver_.EndSample(sample_);
        state_ = Claimed;
    }
    return ResultOk;
}

HResult SpeechAudioDest::TotalGet(std::uint64_t* total)
{
    if (!total)
        return ResultInvalidArg;
    // Needs no format. The total includes bytes still waiting in the current buffer and those
    // thrown away by Flush.
    const std::lock_guard<std::mutex> hold(lock_);
    *total = received_;
    return ResultOk;
}

HResult SpeechAudioDest::ToFileTime(const std::uint64_t* position, FileTime* time)
{
    if (!position || !time)
        return ResultInvalidArg;
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    const std::uint64_t rate = format_.avgBytesPerSec;
    // The caller's format may carry a byte rate of 0, which would divide by zero below.
    if (rate == 0)
        return ResultInvalidArg;
    // Split so that a position near the top of 64 bits does not overflow the product.
    const std::uint64_t bytes = *position - positionBase_;
    // Whole seconds and the rest are converted apart. At 22050 bytes a second, 33075 bytes give
    // 1000 + 11025 * 1000 / 22050 = 1500 ms, which the next line turns into 15000000 units of 100
    // nanoseconds.
    const std::uint64_t ms = bytes / rate * 1000 + bytes % rate * 1000 / rate;
    *time = creationTime_ + ms * 10000;
    return ResultOk;
}

HResult SpeechAudioDest::WaveFormatGet(SData* format)
{
    if (!format)
        return ResultInvalidArg;
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ == NoFormat)
        return AudioErrorNoFormat;
    // The caller gets its own copy of the whole block, including any bytes after the basic
    // structure. The out structure is written only once the memory is there.
    void* copy = TaskAlloc(formatBytes_.size());
    if (!copy)
        return ResultOutOfMemory;
    std::memcpy(copy, formatBytes_.data(), formatBytes_.size());
    format->data = copy;
    format->size = static_cast<std::uint32_t>(formatBytes_.size());
    return ResultOk;
}

HResult SpeechAudioDest::WaveFormatSet(SData format)
{
    const std::lock_guard<std::mutex> hold(lock_);
    try {
        // The result does not matter here: without a sample the format is still stored, and
        // HaveSample applies it when one turns up.
        HaveSample();
        // The buffers are made once and kept over later format changes, with the data they hold.
        if (buffers_.empty()) {
            buffers_.reserve(3);
            for (int i = 0; i < 3; ++i)
                buffers_.emplace_back(BufferBytes);
            current_ = 0;
        }
        // Checked before anything is stored, so a refused block leaves the earlier format and
        // state in force.
        if (!format.data || format.size < sizeof(WaveFormatEx))
            return ResultInvalidArg;
        const auto* bytes = static_cast<const std::uint8_t*>(format.data);
        // Copied to a local first: if the allocation throws, format_ and formatBytes_ still hold
        // the earlier format and match each other.
        std::vector<std::uint8_t> copy(bytes, bytes + format.size);
        std::memcpy(&format_, copy.data(), sizeof format_);
        formatBytes_ = std::move(copy);
    } catch (const std::bad_alloc&) {
        return ResultOutOfMemory;
    }
    if (sample_ != 0)
        ApplyFormat();
    // Happens in any state, so a new format during play takes the claim away and DataSet is
    // refused until the next Claim.
    state_ = Unclaimed;
    return ResultOk;
}

int SpeechAudioDest::TryToSendBufOut()
{
    ComPtr<IAudioDestNotifySink> tell;
    std::uint32_t room = 0;
    int sent = 0;
    {
        // Unlike Start, this looks at no state: whatever the current buffer holds is sent. It
        // returns 1 when a buffer went out and 0 otherwise.
        const std::lock_guard<std::mutex> hold(lock_);
        sent = Send(tell, room);
    }
    if (tell)
        tell->FreeSpace(room, false);
    return sent;
}

// Runs with lock_ held and therefore does not call the sink itself: it fills tell and room, and
// the caller makes the call after unlocking.
int SpeechAudioDest::Send(ComPtr<IAudioDestNotifySink>& tell, std::uint32_t& room)
{
    // Before the first wave format there are no buffers, so no data.
    if (buffers_.empty() || buffers_[current_].Size() == 0) {
        DebugOutput("**TryToSendBufOut: no data.\n");
        return 0;
    }
    if (!HaveSample())
        return 0;
    // A negative index means that neither mixer buffer is free. The data stays in the current
    // buffer for the next try, and DataSet may go on adding to it.
    const std::int32_t ready = driver_.SampleBufferReady(sample_);
    if (ready < 0) {
        DebugOutput("**TryToSendBufOut: no buffer.\n");
        return 0;
    }
    const GrowBuffer& full = buffers_[current_];
    driver_.LoadSampleBuffer(sample_, ready, std::span<const std::uint8_t>(full.Data(), full.Size()));
    // The buffer just sent keeps its bytes while the ring moves on; Send clears it when its turn
    // comes again, on the second send after this one.
    current_ = (current_ + 1) % buffers_.size();
    GrowBuffer& next = buffers_[current_];
    next.Clear();
    // Shifted from the oldest on, so no mark is overwritten before it is copied. The current
    // buffer held all data not yet sent, so received_ is exactly where this send ends.
    marks_.oldest = marks_.middle;
    marks_.middle = marks_.newest;
    marks_.newest = received_;
    const std::size_t free = next.Capacity() - next.Size();
    if (sink_ && free != 0) {
        // An empty buffer is announced once until data arrives again.
        const bool empty = next.Size() == 0;
        if (!empty || !reported_) {
            // Takes a count of its own, so the sink survives the call outside the lock even if
            // PassNotify replaces it in between.
            tell = ComPtr<IAudioDestNotifySink>::Share(sink_.Get());
            room = ClampToU32(free);
            reported_ = empty;
        }
    }
    return 1;
}
