/*
 * Checks the archive writer in two ways: in memory, comparing the bytes of WriteArchive with a
 * directory spelled out by hand, and through the kivarc program, run in a shell. The program tests
 * prepare a folder or an archive in a TempDir, call RunKivArc, then compare its exit status, its
 * log and the files left behind. Archives for the extract and message tests are built as raw
 * bytes, since the writer would refuse some of their names. Messages are compared word for word,
 * so a changed text in the program needs the same change here.
 */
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Collects the archive in memory. A KivError from WriteArchive passes through to the caller, which
// the refusal test relies on.
std::vector<std::uint8_t> Written(const std::vector<ArchiveInput>& members, ArchiveForm form)
{
    std::ostringstream out;
    WriteArchive(out, members, form);
    const std::string text = out.str();
    return {text.begin(), text.end()};
}

TEST(ArchiveWriter, WritesTheOldFormByteForByte)
{
    // An old entry takes 72 bytes: 64 for the name, then offset and size in 4 bytes each. Behind
    // the count and two entries the data starts at 4 + 144 = 148. The empty member still gets an
    // offset, the place where its data would begin: 148 + 3 = 151.
    Bytes expected;
    PutName(expected.I(2), "a.txt").I(4 + 2 * 72).I(3);
    PutName(expected, "Empty").I(4 + 2 * 72 + 3).I(0).Raw("abc");

    EXPECT_EQ(Written({{"a.txt", TextBytes("abc")}, {"Empty", {}}}, ArchiveForm::Old), expected.vector());
}

TEST(ArchiveWriter, WritesTheNewFormWithItsVersionEntryAndDeflatedMembers)
{
    const auto data = Pattern(5000);
    const auto bytes = Written({{"Room.kiv", data}}, ArchiveForm::New);

    // A new entry takes 76 bytes, one 4-byte field more than an old one, and the version entry
    // counts towards the 2 at the front. The last field of Room.kiv, its stored length, is left
    // out because it depends on how far zlib shrinks the data. The bytes built here therefore end
    // at 4 + 76 + 72 = 152, just where that field starts.
    Bytes directoryBytes;
    PutName(directoryBytes.I(2), "*~*").I(0).I(1).I(0);
    PutName(directoryBytes, "Room.kiv").I(4 + 2 * 76).I(5000);
    const std::vector<std::uint8_t> directory = directoryBytes.vector();
    const std::size_t storedAt = directory.size();
    // The length is read from bytes 152 to 155, so the output must reach beyond them before it is
    // loaded.
    ASSERT_GT(bytes.size(), storedAt + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(storedAt)),
              directory);
    const std::size_t stored = LoadLE32(bytes.data() + storedAt);
    // The only member with data ends the file, so directory and stored length must add up to the
    // whole, with no padding or trailer.
    EXPECT_EQ(bytes.size(), 4 + 2 * 76 + stored);

    // uncompress takes the buffer's capacity in size and expects a complete zlib stream, header
    // and checksum included. Data that inflates to more than 5000 bytes gives an error instead of
    // overrunning the buffer.
    uLongf size = 5000;
    std::vector<std::uint8_t> inflated(size);
    ASSERT_EQ(uncompress(inflated.data(), &size, bytes.data() + 4 + 2 * 76, stored), Z_OK);
    EXPECT_EQ(inflated, data);
}

TEST(ArchiveWriter, RefusesNamesTheGameCouldNotLookUp)
{
    // Refused are the empty name, one that fills the 64-byte field, names with a path or drive
    // separator, and names that begin like the version entry.
    for (const std::string& bad : {std::string(), std::string(64, 'n'), std::string("dir\\a"), std::string("c:a"),
                                   std::string("dir/a"), std::string("*~*x")}) {
        EXPECT_THROW(Written({{bad, TextBytes("x")}}, ArchiveForm::Old), KivError) << bad;
    }
    // Names that differ only in case count as the same. The longest name accepted is 63
    // characters, which leaves one byte of the field free.
    EXPECT_THROW(Written({{"same.txt", {}}, {"SAME.TXT", {}}}, ArchiveForm::New), KivError);
    EXPECT_NO_THROW(Written({{std::string(63, 'n'), {}}}, ArchiveForm::New));
}

// kivarc packs a folder in each form, lists it and extracts it back unchanged (names upper-cased,
// as the archive keeps them).
class KivArcRoundTrip : public ::testing::TestWithParam<bool> { };

// Maps upper-cased file names to contents, so a source folder and its extracted copy compare equal
// although packing changes the case. The map also removes the unspecified order of
// directory_iterator. Two files whose names differ only in case would fall together into one
// entry, so don't use it on such a folder.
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

// The exit status of kivarc run in folder (the current one when empty); its output goes to output.
// A time-out turns a hang into a failure.
int RunKivArc(const std::string& arguments, const fs::path& output, const fs::path& folder = {})
{
    // The arguments go to the shell as they are, so a caller must quote paths that need it. The
    // redirection takes place after the cd, which means a relative output path would land in
    // folder.
    const std::string command = (folder.empty() ? std::string() : "cd \"" + folder.string() + "\" && ") +
        "timeout 60 \"" + std::string(KIVARC_PATH) + "\" " + arguments + " > \"" + output.string() + "\" 2>&1";
    // On a time-out the timeout command itself exits with 124, which matches no status expected
    // here. -1 stands for a shell that did not exit normally.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names exactly as on disk, unlike FolderContents, so that stray or leftover files show up as
// extra entries.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The three files cover mixed case, a larger member and one of zero length.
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
    // Opens the result with the library's own reader, so the form is checked apart from what the
    // program says about it.
    Archive reader(archive.string());
    EXPECT_EQ(reader.Compressed(), !old);

    ASSERT_EQ(RunKivArc("list " + archive.string(), log), 0);
    std::ifstream listed(log);
    const std::string listing{std::istreambuf_iterator<char>(listed), std::istreambuf_iterator<char>()};
    // Packed in byte order of the folder's names.
    EXPECT_EQ(listing, "LEVEL.LEV\nEMPTY.TXT\nROOM.KIV\n");

    // The out folder does not exist yet; extract has to create it.
    ASSERT_EQ(RunKivArc("extract " + archive.string() + " " + (dir.Path() / "out").string(), log), 0);
    EXPECT_EQ(FolderContents(dir.Path() / "out"), FolderContents(dir.Path() / "in"));
}

// Bool() yields false, then true, and the parameter means the old form, so the tests are named New
// and Old.
INSTANTIATE_TEST_SUITE_P(KivArc, KivArcRoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Old" : "New"; });

// The two bad names come first and the good one last: the run must report failure and still go on
// to extract "ok". The final check makes sure that "a/b" did not leave even a folder behind.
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

const std::string Usage = "usage: kivarc list ARCHIVE\n"
                          "       kivarc extract ARCHIVE DIR\n"
                          "       kivarc pack [--old] ARCHIVE DIR\n";

// Runs inside the work folder with relative names, so that whatever a command creates by mistake
// appears beside "data".
TEST(KivArc, ParsesOptionsAndOperandsSoAMissingOperandIsAUsageError)
{
    TempDir dir;
    const fs::path work = dir.Path() / "work";
    dir.Write("work/data/a.txt", "a");
    const fs::path log = dir.Path() / "log.txt";
    const struct {
        std::string arguments;
        int status;
        std::string output;
        std::string created; // the archive the command makes in the working folder
        bool oldForm = false;
    } cases[] = {
        {"", 2, "kivarc: no command\n" + Usage, ""},
        {"unpack a.rx data", 2, "kivarc: unknown command \"unpack\"\n" + Usage, ""},
        // The archive's name forgotten: "--old" is no name.
        {"pack --old data", 2, "kivarc: pack takes 2 operands, not 1\n" + Usage, ""},
        {"pack a.rx", 2, "kivarc: pack takes 2 operands, not 1\n" + Usage, ""},
        {"pack a.rx data more", 2, "kivarc: pack takes 2 operands, not 3\n" + Usage, ""},
        {"pack --new a.rx data", 2, "kivarc: unknown option \"--new\" for pack\n" + Usage, ""},
        {"list --old a.rx", 2, "kivarc: unknown option \"--old\" for list\n" + Usage, ""},
        {"list a.rx data", 2, "kivarc: list takes 1 operand, not 2\n" + Usage, ""},
        {"extract a.rx", 2, "kivarc: extract takes 2 operands, not 1\n" + Usage, ""},
        {"pack a.rx data --old", 0, "", "a.rx", true},
        // After "--" a name may begin with '-'.
        {"pack -- --old data", 0, "", "--old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunKivArc(c.arguments, log, work), c.status);
        EXPECT_EQ(FileText(log), c.output);
        std::set<std::string> expected{"data"};
        if (!c.created.empty())
            expected.insert(c.created);
        // A usage error must leave the folder with nothing but "data", and a success may add only
        // the archive.
        EXPECT_EQ(Names(work), expected);
        if (!c.created.empty()) {
            EXPECT_EQ(Archive((work / c.created).string()).Compressed(), !c.oldForm);
            // The next case again expects to start with "data" alone.
            fs::remove(work / c.created);
        }
    }
}

// First packs a good folder, then adds the offending files and packs again to the same path. The
// archive has a folder of its own, so the last check also catches a temporary file left beside it.
TEST(KivArc, ARefusedPackLeavesTheOldArchiveByteForByte)
{
    // With two names alike the message gives the second in byte order: "SAME.TXT" sorts before
    // "same.txt", so the lower-case one is reported.
    const struct {
        std::vector<std::string> files;
        std::string refusal;
    } cases[] = {
        {{std::string(64, 'n')}, "Bad archive member name: \"" + std::string(64, 'n') + "\""},
        {{"*~*version"}, "Bad archive member name: \"*~*version\""},
        {{"dir\\name"}, "Bad archive member name: \"dir\\name\""},
        {{"c:name"}, "Bad archive member name: \"c:name\""},
        {{"same.txt", "SAME.TXT"}, "Two archive members named alike: \"same.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        TempDir dir;
        dir.Write("in/kept.txt", "kept");
        const fs::path archive = dir.Path() / "out" / "kept.rx";
        fs::create_directories(archive.parent_path());
        const fs::path log = dir.Path() / "log.txt";
        const std::string pack = "pack '" + archive.string() + "' '" + (dir.Path() / "in").string() + "'";
        ASSERT_EQ(RunKivArc(pack, log), 0);
        const std::string before = FileText(archive);

        for (const auto& name : c.files)
            dir.Write("in/" + name, "refused");
        EXPECT_EQ(RunKivArc(pack, log), 1);
        EXPECT_EQ(FileText(log), "kivarc: " + archive.string() + ": " + c.refusal + "\n");
        EXPECT_EQ(FileText(archive), before);
        EXPECT_EQ(Names(archive.parent_path()), std::set<std::string>{"kept.rx"});
    }
}

// A pipe would block the packer, a device might never end; neither is packed.
TEST(KivArc, PacksOnlyRegularFiles)
{
    TempDir dir;
    dir.Write("in/a.txt", "a");
    const fs::path pipe = dir.Path() / "in" / "pipe";
    // Nothing ever opens the other end, so a packer that tried a plain read of the pipe would hang
    // until the time-out and return 124 instead of 1.
    ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
    const fs::path archive = dir.Path() / "a.rx";
    const fs::path log = dir.Path() / "log.txt";
    const std::string pack = "pack '" + archive.string() + "' '" + (dir.Path() / "in").string() + "'";
    EXPECT_EQ(RunKivArc(pack, log), 1);
    EXPECT_EQ(FileText(log), "kivarc: " + archive.string() + ": Can't open file for input: " + pipe.string() + "\n");

    fs::remove(pipe);
    const fs::path device = dir.Path() / "in" / "device";
    // The link is followed to decide: it leads to a device, so it is refused, while the link to
    // a.txt further down is accepted.
    fs::create_symlink("/dev/zero", device);
    EXPECT_EQ(RunKivArc(pack, log), 1);
    EXPECT_EQ(FileText(log), "kivarc: " + archive.string() + ": Can't open file for input: " + device.string() + "\n");
    EXPECT_FALSE(fs::exists(archive));

    // A link to a regular file is packed under the link's name.
    fs::remove(device);
    fs::create_symlink(dir.Path() / "in" / "a.txt", dir.Path() / "in" / "b.txt");
    EXPECT_EQ(RunKivArc(pack, log), 0);
    // Two files make three entries, because the new form, the default of pack, adds its version
    // entry.
    EXPECT_EQ(Archive(archive.string()).Entries().size(), 3u);
}

// A points at an existing file and B at one that does not exist. Writing through A would overwrite
// outside.txt, and writing through B would create absent.txt.
TEST(KivArc, ExtractReplacesLinksInItsFolderInsteadOfWritingThroughThem)
{
    TempDir dir;
    const fs::path archive =
        dir.Write("a.rx", BuildArchive({{"A", TextBytes("member a")}, {"B", TextBytes("member b")}}, true));
    const fs::path outside = dir.Write("outside.txt", "keep");
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    fs::create_symlink(outside, out / "A");
    fs::create_symlink(dir.Path() / "absent.txt", out / "B");
    const fs::path log = dir.Path() / "log.txt";

    EXPECT_EQ(RunKivArc("extract '" + archive.string() + "' '" + out.string() + "'", log), 0);
    EXPECT_EQ(FileText(outside), "keep");
    EXPECT_FALSE(fs::exists(dir.Path() / "absent.txt"));
    // symlink_status looks at the entry itself; a plain is_regular_file(path) would follow a link
    // and could pass for A even if it had been kept.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "A")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "B")));
    EXPECT_EQ(
        FolderContents(out),
        (std::map<std::string, std::vector<std::uint8_t>>{{"A", TextBytes("member a")}, {"B", TextBytes("member b")}}));
}

// Each message names the archive once and says what is wrong with it.
TEST(KivArc, MessagesNameTheArchiveOnce)
{
    TempDir dir;
    const fs::path log = dir.Path() / "log.txt";
    Bytes negative;
    PutName(negative.I(-3), "A");
    auto nameless = BuildArchive({{"A", TextBytes("abc")}, {"", TextBytes("defg")}}, false);
    // The low byte of the offset becomes 255, while the file holds only 4 + 2 * 72 + 7 = 155
    // bytes.
    nameless[4 + 72 + 64] = 0xff; // entry 1's offset far past the end
    const fs::path pipe = dir.Path() / "pipe.rx";
    ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
    // The text file shows how the count is read: its first four bytes, "hell", taken little-endian
    // are 0x6C6C6568, or 1819043176.
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {dir.Write("negative.rx", negative.vector()), "bad archive entry count -3."},
        {dir.Write("text.rx", "hello, this is no archive at all\n"), "bad archive entry count 1819043176."},
        {dir.Write("nameless.rx", nameless), "archive entry 1 (no name) lies outside the file."},
        {(dir.Path() / "missing.rx").string(), "Couldn't open Archive file."},
        {pipe.string(), "Couldn't open Archive file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both commands must fail alike, with the same message, since the trouble lies in opening
        // the archive and not in what is done with it.
        for (const std::string command : {"list", "extract"}) {
            const std::string folder = command == "extract" ? " '" + (dir.Path() / "out").string() + "'" : "";
            EXPECT_EQ(RunKivArc(command + " '" + c.path + "'" + folder, log), 1);
            EXPECT_EQ(FileText(log), "kivarc: " + c.path + ": " + c.problem + "\n");
        }
    }
}

} // namespace
