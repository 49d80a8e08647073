#pragma once
// A folder of audio tracks standing for an audio CD. The files "track01.wav" to "track99.wav"
// (any case, plain PCM WAV) are the disc's tracks, laid end to end in number order from disc time
// 0; a number without a file is not on the disc. No folder, or no track file in it: no disc.
//
// The CD plays a range of disc milliseconds across tracks, at its own volume, mixed into the
// output after the digital samples. The mixer calls every operation with its lock held, except
// ReadTracks, which reads files and runs without it.
#include "platform/audio/MixKernel.h"
#include "platform/audio/WavImage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VirtualCd {
public:
    static constexpr std::int32_t LastTrack = 99;

    struct TrackSpan {
        std::int32_t startMs = 0;
        std::int32_t endMs = 0;
    };

    // A track the range to play needs whose samples are not in memory yet.
    struct TrackLoad {
        std::size_t index = 0;
        std::string path;
        std::unique_ptr<PcmSound> pcm;
    };

    // Reads the folder's track headers; false, with no disc, when there is no track.
    bool Open(const std::string& folder);
    // Stops and forgets the disc; the decoded tracks move into dropped, to be freed without the lock.
    void Close(std::vector<std::unique_ptr<PcmSound>>& dropped);
    bool IsOpen() const { return !tracks_.empty(); }

    // The disc milliseconds of a track; none for a number not on the disc.
    std::optional<TrackSpan> TrackInfo(std::int32_t track) const;
    // The numbers of the tracks on the disc, in order.
    std::vector<std::int32_t> TrackNumbers() const;

    // Playing a range is three steps: which tracks it needs read (lock held), reading them (no
    // lock), and starting with what was read (lock held).
    std::vector<TrackLoad> Needed(std::int32_t startMs, std::int32_t endMs) const;
    static void ReadTracks(std::vector<TrackLoad>& loads);
    // Starts [startMs, endMs); false, playing nothing, when the range holds no track. Decoded
    // tracks outside the range move into dropped.
    bool Begin(std::int32_t startMs, std::int32_t endMs, std::vector<TrackLoad>& loaded,
               std::vector<std::unique_ptr<PcmSound>>& dropped);
    void Stop();
    bool Playing() const { return playing_; }
    // Where the play stands in disc milliseconds: the stop point once stopped, the range's end once
    // it ran out, 0 before any play.
    std::int32_t Position() const;

    // 0..127, linear; independent of the digital master volume.
    std::int32_t Volume() const { return volume_; }
    void SetVolume(std::int32_t volume);

    // Adds the CD's frames to the output; inside the mixing pass.
    void Mix(std::int32_t* acc, std::int32_t frames);

private:
    struct Track {
        std::int32_t number = 0;
        std::string path;
        WavHeader header;
        TrackSpan span;
        std::unique_ptr<PcmSound> pcm;
    };
    struct Segment {
        const Track* track = nullptr;
        std::int64_t fromFrame = 0;
        std::int64_t toFrame = 0;
    };

    std::vector<Track> tracks_;
    std::vector<Segment> segments_;
    std::size_t segment_ = 0;
    MixPosition pos_ = 0;
    bool playing_ = false;
    std::int32_t stoppedAtMs_ = 0;
    std::int32_t volume_ = 127;
};
