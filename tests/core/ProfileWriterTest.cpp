/*
 * Tests the profile writer on two levels. A table runs ApplyProfileEdits on strings in memory and
 * compares the whole result byte for byte, so untouched lines, blanks and line ends count as much
 * as the edited value. The later tests call WriteProfileStrings on paths in a temporary directory
 * and check the file's bytes together with the folder listing, so a leftover temporary or a second
 * file that differs only in case fails them. The failure tests expect false and the old content
 * unchanged.
 */
#include "core/ProfileWriter.h"

#include "core/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Gathers names into a set because directory_iterator gives entries in no fixed order. Subfolders
// are listed by name but not entered.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One input and its exact result. The text in what also becomes the test's name, so it has to be
// unique in the table and free of blanks and punctuation.
struct EditCase {
    const char* what;
    std::string before;
    std::vector<ProfileEdit> edits;
    std::string after;
};

class ProfileEdits : public ::testing::TestWithParam<EditCase> { };

TEST_P(ProfileEdits, GiveTheExactBytes)
{
    const EditCase& c = GetParam();
    // The result can be std::nullopt, which compares unequal to any string, so a refused batch
    // fails here too, even where the expected text is empty.
    EXPECT_EQ(ApplyProfileEdits(c.before, c.edits), c.after);
}

// Edits apply in order, each on the result of the one before. In SeveralEditsInOneWrite K goes
// from 1 to 2 to 3, the third edit creates [B], and the fourth finds it under the name b and
// appends L. A new line takes the file's first line end; text without one, such as "junk" or an
// empty file, gets CR LF.
INSTANTIATE_TEST_SUITE_P(
    Writer, ProfileEdits,
    ::testing::Values(
        EditCase{"ReplaceInPlace", "[A]\nK=1\nL=2\n[B]\nK=3\n", {{"B", "K", "9"}}, "[A]\nK=1\nL=2\n[B]\nK=9\n"},
        EditCase{"ReplaceMatchesAnyCaseAndKeepsTheKeysSpelling",
                 "[Graphics]\nmipmap=0\n",
                 {{"GRAPHICS", "MipMap", "true"}},
                 "[Graphics]\nmipmap=true\n"},
        EditCase{"ReplaceKeepsBlanksAroundEquals",
                 "[S]\n  K\t = \t old value \nL=2\n",
                 {{"S", "K", "new"}},
                 "[S]\n  K\t = \t new\nL=2\n"},
        EditCase{"ReplaceTheFirstOfTwo", "[S]\nK=1\nK=2\n", {{"S", "K", "3"}}, "[S]\nK=3\nK=2\n"},
        EditCase{"LongerKeyIsAnotherKey", "[S]\nKey2=1\n", {{"S", "Key", "3"}}, "[S]\nKey2=1\nKey=3\n"},
        EditCase{"SectionHeaderWithBlanks", " [ S ] trailing\nK=1\n", {{"S", "K", "2"}}, " [ S ] trailing\nK=2\n"},
        EditCase{"AppendAfterTheSectionsLastLine",
                 "[A]\nK=1\n\n\n[B]\nL=2\n",
                 {{"A", "New", "x"}},
                 "[A]\nK=1\nNew=x\n\n\n[B]\nL=2\n"},
        EditCase{"AppendToAnEmptySection", "[A]\n\n[B]\n", {{"A", "K", "1"}}, "[A]\nK=1\n\n[B]\n"},
        EditCase{"AppendAtTheEndWithoutLineEnd", "[A]\nK=1", {{"A", "L", "2"}}, "[A]\nK=1\nL=2\n"},
        EditCase{"KeyOfAnotherSectionIsNotReplaced", "[A]\nK=1\n[B]\n", {{"B", "K", "2"}}, "[A]\nK=1\n[B]\nK=2\n"},
        EditCase{"NewSectionAfterABlankLine", "[A]\nK=1\n", {{"B", "L", "2"}}, "[A]\nK=1\n\n[B]\nL=2\n"},
        EditCase{"NewSectionWhenTheFileEndsInABlankLine", "[A]\nK=1\n\n", {{"B", "L", "2"}}, "[A]\nK=1\n\n[B]\nL=2\n"},
        EditCase{"NewSectionWhenTheLastLineHasNoEnd", "[A]\nK=1", {{"B", "L", "2"}}, "[A]\nK=1\n\n[B]\nL=2\n"},
        EditCase{"NewFileIsCrLf", "", {{"Sounds", "Volume", "80"}}, "[Sounds]\r\nVolume=80\r\n"},
        EditCase{"OneLineWithoutEndIsCrLf", "junk", {{"S", "K", "1"}}, "junk\r\n\r\n[S]\r\nK=1\r\n"},
        EditCase{"CrLfFileKeepsCrLf",
                 "[A]\r\nK=1\r\n[B]\r\nL=2\r\n",
                 {{"A", "M", "3"}, {"C", "N", "4"}, {"B", "L", "5"}},
                 "[A]\r\nK=1\r\nM=3\r\n[B]\r\nL=5\r\n\r\n[C]\r\nN=4\r\n"},
        EditCase{"FirstLineEndDecides", "[A]\nK=1\r\n", {{"A", "L", "2"}}, "[A]\nK=1\r\nL=2\n"},
        EditCase{"SeveralEditsInOneWrite",
                 "[A]\nK=1\n",
                 {{"A", "K", "2"}, {"A", "K", "3"}, {"B", "K", "4"}, {"b", "L", "5"}},
                 "[A]\nK=3\n\n[B]\nK=4\nL=5\n"},
        EditCase{"OtherBytesStay",
                 "; note\n[A]\nK=1\nno equals here\n\t\n\x01\xff=\n",
                 {{"A", "K", ""}},
                 "; note\n[A]\nK=\nno equals here\n\t\n\x01\xff=\n"},
        EditCase{"ValueWithEqualsAndBlanks", "", {{"S", "K", " a = b "}}, "[S]\r\nK= a = b \r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ProfileWriter, RefusesEditsThatWouldBreakOtherLines)
{
    const ProfileEdit good{"S", "K", "v"};
    // Names may not be empty or have blanks at their ends, a section may not hold ']', a key may
    // not hold '=' or start with '[', and no part may hold a line end. Blanks and '=' inside a
    // value are fine, as the table's last case shows.
    const ProfileEdit bad[] = {
        {"", "K", "v"},     {"S", "", "v"},   {"S]", "K", "v"},  {"S\n", "K", "v"},
        {"S", "K=", "v"},   {"S", "[K", "v"}, {"S", "K\r", "v"}, {"S", "K", "a\nb"},
        {"S", "K", "a\rb"}, {" S", "K", "v"}, {"S", "K ", "v"},  {"S", "\tK", "v"},
    };
    EXPECT_TRUE(IsWritableEdit(good));
    for (const ProfileEdit& edit : bad) {
        SCOPED_TRACE(edit.section + "|" + edit.key + "|" + edit.value);
        EXPECT_FALSE(IsWritableEdit(edit));
        // The good edit comes first, so a writer that applied edits until it met a bad one would
        // return changed text here. One bad edit has to void the whole batch.
        const ProfileEdit both[] = {good, edit};
        EXPECT_EQ(ApplyProfileEdits("[S]\nK=1\n", both), std::nullopt);
    }
}

TEST(ProfileWriter, WritesTheFileAndItReadsBack)
{
    TempDir dir;
    const std::string path = (dir.Path() / "level.lev").string();
    const ProfileEdit edits[] = {{"Room1", "Door1", "door.kof"}, {"Room1", "Angle1", "90"}};
    ASSERT_TRUE(WriteProfileStrings(path, edits));
    EXPECT_EQ(ReadWholeFile(path), "[Room1]\r\nDoor1=door.kof\r\nAngle1=90\r\n");

    // The second write meets an existing file: the first edit has to find Room1 and Angle1 in
    // spite of the case, and the second has to add a section.
    const ProfileEdit change[] = {{"room1", "angle1", "-45"}, {"Level", "NumRooms", "1"}};
    ASSERT_TRUE(WriteProfileStrings(path, change));
    const IniFile ini(path, true);
    EXPECT_EQ(ini.GetString("Room1", "Door1"), "door.kof");
    EXPECT_EQ(ini.GetInt("Room1", "Angle1", 0), -45);
    EXPECT_EQ(ini.GetInt("Level", "NumRooms", 0), 1);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"level.lev"});
}

TEST(ProfileWriter, FindsTheFileInAnyCase)
{
    TempDir dir;
    dir.Write("Preferences.ini", "[Sounds]\nVolume=100\n");
    const ProfileEdit edit[] = {{"Sounds", "Volume", "40"}};
    ASSERT_TRUE(WriteProfileStrings((dir.Path() / "preferences.ini").string(), edit));
    // On a case-sensitive file system, a writer that took the path literally would leave a second
    // file, preferences.ini, in this listing.
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"Preferences.ini"});
    EXPECT_EQ(ReadWholeFile(dir.Path() / "Preferences.ini"), "[Sounds]\nVolume=40\n");
}

TEST(ProfileWriter, WritesNothingForARefusedEditOrAFolder)
{
    TempDir dir;
    const std::string path = dir.Write("a.ini", "[S]\nK=1\n");
    const ProfileEdit bad[] = {{"S", "K", "two\nlines"}};
    EXPECT_FALSE(WriteProfileStrings(path, bad));
    EXPECT_EQ(ReadWholeFile(path), "[S]\nK=1\n");

    // Neither a folder at the target path nor a path whose parent folder does not exist can be
    // written. The listing below shows that the parent was not created on the way.
    fs::create_directories(dir.Path() / "folder.ini");
    const ProfileEdit edit[] = {{"S", "K", "2"}};
    EXPECT_FALSE(WriteProfileStrings((dir.Path() / "folder.ini").string(), edit));
    EXPECT_FALSE(WriteProfileStrings((dir.Path() / "missing/a.ini").string(), edit));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"a.ini", "folder.ini"}));
}

TEST(ProfileWriter, ReadOnlyFolderKeepsTheOldFileAndNoTemporary)
{
    TempDir dir;
    const std::string path = dir.Write("ro/a.ini", "[S]\nK=1\n");
    const fs::path folder = dir.Path() / "ro";
    // Read and execute still allow listing the folder and opening a.ini, but no new entry can be
    // created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not bind the superuser, so the test tries to create a file instead of
    // trusting the mode it has just set.
    const bool writable = std::ofstream(folder / "probe").is_open();
    if (writable) {
        fs::remove(folder / "probe");
        // The skip leaves the function at once, so the permissions have to be restored first or
        // the folder's content could not be deleted afterwards.
        fs::permissions(folder, fs::perms::owner_all);
        GTEST_SKIP() << "this user writes into read-only folders (the file-size test covers the failure)";
    }
    const ProfileEdit edit[] = {{"S", "K", "2"}};
    EXPECT_FALSE(WriteProfileStrings(path, edit));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadWholeFile(path), "[S]\nK=1\n");
    EXPECT_EQ(Names(folder), std::set<std::string>{"a.ini"});
}

TEST(ProfileWriter, WriteFailingHalfwayKeepsTheOldFileAndNoTemporary)
{
    // A file-size limit makes the write fail for any user, the superuser included.
    TempDir dir;
    const std::string path = dir.Write("a.ini", "[S]\nK=1\n");
    // With this value the new text is 4103 bytes, well over the limit of 1024, while the old file
    // has 8.
    const ProfileEdit edit[] = {{"S", "K", std::string(4096, 'v')}};
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Lowering just the soft limit lets the process raise it again without privileges.
    small.rlim_cur = 1024;
    // SIGXFSZ ends the process by default. Once it is ignored, the write that passes the limit
    // returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, test log included, so the result is kept and checked
    // only after the limit and the signal handler are back.
    const bool wrote = WriteProfileStrings(path, edit);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(ReadWholeFile(path), "[S]\nK=1\n");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.ini"});
}

} // namespace
