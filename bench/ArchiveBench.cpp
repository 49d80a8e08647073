// Archive member reads against their baselines in the same run: opening and inflating a
// compressed member of a few MB against zlib's own uncompress of the same stored bytes, and
// reading a plain member against pread of the same byte range. Extracting many one-byte members
// as kivarc does (each name through the path resolver, each file written beside and renamed)
// against writing the same files straight. Prints the ratios at the end.
#include "core/Archive.h"
#include "core/AtomicFileWriter.h"
#include "core/InputFileStream.h"
#include "tools/ArchiveWriter.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A shared fixture writes one generated member into two temporary archives, one per archive form,
// and keeps them open for the whole run. The read benchmarks take their input from it: one of each
// pair goes through an archive stream, the other calls zlib or the system directly on the same
// stored bytes. The file-writing pair shares one helper and differs only in a flag. Results are
// matched by benchmark name once all have run, so the names passed to the reporter must follow the
// registrations. The size below is 4 * 1,048,576 = 4,194,304 bytes, and each read buffer relies on
// the member being exactly that long.
constexpr std::size_t MemberSize = 4 << 20;

// Text-like data that deflates about as well as the game's room and object files.
std::vector<std::uint8_t> MemberBytes()
{
    static const char* words[] = {"Room",      "Portal",   "Light",   "Vertex", "0.000000",
                                  "1.500000",  "Template", "Texture", "=",      "\n",
                                  "[Section]", "-12.25",   "Door",    "Troop",  " "};
    // The fixed seed yields the same bytes in every run, so compressed size and inflate work don't
    // vary between runs.
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(MemberSize);
    while (bytes.size() < MemberSize) {
        const std::string word = words[random() % std::size(words)];
        bytes.insert(bytes.end(), word.begin(), word.end());
        // About one word in eight is followed by a random byte, which breaks up the repeated
        // words.
        if (random() % 8 == 0)
            bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    // The last word and random byte can overshoot by up to 9 bytes, so the excess is cut off; a
    // longer member would not fit the buffer given to uncompress.
    bytes.resize(MemberSize);
    return bytes;
}

struct Fixture {
    Fixture()
    {
        // A random suffix keeps runs at the same time from sharing, and deleting, one folder.
        std::random_device random;
        dir = std::filesystem::temp_directory_path() / ("kiv_archive_bench_" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        const std::vector<ArchiveInput> members{{"big.bin", MemberBytes()}};
        for (const auto& [name, form] :
             {std::pair{"new.rx", ArchiveForm::New}, std::pair{"old.rx", ArchiveForm::Old}}) {
            // The stream closes at the end of each pass, so both archives are fully flushed before
            // they are opened below.
            std::ofstream out(dir / name, std::ios::binary);
            WriteArchive(out, members, form);
        }
        compressed = std::make_unique<Archive>((dir / "new.rx").string());
        plain = std::make_unique<Archive>((dir / "old.rx").string());
        // The same single member is entry 1 in the new form but entry 0 in the old one, hence the
        // different indices here and for plainOffset.
        const ArchiveEntry& stored = compressed->Entries()[1];
        std::ifstream in(dir / "new.rx", std::ios::binary);
        in.seekg(stored.offset);
        storedBytes.resize(static_cast<std::size_t>(stored.compressedSize));
        in.read(reinterpret_cast<char*>(storedBytes.data()), static_cast<std::streamsize>(storedBytes.size()));
        plainOffset = plain->Entries()[0].offset;
    }
    // The archives are released before their folder is deleted. The error_code overload reports
    // failure without throwing, since an exception leaving a destructor would end the program.
    ~Fixture()
    {
        compressed.reset();
        plain.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    std::unique_ptr<Archive> compressed;
    std::unique_ptr<Archive> plain;
    std::vector<std::uint8_t> storedBytes;
    std::int32_t plainOffset = 0;
};

// Built on the first call and destroyed at normal exit, which is when the temporary folder goes
// away.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_CompressedMemberOpenAndRead(benchmark::State& state)
{
    std::vector<std::uint8_t> out(MemberSize);
    for (auto _ : state) {
        // Constructed inside the loop so that opening the member is timed along with reading it.
        InputFileStream stream("big.bin", Data().compressed.get());
        benchmark::DoNotOptimize(stream.Read(out.data(), out.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * MemberSize);
}
BENCHMARK(BM_CompressedMemberOpenAndRead)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    const auto& stored = Data().storedBytes;
    std::vector<std::uint8_t> out(MemberSize);
    for (auto _ : state) {
        // uncompress takes the buffer's capacity in size and overwrites it with the length
        // produced, so it is set anew for each call.
        uLongf size = MemberSize;
        benchmark::DoNotOptimize(uncompress(out.data(), &size, stored.data(), stored.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * MemberSize);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_PlainMemberOpenAndRead(benchmark::State& state)
{
    std::vector<std::uint8_t> out(MemberSize);
    for (auto _ : state) {
        InputFileStream stream("big.bin", Data().plain.get());
        benchmark::DoNotOptimize(stream.Read(out.data(), out.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * MemberSize);
}
BENCHMARK(BM_PlainMemberOpenAndRead)->Unit(benchmark::kMillisecond);

void BM_Pread(benchmark::State& state)
{
    // Opened once outside the timed loop. pread takes an explicit offset and leaves the file
    // position alone, so each iteration reads the same range.
    const int fd = open((Data().dir / "old.rx").c_str(), O_RDONLY);
    std::vector<std::uint8_t> out(MemberSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(pread(fd, out.data(), out.size(), Data().plainOffset));
    close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * MemberSize);
}
BENCHMARK(BM_Pread)->Unit(benchmark::kMillisecond);

// A fresh folder per iteration, filled with count one-byte files named as extracted members are.
void FillFolder(benchmark::State& state, bool asExtracted)
{
    const auto count = static_cast<int>(state.range(0));
    const std::filesystem::path folder = Data().dir / "extract";
    for (auto _ : state) {
        // Deleting the previous iteration's files, up to 16000 of them, stays out of the measured
        // time.
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            std::filesystem::path path = folder / "M";
            // += appends without a separator, giving M0, M1 and so on; /= would make M a folder.
            path += std::to_string(i);
            if (asExtracted) {
                WriteFileAtomically(path.string(), [](std::ostream& out) { out.put('x'); });
            } else {
                // The stream is destroyed at the end of this block, so closing the file is timed
                // too.
                std::ofstream out(path, std::ios::binary);
                out.put('x');
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void BM_ExtractManyMembers(benchmark::State& state)
{
    FillFolder(state, true);
}
// A fixed iteration count becomes part of the reported name, as in
// BM_ExtractManyMembers/2000/iterations:3. Changing the arguments or the count means changing the
// strings in main as well.
BENCHMARK(BM_ExtractManyMembers)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteManyFilesStraight(benchmark::State& state)
{
    FillFolder(state, false);
}
BENCHMARK(BM_WriteManyFilesStraight)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data(); // build the archives before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_CompressedMemberOpenAndRead", "BM_ZlibUncompress");
    reporter.PrintRatio("BM_PlainMemberOpenAndRead", "BM_Pread");
    reporter.PrintRatio("BM_ExtractManyMembers/2000/iterations:3", "BM_WriteManyFilesStraight/2000/iterations:3");
    reporter.PrintRatio("BM_ExtractManyMembers/16000/iterations:3", "BM_WriteManyFilesStraight/16000/iterations:3");
    benchmark::Shutdown();
    return 0;
}
