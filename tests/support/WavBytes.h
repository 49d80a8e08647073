#pragma once
// PCM WAV images spelled byte by byte, for the sound tests: the RIFF header, a "fmt " chunk of 16
// bytes and the "data" chunk, with any chunks the test puts between them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Appends by resizing and copying: gcc 12 misreads insert after push_back as an overflow.
inline void PutBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

inline void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The header and format chunk, then extra (whole chunks), then the data chunk.
inline std::vector<std::uint8_t> WavFile(int channels, int bits, int rate, const std::vector<std::uint8_t>& data,
                                         const std::vector<std::uint8_t>& extra = {})
{
    std::vector<std::uint8_t> out;
    const auto riffSize = static_cast<std::uint32_t>(4 + 24 + extra.size() + 8 + data.size() + (data.size() & 1));
    PutTag(out, "RIFF");
    PutLe(out, riffSize, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, static_cast<std::uint32_t>(rate), 4);
    PutLe(out, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
    PutLe(out, static_cast<std::uint32_t>(channels * bits / 8), 2);
    PutLe(out, static_cast<std::uint32_t>(bits), 2);
    PutBytes(out, extra);
    PutTag(out, "data");
    PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
    PutBytes(out, data);
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

// 16-bit values (interleaved when stereo) as little-endian bytes.
inline std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& values)
{
    std::vector<std::uint8_t> out;
    for (const std::int16_t v : values)
        PutLe(out, static_cast<std::uint16_t>(v), 2);
    return out;
}

// frames of one 16-bit value on every channel: a constant level, which interpolation keeps exact.
inline std::vector<std::uint8_t> Level16(int channels, int rate, std::int16_t value, int frames)
{
    return WavFile(channels, 16, rate,
                   Pcm16(std::vector<std::int16_t>(static_cast<std::size_t>(frames * channels), value)));
}

// A sine tone of 16-bit mono samples.
inline std::vector<std::uint8_t> Tone16(int rate, double hz, int frames, double amplitude = 12000.0)
{
    std::vector<std::int16_t> values;
    for (int i = 0; i < frames; ++i)
        values.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate))));
    return WavFile(1, 16, rate, Pcm16(values));
}

// The frequency of a tone by its rising zero crossings: the crossings' count less one over the time
// between the first and the last. 0 with fewer than two.
inline double ZeroCrossingHz(const std::vector<std::int16_t>& mono, int rate)
{
    long first = -1;
    long last = -1;
    long crossings = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++crossings;
        }
    }
    if (crossings < 2 || last == first)
        return 0.0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}
