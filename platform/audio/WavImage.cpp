/*
 * Decodes WAV images to 8- or 16-bit PCM through SDL, and reads track lengths from plain PCM
 * headers without decoding. DecodeWavFile loads a file and hands it to DecodeWav, which cuts
 * oversized chunk claims with ClampWavChunks and passes the image to Decode; TakeDecoded then
 * copies SDL's buffer into the caller's PcmSound. ReadWavHeader takes a separate path over a
 * stream, with no SDL call. A failed decode leaves out.bytes empty, though out.format may have
 * changed.
 */
#include "platform/audio/WavImage.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// Takes SDL's buffer into out, converting the wider forms SDL produces for 24- and 32-bit and
// float images down to 16 bits.
bool TakeDecoded(const SDL_AudioSpec& spec, const Uint8* data, Uint32 length, PcmSound& out)
{
    out.bytes.clear();
    if (spec.channels < 1 || spec.channels > 2 || spec.freq <= 0)
        return false;
    out.format.channels = spec.channels;
    out.format.rate = spec.freq;
    switch (spec.format) {
    case AUDIO_U8:
    case AUDIO_S16LSB: {
        out.format.bits = spec.format == AUDIO_U8 ? 8 : 16;
        // Drops a trailing partial frame: 10 bytes of 16-bit stereo keep 8.
        const std::size_t whole = length - length % static_cast<Uint32>(out.format.BlockAlign());
        out.bytes.assign(data, data + whole);
        return true;
    }
    case AUDIO_S32LSB:
    case AUDIO_F32LSB: {
        out.format.bits = 16;
        const std::size_t values = (length / 4) - (length / 4) % static_cast<std::size_t>(spec.channels);
        out.bytes.resize(values * 2);
        for (std::size_t i = 0; i < values; ++i) {
            std::int32_t v = 0;
            if (spec.format == AUDIO_S32LSB) {
                std::int32_t wide = 0;
                std::memcpy(&wide, data + i * 4, 4);
                v = wide >> 16;
            } else {
                float f = 0.0f;
                std::memcpy(&f, data + i * 4, 4);
                // NaN passes through clamp, and casting it to an integer is undefined, so it
                // becomes 0. The limits -1 and 1 give -32767 and 32767.
                v = std::isnan(f) ? 0 : static_cast<std::int32_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
            }
            const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
            out.bytes[i * 2] = static_cast<std::uint8_t>(s & 0xFF);
            out.bytes[i * 2 + 1] = static_cast<std::uint8_t>(s >> 8);
        }
        return true;
    }
    default:
        return false;
    }
}

bool Decode(SDL_RWops* source, PcmSound& out)
{
    out.bytes.clear();
    if (!source)
        return false;
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // The 1 makes SDL close the source, on failure as well, so no path here frees it.
    if (!SDL_LoadWAV_RW(source, 1, &spec, &data, &length))
        return false;
    const bool ok = TakeDecoded(spec, data, length, out);
    SDL_FreeWAV(data);
    if (!ok)
        out.bytes.clear();
    return ok;
}

std::uint32_t Le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // b[3] is widened to unsigned before the shift, since a byte of 0x80 or more moved up 24
    // places does not fit a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t Le16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::optional<std::vector<std::uint8_t>> ClampWavChunks(std::span<const std::uint8_t> image)
{
    if (image.size() < 12)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> copy;
    // The copy is made at the first cut only, so an image that needs none costs no allocation.
    // Reads go on using the original bytes through base.
    auto patch = [&](std::size_t at, std::uint32_t value) {
        if (!copy)
            copy.emplace(image.begin(), image.end());
        PutLe32(*copy, at, value);
    };
    const char* base = reinterpret_cast<const char*>(image.data());
    // SDL also takes an image that starts at its "WAVE" mark with the RIFF header left off; its
    // chunks then follow the mark.
    std::size_t at = 4;
    if (std::memcmp(base, "WAVE", 4) != 0) {
        // The RIFF size counts what follows its own 8 bytes: a 100-byte image can hold at most 92.
        if (Le32(base + 4) > image.size() - 8)
            patch(4, static_cast<std::uint32_t>(std::min<std::size_t>(image.size() - 8, 0xFFFFFFFFu)));
        at = 12;
    }
    while (at + 8 <= image.size()) {
        const std::uint32_t claimed = Le32(base + at + 4);
        const std::size_t held = image.size() - at - 8;
        // A chunk header at 36 in a 100-byte image leaves 100 - 36 - 8 = 56 bytes, so a claim of
        // 1000 is rewritten to 56. Nothing can follow such a chunk, and the walk ends.
        if (claimed > held) {
            patch(at + 4, static_cast<std::uint32_t>(std::min<std::size_t>(held, 0xFFFFFFFFu)));
            break;
        }
        // The last term skips the pad byte of an odd chunk: a claim of 5 moves on by 8 + 5 + 1 =
        // 14.
        at += 8 + static_cast<std::size_t>(claimed) + (claimed & 1);
    }
    return copy;
}

bool DecodeWav(std::span<const std::uint8_t> image, PcmSound& out)
{
    // SDL_RWFromConstMem takes its size as an int, so a larger image cannot be passed on.
    if (image.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        out.bytes.clear();
        return false;
    }
    // clamped must live until Decode returns, because bytes and SDL's source only point into it.
    const std::optional<std::vector<std::uint8_t>> clamped = ClampWavChunks(image);
    const std::span<const std::uint8_t> bytes = clamped ? std::span<const std::uint8_t>(*clamped) : image;
    return Decode(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), out);
}

bool DecodeWavFile(const std::string& path, PcmSound& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open leaves the stream failed without eof, and ends here.
    if (!in.eof() && !in) {
        out.bytes.clear();
        return false;
    }
    return DecodeWav(image, out);
}

std::optional<WavHeader> ReadWavHeader(std::istream& in)
{
    char riff[12];
    if (!in.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<PcmFormat> format;
    for (;;) {
        char chunk[8];
        if (!in.read(chunk, sizeof chunk))
            return std::nullopt;
        const std::uint32_t size = Le32(chunk + 4);
        // The skip to the next chunk counts from here and not from the read position, since a
        // format chunk longer than 40 bytes is read only in part.
        const std::streamoff body = in.tellg();
        // The first format chunk counts, as for SDL.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            char fmt[40] = {};
            // At most 40 bytes are read, the length of the extensible form; a shorter chunk leaves
            // the rest of fmt zero.
            const std::uint32_t wanted = std::min<std::uint32_t>(size, sizeof fmt);
            if (size < 16 || !in.read(fmt, wanted))
                return std::nullopt;
            std::uint16_t tag = Le16(fmt);
            // The extensible form names its real format in the first two bytes of its GUID.
            if (tag == 0xFFFE && size >= 26)
                tag = Le16(fmt + 24);
            const std::uint16_t channels = Le16(fmt + 2);
            const std::uint32_t rate = Le32(fmt + 4);
            const std::uint16_t bits = Le16(fmt + 14);
            if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate == 0 ||
                rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                return std::nullopt;
            format = PcmFormat{channels, bits, static_cast<std::int32_t>(rate)};
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            in.seekg(0, std::ios::end);
            const std::streamoff end = in.tellg();
            // The length comes from what the stream holds: a claim of 1000 with 903 bytes left
            // gives 903, cut to 900 for 16-bit stereo.
            const std::int64_t held = std::max<std::int64_t>(0, end - body);
            std::int64_t bytes = std::min<std::int64_t>(size, held);
            bytes -= bytes % format->BlockAlign();
            return WavHeader{*format, bytes};
        }
        // Chunks are padded to an even size.
        in.seekg(body + static_cast<std::streamoff>(size) + (size & 1));
        if (!in)
            return std::nullopt;
    }
}
