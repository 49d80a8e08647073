/*
 * Checks how an input stream finds its data on disk or in an archive, and how it reads, seeks and
 * fails. Each test builds its files in a temporary folder, and open failures are compared as
 * message texts caught while a stream is constructed. The parameterised fixture stores the same 40
 * bytes as a loose file, a plain member and a compressed member, so one test body can hold all
 * three sources to the same lengths and to their own seek rules.
 */
#include "core/InputFileStream.h"
#include "core/Archive.h"
#include "core/BinaryStream.h"
#include "core/KivError.h"
#include "tests/support/KivErrorText.h"

#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string OpenError(const std::string& path, Archive* archive = nullptr)
{
    // The stream lives only inside the lambda, so the text comes from construction; an open that
    // succeeds gives NothingThrown instead.
    return KivErrorText([&] { InputFileStream stream(path, archive); });
}

TEST(InputFileStream, ReadsADiskFileFoundInAnyCase)
{
    TempDir dir;
    dir.Write("Levels/First.LEV", "[Level]\n");
    // Separators and letter case both differ from what was written, so the open has to map them,
    // while Name() must still return the string exactly as passed.
    const std::string name = dir.Path().string() + "\\levels\\first.lev";
    InputFileStream stream(name);
    EXPECT_EQ(stream.Name(), name);
    EXPECT_FALSE(stream.InArchive());
    // Zero filling supplies the terminator that the string comparison needs after the 8 bytes
    // read.
    char text[16] = {};
    EXPECT_EQ(stream.Read(text, sizeof text), 8u);
    EXPECT_STREQ(text, "[Level]\n");
    EXPECT_EQ(stream.Read(text, sizeof text), 0u);
}

TEST(InputFileStream, AFileThatCannotBeOpenedNamesThePathAsGiven)
{
    TempDir dir;
    dir.Write("Sub/x", "");
    const std::string missing = dir.Path().string() + "\\nothing\\here.ini";
    EXPECT_EQ(OpenError(missing), "Can't open file for input: " + missing);
    // A folder opens on Linux, but is no file.
    const std::string folder = dir.Path().string() + "\\sub";
    EXPECT_EQ(OpenError(folder), "Can't open file for input: " + folder);
    // A name absent from the archive falls back to the disk, which throws.
    Archive archive(dir.Write("a.rx", BuildArchive({{"other", TextBytes("x")}}, true)));
    EXPECT_EQ(OpenError(missing, &archive), "Can't open file for input: " + missing);
}

// Opening a pipe would wait for a writer, and a device may never end: only regular files open.
TEST(InputFileStream, OpensOnlyRegularFilesAndLinksToThem)
{
    TempDir dir;
    const fs::path fifo = dir.Path() / "pipe.kiv";
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
    const fs::path toFifo = dir.Path() / "to_pipe.ini";
    const fs::path toDevice = dir.Path() / "to_device.ini";
    fs::create_symlink(fifo, toFifo);
    fs::create_symlink("/dev/zero", toDevice);
    for (const fs::path& path : {fifo, toFifo, toDevice})
        EXPECT_EQ(OpenError(path.string()), "Can't open file for input: " + path.string());

    const fs::path toFile = dir.Path() / "to_file.ini";
    fs::create_symlink(dir.Write("file.ini", "x"), toFile);
    EXPECT_EQ(OpenError(toFile.string()), NothingThrown);
}

TEST(InputFileStream, TypedReadsPastTheEndThrowNamingTheFile)
{
    TempDir dir;
    const std::string path = dir.Write("two.bin", std::vector<std::uint8_t>{1, 2});
    InputFileStream stream(path);
    BinaryReader reader(stream);
    // This takes one of the two bytes, so the four-byte read that follows finds one byte left and
    // must throw.
    EXPECT_EQ(reader.ReadUInt8(), 1);
    EXPECT_THAT(KivErrorText([&] { reader.ReadInt32(); }), ::testing::HasSubstr(path));
}

// Seek End: offset 0 gives the length everywhere; a disk file counts offsets forwards from the
// end (as the runtime stream did), a member backwards.
enum class Source { Disk, PlainMember, CompressedMember };

class StreamEnd : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        const auto bytes = Pattern(40);
        dir_.Write("loose.bin", bytes);
        const bool compressed = GetParam() == Source::CompressedMember;
        archive_ = std::make_unique<Archive>(dir_.Write("a.rx", BuildArchive({{"member.bin", bytes}}, compressed)));
        // The archive is passed in all three cases; the disk case relies on its full path matching
        // no member, which sends the lookup to the disk.
        const std::string name = GetParam() == Source::Disk ? (dir_.Path() / "loose.bin").string() : "member.bin";
        stream_ = std::make_unique<InputFileStream>(name, archive_.get());
    }

    // Members are destroyed in reverse order: the stream goes before the archive it points to, and
    // the archive before the folder holding its file.
    TempDir dir_;
    std::unique_ptr<Archive> archive_;
    std::unique_ptr<InputFileStream> stream_;
};

TEST_P(StreamEnd, GivesTheLengthAndFollowsEachSourcesRule)
{
    InputFileStream& s = *stream_;
    EXPECT_EQ(s.InArchive(), GetParam() != Source::Disk);
    s.Seek(0, SeekDirection::End);
    EXPECT_EQ(s.Tell(), 40);

    std::uint8_t byte = 0;
    // From a length of 40, the disk file lands on 40 + 3 = 43, where nothing can be read, and a
    // member on 40 - 3 = 37.
    s.Seek(3, SeekDirection::End);
    if (GetParam() == Source::Disk) {
        EXPECT_EQ(s.Tell(), 43);
        EXPECT_EQ(s.Read(&byte, 1), 0u);
    } else {
        EXPECT_EQ(s.Tell(), 37);
        ASSERT_EQ(s.Read(&byte, 1), 1u);
        EXPECT_EQ(byte, 37);
    }

    s.Seek(12);
    s.Seek(-2, SeekDirection::Current);
    ASSERT_EQ(s.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 10);
    // The last read left the position at 11, so this aims at -9. The read must deliver nothing,
    // and the absolute seek after it must work again.
    s.Seek(-20, SeekDirection::Current);
    EXPECT_EQ(s.Read(&byte, 1), 0u);
    s.Seek(39);
    ASSERT_EQ(s.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 39);
}

INSTANTIATE_TEST_SUITE_P(InputFileStream, StreamEnd,
                         ::testing::Values(Source::Disk, Source::PlainMember, Source::CompressedMember));

} // namespace
