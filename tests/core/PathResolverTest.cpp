#include "core/PathResolver.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class PathResolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.Write("Data/Sub/File.TXT", "file");
        dir_.Write("Data/Sub/x.ini", "lower");
        dir_.Write("Data/Sub/X.INI", "upper");
        root_ = dir_.Path().string();
    }

    // The data name below the temporary folder, written the game's way.
    std::string Data(const std::string& relative) const { return root_ + "\\" + relative; }
    std::string Os(const std::string& relative) const { return (dir_.Path() / relative).string(); }

    TempDir dir_;
    std::string root_;
};

TEST_F(PathResolver, MapsBackslashesAndFindsEachComponentInAnyCase)
{
    struct Case {
        const char* query;
        const char* found;
    };
    for (const Case& c :
         {Case{"data\\sub\\file.txt", "Data/Sub/File.TXT"}, Case{"DATA\\SUB\\FILE.TXT", "Data/Sub/File.TXT"},
          Case{"Data\\Sub\\File.TXT", "Data/Sub/File.TXT"}, Case{"data/SUB\\file.Txt", "Data/Sub/File.TXT"},
          Case{"data\\.\\sub\\..\\sub\\file.txt", "Data/./Sub/../Sub/File.TXT"},
          // An exact spelling wins over other cases; else the first in byte order.
          Case{"data\\sub\\x.ini", "Data/Sub/x.ini"}, Case{"data\\sub\\X.INI", "Data/Sub/X.INI"},
          Case{"data\\sub\\X.ini", "Data/Sub/X.INI"},
          // Nothing matches: the rest is kept as written.
          Case{"data\\sub\\none.txt", "Data/Sub/none.txt"}, Case{"data\\None\\File.txt", "Data/None/File.txt"}}) {
        EXPECT_EQ(ResolveForRead(Data(c.query)), Os(c.found)) << c.query;
    }
}

TEST_F(PathResolver, WritesToAFileThatExistsUnderAnotherCase)
{
    EXPECT_EQ(ResolveForWrite(Data("DATA\\SUB\\file.txt")), Os("Data/Sub/File.TXT"));
    EXPECT_EQ(ResolveForWrite(Data("data\\sub\\New.sav")), Os("Data/Sub/New.sav"));
}

TEST_F(PathResolver, SeesFilesMadeAfterItsListingWasCached)
{
    EXPECT_EQ(ResolveForRead(Data("data\\late.txt")), Os("Data/late.txt"));
    dir_.Write("Data/LATE.txt", "late");
    EXPECT_EQ(ResolveForRead(Data("data\\late.txt")), Os("Data/LATE.txt"));

    // A cached name that has gone is looked up again.
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\file.txt")), Os("Data/Sub/File.TXT"));
    fs::rename(Os("Data/Sub/File.TXT"), Os("Data/Sub/FILE.txt"));
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\file.txt")), Os("Data/Sub/FILE.txt"));

    // The program's own new files.
    const std::string created = ResolveForWrite(Data("data\\sub\\Shot.tga"));
    dir_.Write("Data/Sub/Shot.tga", "");
    NotifyFileCreated(created);
    EXPECT_EQ(ResolveForRead(Data("DATA\\SUB\\SHOT.TGA")), Os("Data/Sub/Shot.tga"));
}

// The listing cache trusts a folder's time: it reads the folder again when that time moves, and
// not otherwise, except while the time is too young to vouch for the listing.
TEST_F(PathResolver, ReadsAFolderAgainOnlyWhenItsTimeMoves)
{
    const fs::path folder = Os("Data/Sub");
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(folder, longAgo);
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\cached.txt")), Os("Data/Sub/cached.txt"));

    // A file slipped in under the old time is not looked for: the listing is not read again.
    dir_.Write("Data/Sub/CACHED.txt", "");
    fs::last_write_time(folder, longAgo);
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\cached.txt")), Os("Data/Sub/cached.txt"));

    fs::last_write_time(folder, longAgo + std::chrono::seconds(1));
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\cached.txt")), Os("Data/Sub/CACHED.txt"));
}

TEST_F(PathResolver, SeesASecondChangeWithinOneStepOfTheFolderTime)
{
    // The listing is read in the same step as the folder's last change (here the folder's clock
    // runs ahead of ours), so a second change may keep the time unchanged.
    const fs::path folder = Os("Data/Sub");
    const auto young = fs::file_time_type::clock::now() + std::chrono::minutes(1);
    fs::last_write_time(folder, young);
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\second.txt")), Os("Data/Sub/second.txt"));
    dir_.Write("Data/Sub/SECOND.txt", "");
    fs::last_write_time(folder, young);
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\second.txt")), Os("Data/Sub/SECOND.txt"));
}

TEST_F(PathResolver, SeesAChangeHiddenBehindItsOwnOnceAStepHasPassed)
{
    const fs::path folder = Os("Data/Sub");
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string own = ResolveForWrite(Data("data\\sub\\Own.sav"));
    dir_.Write("Data/Sub/Own.sav", "");
    NotifyFileCreated(own);
    // Another program's file in the same step as ours leaves the folder's time as ours left it.
    const auto ours = fs::last_write_time(folder);
    dir_.Write("Data/Sub/Other.TXT", "");
    fs::last_write_time(folder, ours);
    EXPECT_EQ(ResolveForRead(Data("DATA\\SUB\\OWN.SAV")), Os("Data/Sub/Own.sav"));

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(ResolveForRead(Data("data\\sub\\other.txt")), Os("Data/Sub/Other.TXT"));
}

TEST_F(PathResolver, ResolvesRelativeNamesFromTheWorkingDirectory)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.Path());
    const std::string resolved = ResolveForRead("data\\SUB\\file.txt");
    fs::current_path(previous);
    EXPECT_EQ(resolved, "Data/Sub/File.TXT");
}

} // namespace
