// The application's level loader without a game thread, over files written in a temporary working
// folder: which names load (by their extension, exactly), from where, with which error text and
// load status, and a restart that reads only the placement and statistics files again.
#include "tests/support/ArchiveBytes.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TroopKinds.h"

#include "app/Application.h"
#include "core/Archive.h"
#include "core/TypeRegistry.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs an Application through SetLevelName, LoadLevel and PumpMessages and checks the error text,
// load status and level that come out. SetUp writes a common set of files before each test, and
// single tests then add, overwrite or delete files to reach their case. Room files are made by
// writing templates out through their own Write, so what is loaded has gone through the file
// format. LoadLevel alone does not finish the job: PumpMessages has to run before CurrentLevel is
// looked at.
std::vector<std::uint8_t> RoomBytes(const GameObject& object)
{
    std::ostringstream out;
    object.Write(out);
    return TextBytes(out.str());
}

// Each room names the other as its neighbour, so the link is described from both sides. The text
// must begin with the eight characters of "[Level]\n", because the count-down test skips exactly
// that many to put its own header in front.
constexpr const char* TwoRooms = "[Level]\nNumRooms=2\nStartRoom=1\n[Room1]\nTemplate=A.kiv\nRoom1=2\nPortal1=1\n"
                                 "[Room2]\nTemplate=B.kiv\nRoom1=1\nPortal1=1\n";

class LevelLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write("A.kiv", RoomBytes(*TemplateA()));
        Write(DefaultPlayerFile, TextBytes(DefaultPlayerKind));
        Write("B.kiv", RoomBytes(*TemplateB()));
        Write("Lamp.kiv", RoomBytes(LightList()));
        Write("level.lev", TextBytes(TwoRooms));
        // An empty placement file is valid and places nothing, but the file has to exist:
        // nolob.lev below differs only in lacking it.
        Write("level.LOB", TextBytes(""));
        Write("level.KAF", TextBytes("[Stats]\nActionCount=1\n"));
        Write("maps/deep.lev", TextBytes(TwoRooms));
        Write("maps/deep.LOB", TextBytes(""));
        Write("maps/deep.KAF", TextBytes(""));
        // nolob and nokaf each leave out one companion file and keep the other, so the error can
        // only be about the one left out.
        Write("nolob.lev", TextBytes(TwoRooms));
        Write("nolob.KAF", TextBytes(""));
        Write("nokaf.lev", TextBytes(TwoRooms));
        Write("nokaf.LOB", TextBytes(""));
        // An archive level: its description and a room inside, the other room on disk; the
        // placement file named after the member, the statistics after the archive.
        Write("pack.3dh",
              BuildArchive({{"INSIDE.LEV",
                             TextBytes("[Level]\nNumRooms=2\nStartRoom=1\n[Room1]\nTemplate=Packed.kiv\n"
                                       "[Room2]\nTemplate=A.kiv\n")},
                            {"PACKED.KIV", RoomBytes(*TemplateC())}},
                           true));
        Write("INSIDE.LOB", TextBytes(""));
        Write("pack.KAF", TextBytes("[Stats]\nActionCount=2\n"));
        // The archive itself opens, but it has no LEV member, which gives a different error from
        // an archive that is not there.
        Write("nolev.3dh", BuildArchive({{"ROOM.KIV", RoomBytes(*TemplateC())}}, false));
    }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) { cwd_.Dir().Write(name, bytes); }

    std::unique_ptr<Application> Make()
    {
        // Several tests make one application after another in a loop; clearing the text gives each
        // an empty log. The stream is a fixture member, so it outlives the applications held in
        // the test bodies.
        log_.str("");
        return std::make_unique<Application>("", log_);
    }

    WorkingDirectory cwd_;
    std::ostringstream log_;
};

// One name to load and what must come of it. The room and action counts are compared only when
// error is empty, so failing cases just carry zeros.
struct LoaderCase {
    const char* name;
    std::string error; // empty: the load succeeds
    std::int32_t rooms; // of the level loaded
    // -1 means the level has no objectives at all, as with a bare room file; 0 means it has them
    // but its statistics file sets no ActionCount, as with maps/deep.KAF.
    std::int32_t actions;
};

TEST_F(LevelLoaderTest, NamesLoadByTheirExtensionOrFailWithTheirText)
{
    // An extension passes in all lower or all upper case, but not mixed: "level.LEV" loads and
    // "level.Lev" does not. The backslash in "maps\\deep.lev" must reach the file written as
    // "maps/deep.lev".
    const LoaderCase cases[] = {
        {"level.lev", "", 2, 1},
        {"level.LEV", "", 2, 1},
        {"level.Lev", "Unknown file extension.", 0, 0},
        {"level", "Unknown file extension.", 0, 0},
        {"A.kiv", "", 1, -1},
        {"A.KIV", "", 1, -1},
        {"Lamp.kiv", "Lamp.kiv: Not a room file.", 0, 0},
        {"Nosuch.kiv", "Can't open file for input: Nosuch.kiv", 0, 0},
        {"nosuch.lev", "Can't open file for input: nosuch.lev", 0, 0},
        {"maps\\deep.lev", "", 2, 0},
        {"nolob.lev", "Can't open file for input: nolob.LOB", 0, 0},
        {"nokaf.lev", "Can't open file for input: nokaf.KAF", 0, 0},
        {"pack.3dh", "", 2, 2},
        {"nolev.3dh", "nolev.3dh: Couldn't find LEV file in 3dh.", 0, 0},
        {"nosuch.3dh", "Couldn't open Archive file.", 0, 0},
    };
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh application for each case keeps the status, error text and quit flag of a failed
        // load out of the next one.
        const std::unique_ptr<Application> app = Make();
        app->SetLevelName(c.name);
        const std::string error = KivErrorText([&] { app->LoadLevel(); });
        // The finished level waits for the game thread, which these tests stand in for.
        app->PumpMessages();
        if (c.error.empty()) {
            EXPECT_EQ(error, NothingThrown);
            EXPECT_EQ(app->LevelLoadStatus(), Application::StatusLoaded);
            ASSERT_NE(app->CurrentLevel(), nullptr);
            EXPECT_EQ(app->CurrentLevel()->NumRooms(), c.rooms);
            LevelObjectives* objectives = app->CurrentLevel()->Objectives();
            EXPECT_EQ(objectives ? objectives->ActionCount() : -1, c.actions);
            EXPECT_EQ(app->GetQuitFlag(), Application::Running);
        } else {
            // A failure shows twice, thrown to the caller and kept in ErrorText, and both must
            // carry the same words.
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(app->ErrorText(), c.error);
            EXPECT_EQ(app->LevelLoadStatus(), Application::StatusNoLevel);
            EXPECT_EQ(app->CurrentLevel(), nullptr);
            EXPECT_EQ(app->GetQuitFlag(), Application::StoppedByError);
        }
    }
}

// The HUD's clock: the time left of a level whose description sets a count-down, nothing for one
// that sets none (it runs on the default) or a room file, nothing without a level.
TEST_F(LevelLoaderTest, OnlyALevelThatSetsACountDownHasTimeLeftToShow)
{
    // TwoRooms + 8 starts at "NumRooms=2", so CountDown joins the other keys in a single [Level]
    // section instead of standing before a second header.
    Write("timed.lev", TextBytes(std::string("[Level]\nCountDown=125\n") + (TwoRooms + 8)));
    Write("timed.LOB", TextBytes(""));
    Write("timed.KAF", TextBytes(""));
    struct Case {
        const char* name;
        std::optional<std::int32_t> seconds;
    };
    const Case cases[] = {{"timed.lev", 125}, {"level.lev", std::nullopt}, {"A.kiv", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Application> app = Make();
        EXPECT_EQ(app->CountDownSeconds(), std::nullopt);
        app->SetLevelName(c.name);
        app->LoadLevel();
        app->PumpMessages();
        ASSERT_NE(app->CurrentLevel(), nullptr);
        EXPECT_EQ(app->CountDownSeconds(), c.seconds);
    }
}

TEST_F(LevelLoaderTest, ARoomFileIsReadWithItsTriangleTreesBuilt)
{
    Write("Big.kiv", RoomBytes(*TemplateWithTreeMesh()));
    const std::unique_ptr<Application> app = Make();
    app->SetLevelName("Big.kiv");
    app->LoadLevel();
    app->PumpMessages();
    ASSERT_NE(app->CurrentLevel(), nullptr);
    // One flag is true and the other false, so the test fails if no tree is built and also if
    // every mesh gets one.
    EXPECT_EQ(MeshTrees(app->CurrentLevel()->GetRoom(1)->GetTemplate()), (std::vector<bool>{true, false}));
}

TEST_F(LevelLoaderTest, AnArchiveLevelLooksInItsArchiveFirstWhileItIsLoaded)
{
    const std::unique_ptr<Application> app = Make();
    // Before a load the search begins at the main archive; ClearWorld must bring it back there, as
    // checked at the end.
    EXPECT_EQ(app->Archives(), app->MainArchive());
    app->SetLevelName("pack.3dh");
    app->LoadLevel();
    app->PumpMessages();
    ASSERT_NE(app->Archives(), nullptr);
    EXPECT_TRUE(app->Archives()->Find("PACKED.KIV"));
    EXPECT_EQ(app->CurrentLevel()->fileName, "INSIDE.LEV");
    // The template keeps the spelling of the level description, "Packed.kiv", although the member
    // it was found under is "PACKED.KIV".
    EXPECT_EQ(app->CurrentLevel()->GetRoom(1)->GetTemplate().fileName, "Packed.kiv");
    app->ClearWorld();
    EXPECT_EQ(app->Archives(), app->MainArchive());
    EXPECT_EQ(app->CurrentLevel(), nullptr);
    EXPECT_EQ(app->LevelLoadStatus(), Application::StatusNoLevel);
}

TEST_F(LevelLoaderTest, ARestartReadsOnlyThePlacementAndStatisticsFilesAgain)
{
    const std::unique_ptr<Application> app = Make();
    app->SetLevelName("level.lev");
    app->LoadLevel();
    app->PumpMessages();
    // The pointer is kept to show that the restart reuses the same Level object instead of
    // building another.
    Level* level = app->CurrentLevel();
    ASSERT_NE(level, nullptr);
    // Puts the level into a state that differs from its start, so that the checks after the
    // restart prove something was reset.
    level->won = true;
    level->CountDown(5);
    // With the description and both room files gone, a restart that opened one of them again would
    // fail.
    for (const char* name : {"A.kiv", "B.kiv", "level.lev"})
        fs::remove(cwd_.Dir().Path() / name);
    // The count was 1 at the first load, so finding 3 afterwards proves this file was read again.
    Write("level.KAF", TextBytes("[Stats]\nActionCount=3\n"));

    app->StartLevel();
    app->PumpMessages();
    EXPECT_EQ(app->CurrentLevel(), level);
    EXPECT_FALSE(level->won);
    EXPECT_EQ(level->CountDownLeft(), level->InitialCountDown());
    EXPECT_EQ(level->Objectives()->ActionCount(), 3);
    EXPECT_EQ(app->LevelLoadStatus(), Application::StatusLoaded);

    // An empty placement file leaves no trace to check, so its reading is proved by removing it:
    // the restart must then fail on it.
    fs::remove(cwd_.Dir().Path() / "level.LOB");
    EXPECT_EQ(KivErrorText([&] { app->StartLevel(); }), "Can't open file for input: level.LOB");
}

TEST_F(LevelLoaderTest, ThePlacementFileIsReadAsTheLevelLoadsAndAgainAtARestart)
{
    Write("crate.kof", TextBytes("[Info]\nType=DESTROYABLE\n"));
    Write("tree.kof", TextBytes("[Info]\nType=TREE\n"));
    // The 5000 entries are only announced, none is written, so the count itself is refused. The
    // missing object file is reported in upper case although the placement file spells it in lower
    // case.
    const struct {
        const char* name;
        std::string placements;
        std::string error; // empty: the load succeeds
        // Objects expected beyond the player's troop: the crate case ends with 1 + 1 = 2 in the
        // registry, the unknown kind with 1. A failed load must leave none, not even the troop.
        std::size_t placed = 0;
    } cases[] = {
        {"empty", "", ""},
        {"a destroyable", "[Room1]\nObjCount=1\nType1=crate.kof\nPos1=1 2 0 0\n", "", 1},
        {"a kind the game does not know", "[Room1]\nObjCount=1\nType1=tree.kof\nPos1=1 2 0 0\n", ""},
        {"too many entries", "[Room2]\nObjCount=5000\n", "level.LOB: ObjCount 5000 of Room2 is more than 4096."},
        {"a missing object file", "[Room1]\nObjCount=1\nType1=nosuch.kof\nPos1=1 2 0 0\n",
         "Can't open file for input: NOSUCH.KOF"},
        // Nothing is placed, so nothing is read.
        {"a missing file nowhere", "[Room1]\nObjCount=1\nType1=nosuch.kof\nAnchor1=9\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("level.LOB", TextBytes(c.placements));
        const std::unique_ptr<Application> app = Make();
        app->SetLevelName("level.lev");
        EXPECT_EQ(KivErrorText([&] { app->LoadLevel(); }), c.error.empty() ? NothingThrown : c.error);
        app->PumpMessages();
        EXPECT_EQ(app->LevelLoadStatus(), c.error.empty() ? Application::StatusLoaded : Application::StatusNoLevel);
        // The player's troop and what was placed, when the level loaded.
        EXPECT_EQ(app->Registry().ObjectCount(), c.error.empty() ? 1u + c.placed : 0u);
        // After a failed load there is no level to restart.
        if (!c.error.empty())
            continue;
        // 4097 is one above the limit, which shows that a restart checks the count just as the
        // first load does.
        Write("level.LOB", TextBytes("[Room1]\nObjCount=4097\n"));
        EXPECT_EQ(KivErrorText([&] { app->StartLevel(); }), "level.LOB: ObjCount 4097 of Room1 is more than 4096.");
        Write("level.LOB", TextBytes(c.placements));
    }
}

} // namespace
