/*
 * Exercises WriteFileAtomically on real files in a temporary directory. The tests plant files,
 * links or leftovers, pass a callback that fills the output stream, then check both the contents
 * and the exact set of names left in the folder. That set matters because a forgotten temporary
 * file would not show in the target's contents. Failures are expected to surface as KivError.
 */
#include "core/AtomicFileWriter.h"
#include "core/KivError.h"
#include "tests/support/KivErrorText.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns bare names as a set, since directory_iterator gives no particular order. Hidden names
// are included, so a leftover starting with a dot fails the comparison.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Captures the text by value: the callback may run after the caller's temporary string is gone.
auto Writes(const std::string& text)
{
    return [text](std::ostream& out) { out << text; };
}

TEST(AtomicFileWriter, ReplacesTheFileFoundInAnyCaseKeepingItsPermissions)
{
    TempDir dir;
    const fs::path old = dir.Write("Saves/Game.SAV", "old contents");
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write);

    // The path differs from the file on disk in separators and in the case of both folder and file
    // name. The returned path carries the spelling found on disk.
    const std::string written = WriteFileAtomically(dir.Path().string() + "\\saves\\game.sav", Writes("new"));
    EXPECT_EQ(written, old.string());
    EXPECT_EQ(FileText(old), "new");
    EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(dir.Path() / "Saves"), std::set<std::string>{"Game.SAV"});

    // With no existing file to match, the folder takes its spelling from disk and the file name
    // keeps the caller's. Writing nothing still creates the file.
    EXPECT_EQ(WriteFileAtomically(dir.Path().string() + "\\saves\\New.sav", Writes("")),
              (dir.Path() / "Saves/New.sav").string());
    EXPECT_EQ(Names(dir.Path() / "Saves"), (std::set<std::string>{"Game.SAV", "New.sav"}));
}

TEST(AtomicFileWriter, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.Write("out/a.rx", "old archive");
    dir.Write("out/Folder/x", "");
    // Part of the output is already in the stream when this throws, so the old contents survive
    // only if the stream is not the target itself.
    const auto throwsHalfway = [](std::ostream& out) {
        out << "half";
        throw KivError("refused");
    };
    EXPECT_EQ(KivErrorText([&] { WriteFileAtomically(path, throwsHalfway); }), "refused");
    EXPECT_EQ(FileText(path), "old archive");

    // A folder cannot be replaced by a file: the error names the target.
    const std::string folder = (dir.Path() / "out/Folder").string();
    EXPECT_THAT(KivErrorText([&] { WriteFileAtomically(folder, Writes("x")); }),
                ::testing::StartsWith(folder + ": can't write: "));
    EXPECT_EQ(Names(dir.Path() / "out"), (std::set<std::string>{"a.rx", "Folder"}));

    const std::string nowhere = (dir.Path() / "missing/b.rx").string();
    EXPECT_THROW(WriteFileAtomically(nowhere, Writes("x")), KivError);
}

TEST(AtomicFileWriter, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    TempDir dir;
    const fs::path outside = dir.Write("outside.txt", "keep");
    fs::create_directories(dir.Path() / "out");
    fs::create_symlink(outside, dir.Path() / "out/a.txt");
    // A dangling link: writing through it would create absent.txt.
    fs::create_symlink(dir.Path() / "absent.txt", dir.Path() / "out/b.txt");

    WriteFileAtomically((dir.Path() / "out/a.txt").string(), Writes("member a"));
    WriteFileAtomically((dir.Path() / "out/b.txt").string(), Writes("member b"));
    EXPECT_EQ(FileText(outside), "keep");
    EXPECT_FALSE(fs::exists(dir.Path() / "absent.txt"));
    // symlink_status does not follow links, so a link to a regular file would fail here.
    for (const char* name : {"out/a.txt", "out/b.txt"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / name))) << name;
    EXPECT_EQ(FileText(dir.Path() / "out/b.txt"), "member b");
}

// A save killed between writing and renaming leaves its temporary file; the next save of that
// slot removes it, and leaves what only looks alike and a temporary file still being written.
TEST(AtomicFileWriter, TheNextWriteRemovesTheTemporaryFilesAKilledWriteLeft)
{
    TempDir dir;
    const fs::path slot = dir.Write("info1.sav", "old");
    const auto aged = [&dir](const std::string& name, fs::file_time_type::duration age) {
        const fs::path path = dir.Write(name, "half");
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    };
    aged(".info1.sav.1234567.tmp", std::chrono::hours(1));
    aged(".info1.sav.42.tmp", std::chrono::hours(24));
    // A negative age dates the file one hour ahead, which stands for one still being written.
    aged(".info1.sav.99.tmp", -std::chrono::hours(1));
    // Near misses of the removed pattern: no number, a letter in the number, no leading dot,
    // another slot's name, and a longer extension.
    for (const char* alike :
         {".info1.sav.tmp", ".info1.sav.12a.tmp", "info1.sav.5.tmp", ".info2.sav.5.tmp", ".info1.sav.5.tmpx"})
        aged(alike, std::chrono::hours(1));

    WriteFileAtomically(slot.string(), Writes("new"));
    EXPECT_EQ(FileText(slot), "new");
    EXPECT_EQ(Names(dir.Path()),
              (std::set<std::string>{"info1.sav", ".info1.sav.99.tmp", ".info1.sav.tmp", ".info1.sav.12a.tmp",
                                     "info1.sav.5.tmp", ".info2.sav.5.tmp", ".info1.sav.5.tmpx"}));
}

} // namespace
