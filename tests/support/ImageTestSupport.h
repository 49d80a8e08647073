#pragma once
// Hand-built TGA bytes for the picture tests; the readers look for "tga\NAME" relative to the
// working directory, as the game does (WorkingDirectory in TempDir.h switches to a fresh one).
#include "tests/support/TempDir.h"

#include <cstdint>
#include <vector>

struct TgaHeaderSpec {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t bits = 24;
    std::uint8_t descriptor = 0x20;
};

// The 18 header bytes followed by body (image id, colour map and pixels as the test lays them out).
inline std::vector<std::uint8_t> TgaBytes(const TgaHeaderSpec& h, const std::vector<std::uint8_t>& body)
{
    auto le16 = [](std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    std::vector<std::uint8_t> out = {h.idLength, h.colourMapType, h.imageType};
    le16(out, h.mapFirst);
    le16(out, h.mapLength);
    out.push_back(h.mapEntryBits);
    le16(out, 7); // x origin: ignored
    le16(out, 9); // y origin: ignored
    le16(out, h.width);
    le16(out, h.height);
    out.push_back(h.bits);
    out.push_back(h.descriptor);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
