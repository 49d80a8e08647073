#pragma once
// WAV images as the mixer plays them: PCM of 8-bit unsigned or 16-bit signed samples, mono or
// stereo, at any rate. SDL decodes whole images (every form it knows, converted to those two);
// the virtual CD only needs a track's length, so it reads the header of a plain PCM file itself.
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct PcmFormat {
    std::int32_t channels = 1; // 1 or 2
    std::int32_t bits = 16; // 8 (unsigned) or 16 (signed, little-endian)
    std::int32_t rate = 22050; // frames per second

    std::int32_t BlockAlign() const { return channels * (bits / 8); }
    bool operator==(const PcmFormat&) const = default;
};

struct PcmSound {
    PcmFormat format;
    std::vector<std::uint8_t> bytes;

    std::int64_t Frames() const { return static_cast<std::int64_t>(bytes.size()) / format.BlockAlign(); }
};

// SDL allocates what a chunk header claims before it reads the chunk, so a few bytes claiming
// gigabytes would cost gigabytes: DecodeWav hands it this copy of the image, with the RIFF size and
// the first chunk claiming more than the image holds cut to the bytes there (an image with the RIFF
// header left off, starting at "WAVE", as SDL reads it). None when nothing
// needs cutting (or the image is too short for a RIFF header).
std::optional<std::vector<std::uint8_t>> ClampWavChunks(std::span<const std::uint8_t> image);

// Decodes a whole WAV image into out (its buffer is reused). False, with out emptied, when SDL
// cannot read the image or it has more than two channels.
bool DecodeWav(std::span<const std::uint8_t> image, PcmSound& out);
// The same for a file on disk (an operating-system path).
bool DecodeWavFile(const std::string& path, PcmSound& out);

struct WavHeader {
    PcmFormat format;
    // Bytes of whole frames in the data chunk, as far as the stream holds them.
    std::int64_t dataBytes = 0;

    std::int64_t Frames() const { return dataBytes / format.BlockAlign(); }
};

// The format and data size of a plain PCM WAV file (format tag 1, or the extensible form holding
// PCM), mono or stereo, 8 or 16 bits; nullopt for anything else or a truncated header.
std::optional<WavHeader> ReadWavHeader(std::istream& in);
