/*
 * Writes small archives into temporary folders and reads them back by name, through Archive
 * directly and through InputFileStream. Opening an archive parses and checks its whole directory,
 * whereas a compressed member is inflated and checked only when it is opened. Every open member
 * takes one of its archive's few slots until it is destroyed. The old form has 72-byte entries and
 * plain data; the new one has 76-byte entries, deflated data and a version in entry 0. Later tests
 * link two archives into a chain and let loose files on disk take the place of members, which
 * happens only after HideFilesOnDisk.
 */
#include "core/Archive.h"
#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"
#include "tests/support/KivErrorText.h"

#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Collects everything up to the first read that delivers 0 bytes, which is how a stream reports
// its end.
std::vector<std::uint8_t> ReadAll(InputStream& stream)
{
    std::vector<std::uint8_t> bytes;
    // Deliberately small and odd, so longer members take several reads and end in a partial one:
    // 120 bytes come as 37, 37, 37 and 9.
    std::uint8_t chunk[37];
    while (const std::size_t n = stream.Read(chunk, sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

std::string ErrorOf(const std::function<void()>& action)
{
    return KivErrorText(action);
}

// ---- lookups, reads and seeks, the same in both forms ----

class ArchiveForms : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the form: false for the old one, true for the new, compressed one. The
    // expectations that do not ask GetParam() must hold for both.
    void SetUp() override
    {
        room_ = Pattern(120);
        path_ = dir_.Write(
            "test.rx",
            BuildArchive({{"Room.kiv", room_}, {"Data.ini", TextBytes("x=1\n")}, {"Three.lev", TextBytes("last")}},
                         GetParam()));
    }

    TempDir dir_;
    std::vector<std::uint8_t> room_;
    std::string path_;
};

// Case is ignored and only a backslash or colon ends a folder part. "levels/Room.kiv" is therefore
// looked up as a whole and missed, and "levels\" leaves an empty name, which matches nothing.
TEST_P(ArchiveForms, FindsMembersByTheirNameAfterTheLastBackslashOrColon)
{
    Archive archive(path_);
    EXPECT_EQ(archive.Compressed(), GetParam());
    struct Query {
        const char* name;
        bool found;
    };
    for (const Query& q : {Query{"Room.kiv", true}, Query{"ROOM.KIV", true}, Query{"levels\\room.Kiv", true},
                           Query{"c:room.kiv", true}, Query{"levels/Room.kiv", false}, Query{"Room", false},
                           Query{"", false}, Query{"levels\\", false}, Query{"*~*", false}}) {
        EXPECT_EQ(archive.Find(q.name), q.found) << q.name;
        // An unknown name gives null, not an error. A member found here is a temporary and gives
        // its slot back at the end of the statement, so the loop does not run out of slots.
        EXPECT_EQ(archive.Open(q.name) != nullptr, q.found) << q.name;
    }
}

TEST_P(ArchiveForms, ReadsEveryMemberWhole)
{
    // Three members stay open at once, within the limit of four, and are read from the same
    // archive file one after another.
    Archive archive(path_);
    InputFileStream room("ROOM.KIV", &archive);
    InputFileStream ini("data.ini", &archive);
    InputFileStream last("three.lev", &archive);
    EXPECT_TRUE(room.InArchive());
    EXPECT_EQ(ReadAll(room), room_);
    EXPECT_EQ(ReadAll(ini), TextBytes("x=1\n"));
    EXPECT_EQ(ReadAll(last), TextBytes("last"));
}

TEST_P(ArchiveForms, ReadsAndSeeksWithinTheMember)
{
    Archive archive(path_);
    ArchiveMember member = archive.Open("room.kiv");
    ASSERT_NE(member, nullptr);
    std::uint8_t buffer[100];

    member->Seek(90, SeekDirection::Begin);
    // Only 30 of the 100 bytes asked for are left after position 90 of 120. The read stops at the
    // member's end and does not run on into the data stored behind it.
    ASSERT_EQ(member->Read(buffer, 100), 30u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 30),
              std::vector<std::uint8_t>(room_.begin() + 90, room_.end()));
    EXPECT_EQ(member->Tell(), 120);
    EXPECT_EQ(member->Read(buffer, 100), 0u);

    member->Seek(5, SeekDirection::Begin);
    // Seeks from the current position add up without a read between them: 5 and then 10 more make
    // 15.
    member->Seek(10, SeekDirection::Current);
    EXPECT_EQ(member->Tell(), 15);
    ASSERT_EQ(member->Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], room_[15]);

    member->Seek(0, SeekDirection::End);
    EXPECT_EQ(member->Tell(), 120);
    // End counts backwards in a member.
    member->Seek(20, SeekDirection::End);
    EXPECT_EQ(member->Tell(), 100);
    ASSERT_EQ(member->Read(buffer, 100), 20u);
    EXPECT_EQ(buffer[19], room_[119]);
}

TEST_P(ArchiveForms, ReadsOutsideTheMemberDeliverNothing)
{
    Archive archive(path_);
    ArchiveMember member = archive.Open("data.ini");
    std::uint8_t buffer[16];
    // The member holds four bytes, so position 4 is the first one outside it.
    for (const std::int32_t position : {-1, -1000, 4, 5, 1 << 30}) {
        // Seeking does not check or clamp the position, and Tell() repeats it as given. The range
        // is checked by the read, which then delivers nothing.
        member->Seek(position, SeekDirection::Begin);
        EXPECT_EQ(member->Tell(), position);
        EXPECT_EQ(member->Read(buffer, sizeof buffer), 0u) << position;
    }
    // Since End counts backwards, -3 lands three bytes past the end, at 7 of 4.
    member->Seek(-3, SeekDirection::End);
    EXPECT_EQ(member->Read(buffer, sizeof buffer), 0u);
}

TEST_P(ArchiveForms, KeepsTheVersionEntryOutOfLookups)
{
    Archive archive(path_);
    const auto& entries = archive.Entries();
    // The new form lists its version entry along with the three members, so code walking Entries()
    // has to skip it.
    ASSERT_EQ(entries.size(), GetParam() ? 4u : 3u);
    EXPECT_EQ(archive.Version(), GetParam() ? 100 : 0);
    EXPECT_EQ(entries[0].versionEntry, GetParam());
    // Names are stored in upper case, whatever the case in the file.
    EXPECT_EQ(entries.back().name, "THREE.LEV");
    EXPECT_EQ(archive.FindByExtension("LEV"), std::optional<std::string>("THREE.LEV"));
    // Unlike a lookup by name, the extension is compared as it stands with the upper-case names,
    // so the caller must pass it in capitals.
    EXPECT_EQ(archive.FindByExtension("lev"), std::nullopt);
    EXPECT_EQ(archive.FindByExtension(""), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Archive, ArchiveForms, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "New" : "Old"; });

// ---- directory forms ----

TEST(ArchiveDirectory, ReadsAnOldFormArchiveShorterThanOneNewEntry)
{
    // count, one 72-byte entry, two bytes of data: 78 bytes in all.
    Bytes bytes;
    // One entry: the name, then offset 76, which is 4 for the count plus 72 for the entry, then
    // size 2.
    PutName(bytes.I(1), "a.txt").I(76).I(2).Raw("hi");
    TempDir dir;
    // A count and one new-form entry would take 80 bytes, two more than the file has. Telling the
    // forms apart must not depend on a whole new-form entry being there.
    Archive archive(dir.Write("short.rx", bytes.vector()));
    InputFileStream stream("A.TXT", &archive);
    EXPECT_EQ(ReadAll(stream), TextBytes("hi"));
}

TEST(ArchiveDirectory, TakesTheVersionFromEntryZero)
{
    // Version 2 * 100 + 5; offsets and lengths of entry 0 are not checked.
    const auto packed = Deflated(TextBytes("abc"));
    Bytes bytes;
    // In entry 0 the size and compressed size fields carry the version, 2 and 5 giving 205. The
    // marker only has to begin the name, and the offset of -7 would be refused in an ordinary
    // member.
    PutName(bytes.I(2), "*~*v2").I(-7).I(2).I(5);
    // The data starts behind the count and both entries, at 4 + 2 * 76 = 156.
    PutName(bytes, "m").I(4 + 2 * 76).I(3).I(static_cast<std::int32_t>(packed.size())).Raw(packed);
    TempDir dir;
    Archive archive(dir.Write("v.rx", bytes.vector()));
    EXPECT_EQ(archive.Version(), 205);
    InputFileStream stream("M", &archive);
    EXPECT_EQ(ReadAll(stream), TextBytes("abc"));
}

TEST(ArchiveDirectory, AnEmptyDirectoryHoldsNothing)
{
    TempDir dir;
    // Just the four bytes of a zero count. That is a valid archive, while a file with no bytes at
    // all is refused.
    Archive archive(dir.Write("empty.rx", Bytes().I(0).vector()));
    EXPECT_FALSE(archive.Find("x"));
    EXPECT_EQ(archive.Open("x"), nullptr);
}

TEST(ArchiveDirectory, OpensThroughTheResolverInAnyCase)
{
    TempDir dir;
    dir.Write("Sub/Test.rx", BuildArchive({{"a", TextBytes("1")}}, false));
    // Neither the backslashes nor the case match the file on disk, so the path must go through the
    // resolver before the file is opened.
    Archive archive(dir.Path().string() + "\\SUB\\test.RX");
    EXPECT_TRUE(archive.Find("A"));
}

// ---- refused archives ----

struct BadArchive {
    // Also becomes the test's name, so it must be unique and hold nothing but letters, digits,
    // spaces and hyphens.
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* phrase;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const BadArchive& c, std::ostream* out)
{
    *out << c.what;
}

// Overwrites four bytes with the value, lowest byte first, in a copy of the archive; 1000 is
// stored as E8 03 00 00. The caller must leave room for all four bytes after the given place.
std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> bytes, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    return bytes;
}

std::vector<BadArchive> BadArchives()
{
    // An entry has 64 bytes of name, then the offset at 64 and the size at 68. Entry 1 starts at
    // 76, so its size lies at 4 + 72 + 68. B's four bytes end the file, which makes a size of 5
    // one byte too many.
    const auto oldForm = BuildArchive({{"a", TextBytes("abc")}, {"b", TextBytes("defg")}}, false);
    // The version entry counts too, so this archive of one member has a count of 2 and its member
    // is entry 1. The compressed size follows at offset 72 of an entry.
    const auto newForm = BuildArchive({{"a", TextBytes("abc")}}, true);
    // Entry i of the old form starts at 4 + 72 i; of the new form at 4 + 76 i.
    std::vector<std::uint8_t> unterminated = oldForm;
    // Fills the whole name field of entry 1, leaving no zero byte to end it.
    std::fill(unterminated.begin() + 4 + 72, unterminated.begin() + 4 + 72 + 64, 'N');
    const auto nameless = BuildArchive({{"a", TextBytes("abc")}, {"", TextBytes("defg")}}, false);
    return {
        {"empty file", {}, "unexpected end of data"},
        {"negative count", Edited(oldForm, 0, -1), "bad archive entry count -1"},
        {"count past the file", Edited(oldForm, 0, 1000), "bad archive entry count 1000"},
        {"directory cut short", std::vector<std::uint8_t>(oldForm.begin(), oldForm.begin() + 4 + 72 + 30),
         "bad archive entry count 2"},
        {"new-form directory cut short", std::vector<std::uint8_t>(newForm.begin(), newForm.begin() + 4 + 76 + 50),
         "bad archive entry count 2"},
        {"unterminated name", unterminated, "archive entry 1 has an unterminated name"},
        {"offset past the file", Edited(oldForm, 4 + 72 + 64, 10000), "member B lies outside the file"},
        {"negative offset", Edited(oldForm, 4 + 64, -4), "member A lies outside the file"},
        {"size past the file", Edited(oldForm, 4 + 72 + 68, 5), "member B lies outside the file"},
        {"negative size", Edited(oldForm, 4 + 68, -1), "member A lies outside the file"},
        {"compressed size past the file", Edited(newForm, 4 + 76 + 72, 500), "member A lies outside the file"},
        {"size no deflate stream reaches", Edited(newForm, 4 + 76 + 68, 1 << 30), "member A lies outside the file"},
        // Zero bytes where a name belongs, as in a file that is no archive at all.
        {"nameless entry past the file", Edited(nameless, 4 + 72 + 68, 500),
         "archive entry 1 (no name) lies outside the file"},
    };
}

class ArchiveRefused : public ::testing::TestWithParam<BadArchive> { };

TEST_P(ArchiveRefused, WithAnErrorNamingTheFile)
{
    TempDir dir;
    const std::string path = dir.Write("bad.rx", GetParam().bytes);
    // The constructor itself must throw: a damaged directory is refused before a member is ever
    // asked for.
    const std::string text = ErrorOf([&] { Archive archive(path); });
    // The message has to carry the path, so that a user can tell which of several archives is
    // damaged.
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().phrase), std::string::npos) << text;
}

// GoogleTest allows only letters, digits and underscores in these names, so the spaces and hyphens
// of the descriptions are replaced.
INSTANTIATE_TEST_SUITE_P(Archive, ArchiveRefused, ::testing::ValuesIn(BadArchives()), [](const auto& info) {
    std::string name = info.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(ArchiveRefusedFile, MissingFileKeepsItsOwnText)
{
    TempDir dir;
    // Compared in full, because this error does not contain the path, unlike those for damaged
    // archives.
    EXPECT_EQ(ErrorOf([&] { Archive archive((dir.Path() / "none.rx").string()); }), "Couldn't open Archive file.");
}

// ---- compressed members that do not inflate to their size ----

struct BadMember {
    const char* what;
    std::vector<std::uint8_t> stored;
    // The inflated size the directory claims, which must be matched exactly: more output is
    // refused just as less is.
    std::int32_t size;
};

void PrintTo(const BadMember& c, std::ostream* out)
{
    *out << c.what;
}

class CompressedMemberRefused : public ::testing::TestWithParam<BadMember> { };

// Puts a bad member and a good one into one archive to show that the bad one fails alone and costs
// no slot.
TEST_P(CompressedMemberRefused, AtOpenAndFreesItsSlot)
{
    const BadMember& c = GetParam();
    const auto good = Deflated(TextBytes("good"));
    const auto storedSize = static_cast<std::int32_t>(c.stored.size());
    Bytes bytes;
    PutName(bytes.I(3), "*~*").I(0).I(1).I(0);
    // The data begins behind three entries, at 4 + 3 * 76 = 232, and the good member follows the
    // bad one directly.
    PutName(bytes, "bad.bin").I(4 + 3 * 76).I(c.size).I(storedSize);
    PutName(bytes, "good.bin").I(4 + 3 * 76 + storedSize).I(4).I(static_cast<std::int32_t>(good.size()));
    bytes.Raw(c.stored).Raw(good);
    TempDir dir;
    // Opening the archive succeeds, since offsets and stored sizes fit the file; the damage shows
    // only when the member is inflated.
    Archive archive(dir.Write("c.rx", bytes.vector()));

    // Five attempts against four slots: if a failed open kept its slot, the last attempt would
    // report used-up handles instead.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(ErrorOf([&] { archive.Open("bad.bin"); }),
                  archive.FilePath() + ": member BAD.BIN does not inflate to its size.");
    std::vector<ArchiveMember> open;
    // Taking every slot at once proves that none was lost to the failures above.
    for (int i = 0; i < Archive::HandleCount; ++i)
        open.push_back(archive.Open("good.bin"));
    char text[8] = {};
    ASSERT_EQ(open.back()->Read(text, sizeof text), 4u);
    EXPECT_STREQ(text, "good");
}

std::vector<BadMember> BadMembers()
{
    auto garbage = Deflated(Pattern(300));
    // Flips bits in the middle of the stream, leaving its length as it was.
    garbage[garbage.size() / 2] ^= 0x55;
    // One good stream of 100 bytes serves three rows: claimed as 101, claimed as 99, and with its
    // last six bytes cut off.
    const auto hundred = Deflated(Pattern(100));
    return {
        {"corrupt stream", garbage, 300},
        {"inflates to less", hundred, 101},
        {"inflates to more", hundred, 99},
        {"cut short", std::vector<std::uint8_t>(hundred.begin(), hundred.end() - 6), 100},
        {"not deflate at all", Pattern(40), 40},
    };
}

INSTANTIATE_TEST_SUITE_P(Archive, CompressedMemberRefused, ::testing::ValuesIn(BadMembers()), [](const auto& info) {
    std::string name = info.param.what;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// ---- handles ----

TEST(ArchiveHandles, FourMembersAtOnceAndNoMore)
{
    TempDir dir;
    Archive archive(dir.Write("h.rx", BuildArchive({{"a", TextBytes("AAAA")}, {"b", TextBytes("BB")}}, true)));
    std::vector<std::unique_ptr<InputFileStream>> streams;
    // Odd streams hold "a" and even ones "b", so the same member is open twice and slots are
    // counted per open, not per name.
    for (int i = 0; i < 4; ++i)
        streams.push_back(std::make_unique<InputFileStream>(i % 2 ? "a" : "b", &archive));
    // Running out of slots is an error, whereas a missing name just gives null.
    EXPECT_EQ(ErrorOf([&] { InputFileStream fifth("a", &archive); }), "Couldn't access Archive. Handles used up.");

    // Each keeps its own position.
    char c = 0;
    streams[1]->Seek(3);
    ASSERT_EQ(streams[1]->Read(&c, 1), 1u);
    EXPECT_EQ(c, 'A');
    ASSERT_EQ(streams[3]->Read(&c, 1), 1u);
    EXPECT_EQ(c, 'A');
    // Both reads returned 'A', so it is the position that proves the streams independent: this one
    // read its first byte, the other its fourth.
    EXPECT_EQ(streams[3]->Tell(), 1);

    // Destroying a stream frees its slot for the next open.
    streams[2].reset();
    InputFileStream again("b", &archive);
    EXPECT_EQ(ReadAll(again), TextBytes("BB"));
}

// ---- chains ----

class ArchiveChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        front_ =
            std::make_unique<Archive>(dir_.Write("level.3dh", BuildArchive({{"a.txt", TextBytes("front a")}}, true)));
        back_ = std::make_unique<Archive>(dir_.Write(
            "KIV.rx",
            BuildArchive({{"a.txt", TextBytes("back a")}, {"b.txt", Pattern(50)}, {"c.bin", TextBytes("c")}}, false)));
        // Links the two by a plain pointer. The back archive stays owned by the fixture and must
        // be alive whenever a lookup goes through the front one.
        front_->SetNext(back_.get());
    }

    TempDir dir_;
    std::unique_ptr<Archive> front_;
    std::unique_ptr<Archive> back_;
};

TEST_F(ArchiveChain, LooksInTheFrontArchiveFirst)
{
    InputFileStream a("dir\\A.TXT", front_.get());
    EXPECT_EQ(ReadAll(a), TextBytes("front a"));
    // Only the back archive has this member; a name the front one lacks is passed along the chain.
    EXPECT_TRUE(front_->Find("c.bin"));
    EXPECT_FALSE(back_->Find("nothing"));
    EXPECT_EQ(front_->FindByExtension("TXT"), std::optional<std::string>("A.TXT"));
    // The search by extension follows the chain as well, front first, so "TXT" gave the front's
    // member and "BIN" comes from behind.
    EXPECT_EQ(front_->FindByExtension("BIN"), std::optional<std::string>("C.BIN"));
}

TEST_F(ArchiveChain, ReadsAMemberBehindByItsOwnArchivesRule)
{
    ArchiveMember b = front_->Open("B.txt");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(&b->Owner(), back_.get());
    std::uint8_t buffer[64];
    // Ten back from the end of 50 is position 40, the same backward rule as in the front archive
    // although this one is of the old form.
    b->Seek(10, SeekDirection::End);
    ASSERT_EQ(b->Read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(buffer[0], Pattern(50)[40]);
    // The slot taken is the back archive's: the front one still has all four.
    std::vector<ArchiveMember> fronts;
    // The member from behind is still open here, so these opens would fail if it had taken a front
    // slot.
    for (int i = 0; i < Archive::HandleCount; ++i)
        fronts.push_back(front_->Open("a.txt"));
}

// The index finds each of many members by its name in any case, and of a repeated name the first
// in directory order, as a walk of the directory would.
TEST(ArchiveIndex, FindsEveryMemberOfManyAndTheFirstOfARepeatedName)
{
    TempDir dir;
    std::vector<TestMember> members;
    for (int i = 0; i < 3000; ++i)
        members.push_back({FormatText("M%d.txt", i), TextBytes(std::to_string(i))});
    // The same name as M7.txt once case is ignored, placed last. An index that let later entries
    // overwrite earlier ones would return "again" for it.
    members.push_back({"m7.TXT", TextBytes("again")});
    Archive archive(dir.Write("many.rx", BuildArchive(members, false)));
    for (int i = 0; i < 3000; ++i) {
        // Odd numbers are asked for with a folder and a small letter, even ones without, so the
        // index has to reduce the name just as a plain lookup does.
        const std::string name = (i % 2 ? "dir\\m" : "M") + std::to_string(i) + ".TXT";
        InputFileStream stream(name, &archive);
        ASSERT_TRUE(stream.InArchive()) << name;
        ASSERT_EQ(ReadAll(stream), TextBytes(std::to_string(i))) << name;
    }
    EXPECT_FALSE(archive.Find("M3000.TXT"));
    EXPECT_FALSE(archive.Find(""));
}

// ---- loose files hide members ----

TEST(ArchiveHiding, TheListNamesEveryFileBelowByItsUpperCaseName)
{
    TempDir dir;
    dir.Write("run/deep/er/b.TXT", "on disk");
    dir.Write("run/other.txt", "x");
    // Goes down through all folders but keeps only the files' bare names, so b.TXT is found
    // without its path and the folder "deep" is not counted.
    const DirectoryFileList files((dir.Path() / "run").string());
    EXPECT_TRUE(files.Contains("B.TXT"));
    EXPECT_TRUE(files.Contains("OTHER.TXT"));
    EXPECT_FALSE(files.Contains("DEEP"));
    EXPECT_EQ(files.Count(), 2u);
}

// A loose file hides the member only where the open of the name asked for finds it: the name's
// own folders, in any case, at the working directory.
struct HidingCase {
    // Used unchanged as the test's name, so it may hold no spaces.
    const char* what;
    // Loose files under the working directory; a name ending in '/' is a folder.
    std::vector<std::string> loose;
    // The name the game opens.
    std::string name;
    // True when the archive's copy is to be read, false when the loose file is.
    bool member;
};

void PrintTo(const HidingCase& c, std::ostream* out)
{
    *out << c.what;
}

class ArchiveHidingRule : public ::testing::TestWithParam<HidingCase> { };

TEST_P(ArchiveHidingRule, TheOpenReadsTheLooseFileOnlyWhereItFindsIt)
{
    const HidingCase& c = GetParam();
    // Loose files are searched from the working directory, so each case gets one of its own
    // holding nothing but its files.
    WorkingDirectory cwd;
    for (const std::string& file : c.loose) {
        if (file.back() == '/')
            std::filesystem::create_directories(cwd.Dir().Path() / file);
        else
            cwd.Dir().Write(file, "loose");
    }
    Archive archive(cwd.Dir().Write(
        "KIV.rx", BuildArchive({{"MENUBACK.TGA", TextBytes("member")}, {"Hall.kiv", TextBytes("member")}}, true)));
    archive.HideFilesOnDisk();
    // This asks about the disk alone, without the archive. The lookups and the stream below must
    // come to the same answer, or a member would be reported and then not opened.
    EXPECT_EQ(LooseFileHidesMember(c.name), !c.member);
    EXPECT_EQ(archive.Find(c.name), c.member);
    EXPECT_EQ(archive.Holds(c.name), c.member);
    InputFileStream stream(c.name, &archive);
    EXPECT_EQ(stream.InArchive(), c.member);
    // The contents settle which copy was really opened, as the two texts differ.
    EXPECT_EQ(ReadAll(stream), TextBytes(c.member ? "member" : "loose"));
}

// The folder in the name decides: "TGA\MENUBACK.TGA" is hidden by tga/menuback.tga but not by
// MENUBACK.TGA at the top, and a bare name only by a file at the top.
INSTANTIATE_TEST_SUITE_P(
    Archive, ArchiveHidingRule,
    ::testing::Values(
        HidingCase{"NoLooseFile", {}, "TGA\\MENUBACK.TGA", true},
        HidingCase{"LooseAtTheTopForANameWithAFolder", {"MENUBACK.TGA"}, "TGA\\MENUBACK.TGA", true},
        HidingCase{"LooseInTheNamesFolder", {"TGA/MENUBACK.TGA"}, "TGA\\MENUBACK.TGA", false},
        HidingCase{"LooseInTheNamesFolderInAnotherCase", {"tga/menuback.tga"}, "TGA\\MenuBack.tga", false},
        HidingCase{"LooseInTheFolderForABareName", {"tga/MENUBACK.TGA"}, "MENUBACK.TGA", true},
        HidingCase{"LooseAtTheTopForABareName", {"hall.KIV"}, "Hall.kiv", false},
        HidingCase{"LooseInAnotherFolderForABareName", {"rooms/Hall.kiv"}, "Hall.kiv", true},
        HidingCase{"LooseInAnExtractedCopyForANameWithAFolder", {"ex/MENUBACK.TGA"}, "tga\\MENUBACK.TGA", true},
        HidingCase{"AFolderOfTheNameHidesNothing", {"Hall.kiv/"}, "Hall.kiv", true},
        HidingCase{"BothLooseTheNamesOwnWins", {"MENUBACK.TGA", "tga/MENUBACK.TGA"}, "tga\\MENUBACK.TGA", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ArchiveHiding, OnlyAnArchiveToldToHideGivesWayAndItsExtensionSearchPassesTheHidden)
{
    WorkingDirectory cwd;
    cwd.Dir().Write("Hall.kiv", "loose");
    Archive archive(cwd.Dir().Write(
        "KIV.rx", BuildArchive({{"Hall.kiv", TextBytes("member")}, {"Office.kiv", TextBytes("member")}}, false)));
    // Hiding is off at first, so the member is read although a loose Hall.kiv exists.
    EXPECT_FALSE(archive.LooseFilesHide());
    EXPECT_TRUE(InputFileStream("Hall.kiv", &archive).InArchive());
    EXPECT_EQ(archive.FindByExtension("KIV"), std::optional<std::string>("HALL.KIV"));

    archive.HideFilesOnDisk();
    EXPECT_FALSE(InputFileStream("Hall.kiv", &archive).InArchive());
    // HALL.KIV still comes first in the directory but is hidden now, so the search goes on to the
    // next match instead of giving up.
    EXPECT_EQ(archive.FindByExtension("KIV"), std::optional<std::string>("OFFICE.KIV"));
}

TEST(ArchiveHiding, AnUnhiddenMemberWinsOverTheDisk)
{
    TempDir dir;
    dir.Write("b.txt", "on disk");
    Archive archive(dir.Write("KIV.rx", BuildArchive({{"b.txt", TextBytes("in archive")}}, false)));
    // The full path names an existing file, yet the archive is asked first, by the part after the
    // last backslash.
    InputFileStream stream(dir.Path().string() + "\\b.txt", &archive);
    EXPECT_TRUE(stream.InArchive());
    EXPECT_EQ(ReadAll(stream), TextBytes("in archive"));
}

} // namespace
