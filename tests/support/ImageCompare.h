#pragma once
// Frames compared with frames: the share of a region's pixels that differ beyond a tolerance, and
// whole-frame goldens. A golden is a gzip-compressed TGA (the game's own writer and reader, zlib
// around them: a 640x480 menu shrinks from 900 KB to a few KB); `zcat NAME.tga.gz > NAME.tga`
// shows it. Boxes that differ from run to run (3-D views) are filled flat in the frame before it is
// compared or stored. A frame that does not match leaves the actual frame and a diff image, plain
// TGA, in golden-failures/ beside the test program; KIV_UPDATE_GOLDENS=1 rewrites the golden.
#include "tests/support/Golden.h"

#include "core/Image.h"
#include "core/MemoryInputStream.h"
#include "core/TgaFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A rectangle of an image: columns x0..x1 - 1, rows y0..y1 - 1; x1 and y1 of 0 run to the edge.
struct Region {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// Whether two pixels (red, green, blue in the low three bytes, in either order) differ by more
// than tolerance in any channel.
inline bool PixelsDiffer(std::uint32_t p, std::uint32_t q, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF)) > tolerance)
            return true;
    }
    return false;
}

// The share of pixels of the region whose colour differs from the other image's by more than
// tolerance in any channel; 1 when the sizes differ.
inline double DifferingShareIn(const Image& a, const Image& b, int tolerance, Region region)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 1.0;
    region.x1 = region.x1 > 0 ? region.x1 : a.Width();
    region.y1 = region.y1 > 0 ? region.y1 : a.Height();
    std::int64_t differing = 0;
    for (int y = region.y0; y < region.y1; ++y) {
        for (int x = region.x0; x < region.x1; ++x)
            differing += PixelsDiffer(a.Pixels().GetPixel(x, y), b.Pixels().GetPixel(x, y), tolerance);
    }
    return static_cast<double>(differing) /
        (static_cast<double>(region.x1 - region.x0) * static_cast<double>(region.y1 - region.y0));
}

// The colour of masked boxes: a magenta no screen of the demo uses, so a mask shows in a diff.
inline constexpr std::uint32_t MaskColour = 0xFF00FF;

// The image as 24 bits (red, green, blue), the masks filled with MaskColour.
inline std::unique_ptr<Image> MaskedCopy(const Image& image, const std::vector<Region>& masks)
{
    auto copy = std::make_unique<Image>(image.Width(), image.Height(), 24);
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x)
            copy->Pixels().SetPixel(x, y, image.Pixels().GetPixel(x, y) & 0xFFFFFF);
    }
    for (Region mask : masks) {
        mask.x1 = mask.x1 > 0 ? mask.x1 : image.Width();
        mask.y1 = mask.y1 > 0 ? mask.y1 : image.Height();
        for (int y = mask.y0; y < mask.y1; ++y) {
            for (int x = mask.x0; x < mask.x1; ++x)
                copy->Pixels().SetPixel(x, y, MaskColour);
        }
    }
    return copy;
}

// The image as a gzip-compressed TGA; false when the file cannot be written.
inline bool WriteGzippedTga(const std::filesystem::path& path, const Image& image)
{
    std::ostringstream tga;
    WriteTga(tga, image);
    const std::string bytes = tga.str();
    gzFile file = gzopen(path.c_str(), "wb9");
    if (!file)
        return false;
    const bool written =
        gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    return gzclose(file) == Z_OK && written;
}

// The picture of a gzip-compressed TGA; null when the file cannot be read or is no TGA.
inline std::unique_ptr<Image> ReadGzippedTga(const std::filesystem::path& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool whole = got == 0;
    gzclose(file);
    if (!whole)
        return nullptr;
    MemoryInputStream stream(std::move(bytes), path.string());
    try {
        return ReadTGA(stream, path.string());
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Where a failed comparison keeps its frames: golden-failures/ beside the test program, or the
// folder KIV_GOLDEN_FAILURES names (the comparison's own tests, which fail on purpose, each in a
// folder of its own while others run beside them).
inline std::filesystem::path GoldenFailureFolder()
{
    if (const char* folder = std::getenv("KIV_GOLDEN_FAILURES"); folder && *folder)
        return folder;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : program.parent_path()) / "golden-failures";
}

// The frame, masks filled, against the golden at path: no more than maxShare of its pixels may
// differ by more than tolerance in a channel. On a mismatch NAME-actual.tga and NAME-diff.tga
// (differing pixels red, the rest the actual frame darkened) are kept in GoldenFailureFolder(),
// NAME being the golden's name up to its first '.'.
inline ::testing::AssertionResult MatchesGoldenImage(const std::filesystem::path& path, const Image& frame,
                                                     const std::vector<Region>& masks, int tolerance = 2,
                                                     double maxShare = 0.005)
{
    const std::unique_ptr<Image> actual = MaskedCopy(frame, masks);
    if (UpdatingGoldens()) {
        std::filesystem::create_directories(path.parent_path());
        return WriteGzippedTga(path, *actual) ? ::testing::AssertionSuccess()
                                              : ::testing::AssertionFailure() << "cannot write " << path;
    }
    const std::unique_ptr<Image> expected = ReadGzippedTga(path);
    double share = 1.0;
    if (expected)
        share = DifferingShareIn(*actual, *expected, tolerance, Region{});
    if (expected && share <= maxShare)
        return ::testing::AssertionSuccess();

    const std::filesystem::path folder = GoldenFailureFolder();
    std::filesystem::create_directories(folder);
    const std::string name = path.filename().string().substr(0, path.filename().string().find('.'));
    WriteTgaFileAs((folder / (name + "-actual.tga")).string(), *actual);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (!expected)
        return failure << "no golden " << path << " (KIV_UPDATE_GOLDENS=1 writes it); the frame is in " << folder;
    if (expected->Width() != actual->Width() || expected->Height() != actual->Height())
        return failure << path << " is " << expected->Width() << "x" << expected->Height() << ", the frame "
                       << actual->Width() << "x" << actual->Height() << "; the frame is in " << folder;
    Image diff(actual->Width(), actual->Height(), 24);
    for (int y = 0; y < actual->Height(); ++y) {
        for (int x = 0; x < actual->Width(); ++x) {
            const std::uint32_t p = actual->Pixels().GetPixel(x, y);
            diff.Pixels().SetPixel(
                x, y, PixelsDiffer(p, expected->Pixels().GetPixel(x, y), tolerance) ? 0x0000FF : (p >> 2) & 0x3F3F3F);
        }
    }
    WriteTgaFileAs((folder / (name + "-diff.tga")).string(), diff);
    std::ostringstream percent;
    percent << std::fixed << std::setprecision(2) << share * 100.0;
    return failure << percent.str() << " % of the pixels differ from " << path << " by more than " << tolerance
                   << "; the frame and a diff (differing pixels red) are in " << folder;
}
