#pragma once
// Where the speech engine's wave output goes: an audio object of our own that the engine claims,
// starts and fills, collecting its bytes in three rotating buffers and streaming them into one
// sample of the sound system's mixer. So spoken lines mix with the game's sounds, follow the
// master volume and pause while push-to-talk holds the output.
//
// One object with three faces: itself (IUnknown), IAudioDest and IAudio. Each face keeps a count
// of its own and forwards it to the object, which is freed when its count reaches 0.
//
// States: 0 no wave format; 1 format set, not claimed; 2 claimed and stopped; 3 claimed and
// started. 129 and 130 are 1 and 2 with bit 0x80 set: accepted, never entered by this object.
//
// Data flows DataSet -> current buffer -> TryToSendBufOut (the game thread's pump, once a pass, and
// Start) -> one of the sample's two stream buffers; the position the engine reads comes from three
// marks, the bytes received at the last three sends.
//
// Threads: the engine calls from its own thread, the pump runs on the game thread. One lock
// guards every operation; the engine's sink is told of free space after it is released, since the
// engine may hold its own lock while it calls DataSet. The mixer's lock is taken inside ours,
// never the other way round.
#include "core/GrowBuffer.h"
#include "platform/audio/AudioMixer.h"
#include "platform/tts/IAudio.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SpeechAudioDest final : public ComUnknown {
public:
    static constexpr std::size_t BufferBytes = 44200;

    enum State : std::uint32_t {
        NoFormat = 0,
        Unclaimed = 1,
        Claimed = 2,
        Started = 3,
        // Not entered by this object; Claim, UnClaim and Start accept them.
        UnclaimedFlagged = 129,
        ClaimedFlagged = 130,
    };

    // The bytes received at the last three sends, oldest to newest.
    struct Marks {
        std::uint64_t oldest = 0;
        std::uint64_t middle = 0;
        std::uint64_t newest = 0;
    };

    // The system clock now.
    static FileTime NowFileTime();
    // With one reference. The mixer is started once more (which does nothing) and must outlive
    // the object; its sample is allocated on the first wave format.
    static ComPtr<SpeechAudioDest> Create(AudioMixer& driver, FileTime creationTime = NowFileTime());

    // The bytes played: while the sample plays and its buffers are known, its position in the
    // buffer it plays plus where that buffer starts (the oldest mark while both buffers hold
    // unplayed bytes, else the middle one); otherwise every byte handed to it (the newest mark).
    static std::uint64_t PlayedBytes(const Marks& marks, bool playing, const AudioMixer::BufferInfo* buffers,
                                     std::int32_t samplePosition);

    HResult QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // IAudioDest
    HResult FreeSpace(std::uint32_t* bytes, bool* eof);
    HResult DataSet(const void* data, std::uint32_t size);
    // Bookmarks are not supported: ResultFail.
    HResult BookMark(std::uint32_t markId);

    // IAudio
    HResult Flush();
    HResult LevelGet(std::uint32_t* level);
    HResult LevelSet(std::uint32_t level);
    HResult PassNotify(void* sink, const Guid& iid);
    HResult PosnGet(std::uint64_t* position);
    HResult Claim();
    HResult UnClaim();
    HResult Start();
    HResult Stop();
    HResult TotalGet(std::uint64_t* total);
    HResult ToFileTime(const std::uint64_t* position, FileTime* time);
    HResult WaveFormatGet(SData* format);
    HResult WaveFormatSet(SData format);

    // Hands the current buffer to the sample when it holds data and one of the sample's buffers is
    // free: 1, else 0 (the debugger output says why). Without a sample it allocates one first.
    int TryToSendBufOut();

    // What the tests look at.
    std::uint32_t GetState() const;
    std::uint32_t RefCount() const { return refs_.Value(); }
    // The count of the face of that id (IidAudio or IidAudioDest), else 0.
    std::uint32_t FaceRefCount(const Guid& iid) const;
    SampleHandle Sample() const;
    // Which of the three buffers takes data now; -1 before the first wave format.
    int CurrentBuffer() const;
    Marks GetMarks() const;

private:
    class DestFace;
    class AudioFace;

    SpeechAudioDest(AudioMixer& driver, FileTime creationTime);
    ~SpeechAudioDest() override;

    // Allocates the sample with the stored format when there is none; false without one.
    bool HaveSample();
    void ApplyFormat();
    // TryToSendBufOut under the lock; the sink to tell and the free bytes to tell it of.
    int Send(ComPtr<IAudioDestNotifySink>& tell, std::uint32_t& room);

    ComRefCount refs_;
    std::unique_ptr<DestFace> destFace_;
    std::unique_ptr<AudioFace> audioFace_;
    AudioMixer& driver_;
    const FileTime creationTime_;
    // Where positions count from.
    const std::uint64_t positionBase_ = 0;

    mutable std::mutex lock_;
    std::uint32_t state_ = NoFormat;
    ComPtr<IAudioDestNotifySink> sink_;
    SampleHandle sample_ = 0;
    std::vector<GrowBuffer> buffers_;
    std::size_t current_ = 0;
    // The engine's format as it gave it, and the fields read from it.
    std::vector<std::uint8_t> formatBytes_;
    WaveFormatEx format_;
    std::uint64_t received_ = 0;
    Marks marks_;
    // The empty current buffer has been announced to the sink.
    bool reported_ = false;
};
