// Drawing a two-line HUD text into a text bitmap (its font made once, as a HUD text keeps it),
// against FreeType alone drawing the same string in the same face and size into a plain buffer:
// each glyph loaded and rendered monochrome, and its bits set pixel by pixel. The text bitmap
// keeps each glyph once rendered, lays the lines out and clips, so it should come out cheaper.
#include "RatioReporter.h"

#include "platform/TextFont.h"
#include "render/TextBitmap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Width = 256;
constexpr std::int32_t Height = 48;
constexpr std::int32_t Cell = 16;
// The em size Liberation Sans has in a 16-pixel cell (win ascent and descent 2288 of 2048 units).
constexpr FT_UInt PixelsPerEm = 14;
constexpr std::int32_t Ascent = 13;
const std::string Sample = "Squad 1 ready: 3 of 4 men, 120 rounds\nObjective: the north gate";

void BM_DrawText(benchmark::State& state)
{
    const auto bitmap = TextBitmap::Create(Width, Height);
    bitmap->CreateFont("Arial", Cell);
    for (auto _ : state) {
        bitmap->DrawText(Sample, false, false, 0);
        benchmark::DoNotOptimize(bitmap->Pixels().data());
    }
}
BENCHMARK(BM_DrawText);

void BM_FreeTypeDirect(benchmark::State& state)
{
    const std::string path = TextFont::Open("Arial", Cell)->FilePath();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, PixelsPerEm) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Width * Height));
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
        std::int32_t pen = 0;
        std::int32_t baseline = Ascent;
        for (const char c : Sample) {
            if (c == '\n') {
                pen = 0;
                baseline += Cell;
                continue;
            }
            if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
                continue;
            const FT_GlyphSlot glyph = face->glyph;
            const FT_Bitmap& bits = glyph->bitmap;
            for (unsigned row = 0; row < bits.rows; ++row) {
                const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
                for (unsigned col = 0; col < bits.width; ++col) {
                    const int x = pen + glyph->bitmap_left + static_cast<int>(col);
                    const bool set =
                        (bits.buffer[row * static_cast<unsigned>(bits.pitch) + col / 8] >> (7 - col % 8)) & 1;
                    if (set && x >= 0 && x < Width && y >= 0 && y < Height)
                        pixels[static_cast<std::size_t>(y * Width + x)] = 1;
                }
            }
            pen += static_cast<std::int32_t>((glyph->advance.x + 32) >> 6);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeDirect);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 20, 0.05);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DrawText", "BM_FreeTypeDirect");
    benchmark::Shutdown();
    return 0;
}
