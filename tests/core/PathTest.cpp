/*
 * Pins down the results of a set of path helpers that work on strings, then the growth and
 * clearing of a byte buffer. Most path checks are rows of one table: each row binds an operation
 * to a callable taking just the path, and a single parameterized body compares the result with the
 * expected text. Operations with a second argument reach that shape through small factories that
 * capture it. The check that depends on the process's working directory stands outside the table,
 * since its expected text is known only at run time.
 */
#include "core/Path.h"
#include "core/GrowBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct PathCase {
    const char* what;
    // A std::function, so that plain functions and capturing lambdas fit the same column.
    std::function<std::string(const std::string&)> op;
    std::string path;
    std::string expected;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.what << " of \"" << c.path << '"';
}

class PathOperation : public ::testing::TestWithParam<PathCase> { };

TEST_P(PathOperation, GivesTheExpectedText)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(c.op(c.path), c.expected) << c.what << " of \"" << c.path << "\"";
}

// The lambda copies the string: the reference is bound to a temporary that is gone before the
// tests run. The Path:: qualifier reaches the real operation instead of this factory of the same
// name.
auto ReplaceExtension(const std::string& e)
{
    return [e](const std::string& p) { return Path::ReplaceExtension(p, e); };
}
auto ReplaceBaseName(const std::string& n)
{
    return [n](const std::string& p) { return Path::ReplaceBaseName(p, n); };
}
auto ReplaceDirectory(const std::string& d)
{
    return [d](const std::string& p) { return Path::ReplaceDirectory(p, d); };
}

// Some rows fix less obvious rules. A colon separates too, so "c:x" has the directory "c".
// "dir\\room" has no extension and yields an empty base name, yet ReplaceBaseName still replaces
// the "KIV" of "dir\\KIV". ReplaceDirectory adds a backslash after "C:\\Kiv" but none after a
// trailing separator or an empty directory.
INSTANTIATE_TEST_SUITE_P(
    Path, PathOperation,
    ::testing::Values(PathCase{"ReplaceExtension", ReplaceExtension("LOB"), "levels\\first.lev", "levels\\first.LOB"},
                      PathCase{"ReplaceExtension", ReplaceExtension("LOB"), "first", "first.LOB"},
                      PathCase{"ReplaceExtension", ReplaceExtension("LOB"), "first.", "first.LOB"},
                      PathCase{"ReplaceExtension", ReplaceExtension("NDS"), "a.b.kiv", "a.b.NDS"},
                      // A dot in a directory is no extension.
                      PathCase{"ReplaceExtension", ReplaceExtension("LOB"), "/home/me/run.d/first",
                               "/home/me/run.d/first.LOB"},
                      PathCase{"GetExtension", Path::GetExtension, "data.v2\\room", ""},
                      PathCase{"GetExtension", Path::GetExtension, "room.kiv", "kiv"},
                      PathCase{"GetExtension", Path::GetExtension, "room", ""},
                      PathCase{"GetBaseName", Path::GetBaseName, "dir\\room.kiv", "room"},
                      PathCase{"GetBaseName", Path::GetBaseName, "dir\\room", ""},
                      PathCase{"GetBaseName", Path::GetBaseName, "a.b.c", "a.b"},
                      PathCase{"GetFileName", Path::GetFileName, "room", "room"},
                      PathCase{"GetFileName", Path::GetFileName, "c:room.kiv", "room.kiv"},
                      // The last backslash counts even when a slash follows it.
                      PathCase{"GetFileName", Path::GetFileName, "a\\b/c", "b/c"},
                      PathCase{"GetDirectory", Path::GetDirectory, "a\\b/c", "a"},
                      PathCase{"GetDirectory", Path::GetDirectory, "a/b/c", "a/b"},
                      PathCase{"GetDirectory", Path::GetDirectory, "c:x", "c"},
                      PathCase{"GetDirectory", Path::GetDirectory, "x", ""},
                      PathCase{"ReplaceBaseName", ReplaceBaseName("KOF"), "C:\\Kiv\\KIV.rx", "C:\\Kiv\\KOF.rx"},
                      PathCase{"ReplaceBaseName", ReplaceBaseName("HUD"), "KIV.rx", "HUD.rx"},
                      PathCase{"ReplaceBaseName", ReplaceBaseName("HUD"), "dir\\KIV", "dir\\HUD"},
                      PathCase{"ReplaceBaseName", ReplaceBaseName("HUD"), "dir.x\\KIV", "dir.x\\HUD"},
                      // A separator at position 0 counts as none: the replaced text starts at the beginning.
                      PathCase{"ReplaceBaseName", ReplaceBaseName("HUD"), "\\KIV.rx", "HUD.rx"},
                      PathCase{"ReplaceDirectory", ReplaceDirectory("C:\\Kiv"), "old\\Room.kiv", "C:\\Kiv\\Room.kiv"},
                      PathCase{"ReplaceDirectory", ReplaceDirectory("C:\\Kiv\\"), "Room.kiv", "C:\\Kiv\\Room.kiv"},
                      PathCase{"ReplaceDirectory", ReplaceDirectory("/opt/kiv/"), "old\\Room.kiv", "/opt/kiv/Room.kiv"},
                      PathCase{"ReplaceDirectory", ReplaceDirectory(""), "old\\Room.kiv", "Room.kiv"}),
    [](const auto& info) {
        // Operation and path, with the index since paths differing only in separators collide.
        std::string name = std::string(info.param.what) + "_" + info.param.path + "_" + std::to_string(info.index);
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique.
        // "a\\b/c" and "a/b/c" both turn into "a_b_c", so the index keeps their GetDirectory rows
        // apart. The unsigned char parameter matters because isalnum is undefined for negative
        // values.
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(Path, MakeCurrentDirectoryPutsTheWorkingDirectoryInFront)
{
    const std::string cwd = std::filesystem::current_path().string();
    // The directory part of the argument is dropped, and the join is a backslash whatever
    // separator the working directory itself uses.
    EXPECT_EQ(Path::MakeCurrentDirectory("somewhere\\Preferences.ini"), cwd + "\\Preferences.ini");
}

TEST(GrowBuffer, DoublesUntilTheDataFitsAndKeepsItInOrder)
{
    GrowBuffer buffer(1024);
    const std::vector<std::uint8_t> first(100, 7);
    std::vector<std::uint8_t> second(5000);
    // The bytes count up and wrap after 255, so misplaced data shows up, which a constant fill
    // would hide.
    std::iota(second.begin(), second.end(), 0);
    buffer.Append(first.data(), first.size());
    const std::uint8_t* end = buffer.Append(second.data(), second.size());

    // 100 + 5000 = 5100 bytes: 1024 doubles to 2048, 4096 and then 8192, the first that fits. The
    // returned pointer must be one past the last byte in the storage after growth.
    EXPECT_EQ(buffer.Capacity(), 8192u);
    ASSERT_EQ(buffer.Size(), 5100u);
    EXPECT_EQ(end, buffer.Data() + 5100);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.Data()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), buffer.Data() + 100));
}

// Doubling zero would never get anywhere, so an empty buffer needs a nonzero starting step; three
// bytes end up in a capacity of 4.
TEST(GrowBuffer, GrowsFromZeroCapacityAndClearsToEmpty)
{
    GrowBuffer buffer(0);
    const std::uint8_t bytes[3] = {1, 2, 3};
    buffer.Append(bytes, 3);
    EXPECT_EQ(buffer.Capacity(), 4u);
    EXPECT_EQ(buffer.Size(), 3u);

    // Clear resets the size but keeps the capacity, and the next append starts at offset 0, where
    // the 3 replaces the old 1.
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Capacity(), 4u);
    buffer.Append(bytes + 2, 1);
    EXPECT_EQ(buffer.Data()[0], 3);
}

} // namespace
