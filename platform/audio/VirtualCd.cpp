/*
 * Turns a folder of numbered WAV files into a disc timeline and mixes a chosen range of it into
 * the output. Open reads only headers and gives each track a millisecond span; samples are decoded
 * later, by Needed, ReadTracks and Begin in that order. Begin cuts the range into frame segments,
 * at most one per track, and Mix walks them with segment_ and pos_. pos_ is a fixed-point frame
 * position with the whole frames in its upper 32 bits. Segments point into tracks_, so they must
 * not outlive it.
 */
#include "platform/audio/VirtualCd.h"

#include "core/PathResolver.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <fstream>
#include <limits>

namespace {

std::int64_t MsToFrame(std::int64_t ms, std::int32_t rate)
{
    return ms * rate / 1000;
}

std::int32_t SaturateMs(std::int64_t ms)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool VirtualCd::Open(const std::string& folder)
{
    std::vector<std::unique_ptr<PcmSound>> dropped;
    // The old disc's decoded tracks are freed when dropped goes out of scope at the end of Open.
    Close(dropped);
    if (folder.empty())
        return false;
    std::int64_t discMs = 0;
    for (std::int32_t number = 1; number <= LastTrack; ++number) {
        const std::string path = ResolveForRead(folder + FormatText("/track%02d.wav", number));
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        const std::optional<WavHeader> header = ReadWavHeader(in);
        if (!header)
            continue;
        const std::int64_t lengthMs = header->Frames() * 1000 / header->format.rate;
        Track track;
        track.number = number;
        track.path = path;
        track.header = *header;
        // With track01 of 3000 ms, no track02 and track03 of 2000 ms, the spans are 0 to 3000 and
        // 3000 to 5000.
        track.span = {SaturateMs(discMs), SaturateMs(discMs + lengthMs)};
        discMs += lengthMs;
        tracks_.push_back(std::move(track));
    }
    return IsOpen();
}

void VirtualCd::Close(std::vector<std::unique_ptr<PcmSound>>& dropped)
{
    // Stop comes first because it reads the position through the current segment and its track's
    // samples.
    Stop();
    stoppedAtMs_ = 0;
    segments_.clear();
    for (Track& track : tracks_) {
        if (track.pcm)
            dropped.push_back(std::move(track.pcm));
    }
    tracks_.clear();
}

std::optional<VirtualCd::TrackSpan> VirtualCd::TrackInfo(std::int32_t track) const
{
    for (const Track& t : tracks_) {
        if (t.number == track)
            return t.span;
    }
    return std::nullopt;
}

std::vector<std::int32_t> VirtualCd::TrackNumbers() const
{
    std::vector<std::int32_t> numbers;
    for (const Track& t : tracks_)
        numbers.push_back(t.number);
    return numbers;
}

std::vector<VirtualCd::TrackLoad> VirtualCd::Needed(std::int32_t startMs, std::int32_t endMs) const
{
    std::vector<TrackLoad> loads;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        if (!t.pcm && t.span.startMs < endMs && startMs < t.span.endMs)
            loads.push_back({i, t.path, nullptr});
    }
    return loads;
}

void VirtualCd::ReadTracks(std::vector<TrackLoad>& loads)
{
    for (TrackLoad& load : loads) {
        load.pcm = std::make_unique<PcmSound>();
        // A track that no longer decodes plays as silence of no length.
        DecodeWavFile(load.path, *load.pcm);
    }
}

bool VirtualCd::Begin(std::int32_t startMs, std::int32_t endMs, std::vector<TrackLoad>& loaded,
                      std::vector<std::unique_ptr<PcmSound>>& dropped)
{
    Stop();
    for (TrackLoad& load : loaded) {
        // The lock was free while the files were read, so the disc may have changed. Index and
        // path must both still match, and samples already present are kept.
        if (load.index < tracks_.size() && tracks_[load.index].path == load.path && !tracks_[load.index].pcm)
            tracks_[load.index].pcm = std::move(load.pcm);
    }
    segments_.clear();
    segment_ = 0;
    pos_ = 0;
    for (Track& t : tracks_) {
        const bool inRange = t.span.startMs < endMs && startMs < t.span.endMs;
        if (!inRange) {
            if (t.pcm)
                dropped.push_back(std::move(t.pcm));
            continue;
        }
        if (!t.pcm)
            continue;
        const std::int32_t rate = t.pcm->format.rate;
        // The decoded length can differ from the header's, so the shorter one bounds the segment.
        // For a span of 3000 to 5000 at 44100 Hz, Begin(3500, 4000) plays frames 22050 to 44100.
        const std::int64_t frames = std::min(t.pcm->Frames(), MsToFrame(t.span.endMs - t.span.startMs, rate));
        Segment segment;
        segment.track = &t;
        segment.fromFrame = MsToFrame(std::max(startMs, t.span.startMs) - t.span.startMs, rate);
        segment.toFrame = std::min(frames, MsToFrame(std::min(endMs, t.span.endMs) - t.span.startMs, rate));
        if (segment.fromFrame < segment.toFrame)
            segments_.push_back(segment);
    }
    if (segments_.empty()) {
        stoppedAtMs_ = std::max(startMs, 0);
        return false;
    }
    pos_ = static_cast<MixPosition>(segments_.front().fromFrame) << 32;
    // Kept ready for the moment Mix runs out of segments; until then Position works from pos_.
    stoppedAtMs_ = std::min(endMs, segments_.back().track->span.endMs);
    playing_ = true;
    return true;
}

void VirtualCd::Stop()
{
    // Position looks at pos_ only while playing_ is set, so it is asked before the flag is
    // cleared.
    if (playing_)
        stoppedAtMs_ = Position();
    playing_ = false;
}

std::int32_t VirtualCd::Position() const
{
    if (!playing_ || segment_ >= segments_.size())
        return stoppedAtMs_;
    const Segment& s = segments_[segment_];
    const auto frame = static_cast<std::int64_t>(pos_ >> 32);
    return SaturateMs(s.track->span.startMs + frame * 1000 / s.track->pcm->format.rate);
}

void VirtualCd::SetVolume(std::int32_t volume)
{
    volume_ = std::clamp(volume, 0, 127);
}

void VirtualCd::Mix(std::int32_t* acc, std::int32_t frames)
{
    // 127 gives exactly MixUnityGain and 0 gives a gain of 0.
    const std::int32_t gain = volume_ * MixUnityGain / 127;
    std::int32_t done = 0;
    while (playing_ && done < frames) {
        if (segment_ >= segments_.size()) {
            // Ran out: the position rests at the end of the range (set by Begin).
            playing_ = false;
            break;
        }
        const Segment& s = segments_[segment_];
        const PcmSound& pcm = *s.track->pcm;
        if (static_cast<std::int64_t>(pos_ >> 32) >= s.toFrame) {
            if (++segment_ < segments_.size())
                pos_ = static_cast<MixPosition>(segments_[segment_].fromFrame) << 32;
            continue;
        }
        const MixSource source{pcm.bytes.data(), s.toFrame, pcm.format};
        // acc holds two values per frame, so the next span starts at 2 * done. MixSpan can stop
        // short of the request at the segment's end, and the loop then goes on with the next
        // segment.
        done += MixSpan(source, pos_, MixStep(pcm.format.rate), gain, gain, acc + 2 * done, frames - done);
    }
}
