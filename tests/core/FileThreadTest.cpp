#include "core/Archive.h"
#include "core/InputFileStream.h"
#include "core/PathResolver.h"

#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two threads (as the loading and AI threads do) open, read and release members of one archive
// and resolve names through the shared listing cache. Each holds at most two members, so the four
// slots always suffice when they are taken and released under the lock.
TEST(FileThreads, ShareArchiveSlotsAndTheResolverCache)
{
    TempDir dir;
    const auto one = Pattern(3000, 1);
    const auto two = Pattern(500, 2);
    Archive archive(dir.Write("KIV.rx", BuildArchive({{"one.bin", one}, {"two.bin", two}}, true)));
    dir.Write("Loose/Name.TXT", "x");
    const std::string loose = dir.Path().string() + "\\LOOSE\\name.txt";
    const std::string expected = (dir.Path() / "Loose/Name.TXT").string();

    std::atomic<int> failures{0};
    auto work = [&](int seed) {
        for (int i = 0; i < 200; ++i) {
            try {
                InputFileStream a((i + seed) % 2 ? "one.bin" : "two.bin", &archive);
                InputFileStream b("two.bin", &archive);
                std::vector<std::uint8_t> bytes(3000);
                const std::size_t n = a.Read(bytes.data(), bytes.size());
                bytes.resize(n);
                if (bytes != ((i + seed) % 2 ? one : two))
                    ++failures;
                std::uint8_t last = 0;
                b.Seek(1, SeekDirection::End);
                if (b.Read(&last, 1) != 1 || last != two.back())
                    ++failures;
                if (ResolveForRead(loose) != expected)
                    ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
