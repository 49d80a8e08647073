#pragma once
// The audio interfaces a speech engine writes its wave output through: the destination it hands
// data to (IAudioDest), the audio object it claims, starts and stops (IAudio), and the engine's own
// sink that the destination tells when there is room again (IAudioDestNotifySink). The game
// implements the first two; engines implement the sink.
#include "platform/ComUnknown.h"

#include <cstdint>

inline constexpr Guid IidAudioDestNotifySink{
    0xACB08C00, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};
inline constexpr Guid IidAudioDest{0x2EC34DA0, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};
inline constexpr Guid IidAudio{0xF546B340, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};

// No wave format has been set yet.
inline constexpr HResult AudioErrorNoFormat = MakeResult(0x80040302u);
// The call does not fit the audio object's state.
inline constexpr HResult AudioErrorWrongState = MakeResult(0x8004031Eu);
// Claim of an object that is not waiting to be claimed.
inline constexpr HResult AudioErrorNotClaimable = MakeResult(0x8004031Du);
inline constexpr HResult AudioErrorAlreadyStarted = MakeResult(0x80040320u);
// PassNotify with another interface id than the notify sink's.
inline constexpr HResult AudioErrorWrongNotify = MakeResult(0x80040319u);

// A block of bytes and its length.
struct SData {
    const void* data = nullptr;
    std::uint32_t size = 0;
};

// The wave format engines describe their output with (PCM: format tag 1).
struct WaveFormatEx {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};

// 100-nanosecond intervals since 1 January 1601 (UTC).
using FileTime = std::uint64_t;

class IAudioDestNotifySink : public ComUnknown {
public:
    // The destination has room for bytes more; eof is never set by the game's destination.
    virtual HResult FreeSpace(std::uint32_t bytes, bool eof) = 0;
};

class IAudioDest : public ComUnknown {
public:
    // eof may be null.
    virtual HResult FreeSpace(std::uint32_t* bytes, bool* eof) = 0;
    virtual HResult DataSet(const void* data, std::uint32_t size) = 0;
    virtual HResult BookMark(std::uint32_t markId) = 0;
};

class IAudio : public ComUnknown {
public:
    virtual HResult Flush() = 0;
    virtual HResult LevelGet(std::uint32_t* level) = 0;
    virtual HResult LevelSet(std::uint32_t level) = 0;
    // sink is an IAudioDestNotifySink when iid is its id; null clears the sink.
    virtual HResult PassNotify(void* sink, const Guid& iid) = 0;
    // Bytes played so far.
    virtual HResult PosnGet(std::uint64_t* position) = 0;
    virtual HResult Claim() = 0;
    virtual HResult UnClaim() = 0;
    virtual HResult Start() = 0;
    virtual HResult Stop() = 0;
    // Bytes received so far.
    virtual HResult TotalGet(std::uint64_t* total) = 0;
    virtual HResult ToFileTime(const std::uint64_t* position, FileTime* time) = 0;
    // A copy of the format from TaskAlloc, which the caller frees with TaskFree.
    virtual HResult WaveFormatGet(SData* format) = 0;
    // format.data is a WaveFormatEx of format.size bytes (at least its own size).
    virtual HResult WaveFormatSet(SData format) = 0;
};
