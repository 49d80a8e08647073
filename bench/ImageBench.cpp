// Picture decoding against baselines in the same run: a 1024 x 1024 run-length TGA against a
// plain copy of as many pixel bytes into an image of the same size, and DecodeJpeg through our
// stream source, reading 4 KB and 64 KB at a time, against libjpeg's own memory source decoding
// the same file into the same image. Unless told otherwise the benchmarks run 60 times each in
// random order, so that heap state and clock drift fall on all alike, and the ratios are of the
// medians.
#include "RatioReporter.h"

#include "core/Image.h"
#include "core/JpegDecoder.h"
#include "core/MemoryInputStream.h"
#include "core/TgaFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <malloc.h>

namespace {

constexpr int Side = 1024;
using ByteVector = std::vector<std::uint8_t>;

// A texture-like picture: flat patches (runs) beside noisy ones (literals).
ByteVector TexturePixels()
{
    std::mt19937 random(7);
    ByteVector rgb;
    rgb.reserve(static_cast<std::size_t>(Side) * Side * 3);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const bool flat = ((x / 16) + (y / 16)) % 2 == 0;
            for (int k = 0; k < 3; ++k)
                rgb.push_back(flat ? static_cast<std::uint8_t>(((x / 16) * 40 + k * 70) & 0xFF)
                                   : static_cast<std::uint8_t>(x + y * 3 + k * 50 + random() % 16));
        }
    }
    return rgb;
}

// Run-length TGA of the pixels (blue first in the file), packets across rows as writers make them.
ByteVector RunLengthTga(const ByteVector& rgb)
{
    ByteVector out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, Side & 0xFF, Side >> 8, Side & 0xFF, Side >> 8, 24, 0x20};
    const std::size_t count = rgb.size() / 3;
    auto same = [&](std::size_t a, std::size_t b) { return std::equal(&rgb[a * 3], &rgb[a * 3 + 3], &rgb[b * 3]); };
    auto put = [&](std::size_t i) {
        out.push_back(rgb[i * 3 + 2]);
        out.push_back(rgb[i * 3 + 1]);
        out.push_back(rgb[i * 3]);
    };
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            put(i);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
            ++literal;
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        for (std::size_t k = 0; k < literal; ++k)
            put(i + k);
        i += literal;
    }
    return out;
}

ByteVector EncodeJpeg(const ByteVector& rgb)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = Side;
    c.image_height = Side;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        auto* row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * Side * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    ByteVector bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

struct Pictures {
    ByteVector rgb = TexturePixels();
    ByteVector tga = RunLengthTga(rgb);
    ByteVector jpeg = EncodeJpeg(rgb);
};

const Pictures& Data()
{
    static const Pictures pictures;
    return pictures;
}

void BM_ReadRunLengthTga(benchmark::State& state)
{
    MemoryInputStream in(Data().tga, "bench.tga");
    for (auto _ : state) {
        in.Seek(0);
        benchmark::DoNotOptimize(ReadTgaStream(in));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Side * Side * 3);
}
BENCHMARK(BM_ReadRunLengthTga)->Unit(benchmark::kMicrosecond);

void BM_CopyPixelBytes(benchmark::State& state)
{
    const ByteVector& rgb = Data().rgb;
    for (auto _ : state) {
        auto image = std::make_unique<Image>(Side, Side, 24);
        std::copy_n(rgb.data(), rgb.size(), image->Data());
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Side * Side * 3);
}
BENCHMARK(BM_CopyPixelBytes)->Unit(benchmark::kMicrosecond);

// The argument is the source buffer's size.
void BM_DecodeJpeg(benchmark::State& state)
{
    MemoryInputStream in(Data().jpeg, "bench.jpg");
    const auto bufferSize = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        in.Seek(0);
        benchmark::DoNotOptimize(DecodeJpeg(in, "bench.jpg", bufferSize));
    }
}
BENCHMARK(BM_DecodeJpeg)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

void BM_LibjpegMemorySource(benchmark::State& state)
{
    const ByteVector& jpeg = Data().jpeg;
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        auto image = std::make_unique<Image>(static_cast<int>(d.output_width), static_cast<int>(d.output_height), 24);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = image->Row(static_cast<int>(d.output_scanline));
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_LibjpegMemorySource)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The pictures are a few MB each: left to itself, glibc maps and trims them or reuses its heap
    // depending on what ran before, and those page faults outweigh the difference being measured.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    InitializeInterleaved(argc, argv, 60, 0.05);
    Data(); // make the pictures before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ReadRunLengthTga", "BM_CopyPixelBytes");
    reporter.PrintRatio("BM_DecodeJpeg/4096", "BM_LibjpegMemorySource");
    reporter.PrintRatio("BM_DecodeJpeg/65536", "BM_LibjpegMemorySource");
    reporter.PrintRatio("BM_DecodeJpeg/65536", "BM_DecodeJpeg/4096");
    benchmark::Shutdown();
    std::printf("tga %zu bytes, jpeg %zu bytes\n", Data().tga.size(), Data().jpeg.size());
    return 0;
}
