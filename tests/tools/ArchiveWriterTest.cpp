#include "tools/ArchiveWriter.h"
#include "core/Archive.h"
#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"

#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Written(const std::vector<ArchiveInput>& members, ArchiveForm form)
{
    std::ostringstream out;
    WriteArchive(out, members, form);
    const std::string text = out.str();
    return {text.begin(), text.end()};
}

TEST(ArchiveWriter, WritesTheOldFormByteForByte)
{
    std::vector<std::uint8_t> expected;
    PutLE32(expected, 2);
    PutName(expected, "a.txt");
    PutLE32(expected, 4 + 2 * 72);
    PutLE32(expected, 3);
    PutName(expected, "Empty");
    PutLE32(expected, 4 + 2 * 72 + 3);
    PutLE32(expected, 0);
    for (const char c : std::string("abc"))
        expected.push_back(static_cast<std::uint8_t>(c));

    EXPECT_EQ(Written({{"a.txt", TextBytes("abc")}, {"Empty", {}}}, ArchiveForm::Old), expected);
}

TEST(ArchiveWriter, WritesTheNewFormWithItsVersionEntryAndDeflatedMembers)
{
    const auto data = Pattern(5000);
    const auto bytes = Written({{"Room.kiv", data}}, ArchiveForm::New);

    std::vector<std::uint8_t> directory;
    PutLE32(directory, 2);
    PutName(directory, "*~*");
    PutLE32(directory, 0);
    PutLE32(directory, 1);
    PutLE32(directory, 0);
    PutName(directory, "Room.kiv");
    PutLE32(directory, 4 + 2 * 76);
    PutLE32(directory, 5000);
    const std::size_t storedAt = directory.size();
    ASSERT_GT(bytes.size(), storedAt + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(storedAt)),
              directory);
    const std::size_t stored = LoadLE32(bytes.data() + storedAt);
    EXPECT_EQ(bytes.size(), 4 + 2 * 76 + stored);

    uLongf size = 5000;
    std::vector<std::uint8_t> inflated(size);
    ASSERT_EQ(uncompress(inflated.data(), &size, bytes.data() + 4 + 2 * 76, stored), Z_OK);
    EXPECT_EQ(inflated, data);
}

TEST(ArchiveWriter, RefusesNamesTheGameCouldNotLookUp)
{
    for (const std::string& bad : {std::string(), std::string(64, 'n'), std::string("dir\\a"), std::string("c:a"),
                                   std::string("dir/a"), std::string("*~*x")}) {
        EXPECT_THROW(Written({{bad, TextBytes("x")}}, ArchiveForm::Old), KivError) << bad;
    }
    EXPECT_THROW(Written({{"same.txt", {}}, {"SAME.TXT", {}}}, ArchiveForm::New), KivError);
    EXPECT_NO_THROW(Written({{std::string(63, 'n'), {}}}, ArchiveForm::New));
}

// kivarc packs a folder in each form, lists it and extracts it back unchanged (names upper-cased,
// as the archive keeps them).
class KivArcRoundTrip : public ::testing::TestWithParam<bool> { };

std::map<std::string, std::vector<std::uint8_t>> FolderContents(const fs::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        contents[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return contents;
}

int RunKivArc(const std::string& arguments, const fs::path& output)
{
    const std::string command =
        "\"" + std::string(KIVARC_PATH) + "\" " + arguments + " > \"" + output.string() + "\" 2>&1";
    return std::system(command.c_str());
}

TEST_P(KivArcRoundTrip, PacksListsAndExtractsAFolder)
{
    const bool old = GetParam();
    TempDir dir;
    dir.Write("in/Level.lev", "[Level]\nRooms=1\n");
    dir.Write("in/room.KIV", Pattern(70000));
    dir.Write("in/empty.txt", "");
    const fs::path archive = dir.Path() / "test.rx";
    const fs::path log = dir.Path() / "log.txt";

    ASSERT_EQ(
        RunKivArc(std::string("pack ") + (old ? "--old " : "") + archive.string() + " " + (dir.Path() / "in").string(),
                  log),
        0);
    Archive reader(archive.string());
    EXPECT_EQ(reader.Compressed(), !old);

    ASSERT_EQ(RunKivArc("list " + archive.string(), log), 0);
    std::ifstream listed(log);
    const std::string listing{std::istreambuf_iterator<char>(listed), std::istreambuf_iterator<char>()};
    // Packed in byte order of the folder's names.
    EXPECT_EQ(listing, "LEVEL.LEV\nEMPTY.TXT\nROOM.KIV\n");

    ASSERT_EQ(RunKivArc("extract " + archive.string() + " " + (dir.Path() / "out").string(), log), 0);
    EXPECT_EQ(FolderContents(dir.Path() / "out"), FolderContents(dir.Path() / "in"));
}

INSTANTIATE_TEST_SUITE_P(KivArc, KivArcRoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Old" : "New"; });

TEST(KivArc, ExtractsNothingOutsideItsFolder)
{
    TempDir dir;
    const fs::path archive = dir.Write(
        "evil.rx",
        BuildArchive({{"..", TextBytes("up")}, {"a/b", TextBytes("slash")}, {"ok", TextBytes("fine")}}, false));
    const fs::path log = dir.Path() / "log.txt";
    EXPECT_NE(RunKivArc("extract " + archive.string() + " " + (dir.Path() / "out").string(), log), 0);
    EXPECT_EQ(FolderContents(dir.Path() / "out"),
              (std::map<std::string, std::vector<std::uint8_t>>{{"OK", TextBytes("fine")}}));
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "A"));
}

} // namespace
