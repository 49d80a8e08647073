// The player's troop of a level: made from the roster where the start camera looks, carried over
// from the character the application keeps, missing when the level has no start room.
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TroopKinds.h"

#include "app/Application.h"
#include "objects/AddObjectEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "world/Level.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

// A camera looking a little down and across the room, from high up.
const Vertex3 CameraAt{3, -4, 20};
const Matrix34 Camera = LookAt(CameraAt, {8, -1, 18});

class PlayerSpawnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_.Dir().Write("A.kiv", WrittenBytes(*TemplateA(Camera)));
        cwd_.Dir().Write("level.lev", "[Level]\nNumRooms=1\nStartRoom=1\n[Room1]\nTemplate=A.kiv\n");
        cwd_.Dir().Write("nostart.lev", "[Level]\nNumRooms=1\n[Room1]\nTemplate=A.kiv\n");
        for (const char* level : {"level", "nostart"}) {
            cwd_.Dir().Write(std::string(level) + ".LOB", "");
            cwd_.Dir().Write(std::string(level) + ".KAF", "");
        }
        cwd_.Dir().Write(DefaultPlayerFile, DefaultPlayerKind);
        cwd_.Dir().Write("Rookie.kof", GruntFile);
        cwd_.Dir().Write("gun.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=2\n[Mode1]\nAmmoType=1\n");
        cwd_.Dir().Write("pistol.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\n[Mode1]\nAmmoType=3\n");
    }

    // The application after loading the level, its hand-over run as the game thread would.
    std::unique_ptr<Application> Loaded(const std::string& level = "level.lev")
    {
        auto app = std::make_unique<Application>("", log_);
        app->SetLevelName(level);
        app->LoadLevel();
        app->PumpMessages();
        return app;
    }
    static Troop* PlayerOf(Application& app) { return dynamic_cast<Troop*>(app.PlayerObject()); }

    WorkingDirectory cwd_;
    std::ostringstream log_;
};

} // namespace

TEST_F(PlayerSpawnTest, ThePlayerSeesWhatTheStartCameraSeesFromItsEyeAboveIt)
{
    const auto app = Loaded();
    Troop* player = PlayerOf(*app);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(app->Player(), player);
    EXPECT_EQ(app->Registry().Followed(), player);
    EXPECT_EQ(player->RoomIndex(), 1);
    const std::int32_t now = app->GameTime();
    // Shots and the view leave from the same frame: the camera's turn, from the eye.
    const Matrix34 frame = player->FiringFrame(now);
    for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        EXPECT_NEAR(frame.m[i], Camera.m[i], 1e-5f) << "element " << i;
    const Vertex3 eye = Vertex3{frame.m[3], frame.m[7], frame.m[11]} + player->ShotOffset();
    EXPECT_NEAR(eye.x, CameraAt.x, 1e-5f);
    EXPECT_NEAR(eye.y, CameraAt.y, 1e-5f);
    EXPECT_NEAR(eye.z, CameraAt.z + 1.25f, 1e-5f);
    // The HUD sees through the same eye.
    const std::optional<CharacterEye> seen = app->PlayerEye();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->object, player);
    EXPECT_EQ(seen->roomIndex, 1);
    EXPECT_EQ(seen->position + seen->stanceOffset, eye);
}

TEST_F(PlayerSpawnTest, TheRosterNamesThePlayersCharacterAndKind)
{
    struct Case {
        const char* what;
        const char* roster;
        std::string name;
        float accuracy;
        std::int32_t weapons;
    };
    const Case cases[] = {
        {"listed", "[The Newcomer]\nAccuracy=60\nType=Rookie.kof\n", "The Newcomer", 60, 3},
        // Without an entry: the roster's default kind and a person of its own.
        {"not listed", "[Somebody]\nAccuracy=60\nType=Rookie.kof\n", "Pelmar", 100, 0},
        {"no roster", nullptr, "Pelmar", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cwd_.Dir().Path() / "Roster1.ini");
        if (c.roster)
            cwd_.Dir().Write("Roster1.ini", c.roster);
        const auto app = Loaded();
        const Troop* player = PlayerOf(*app);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->info.Name(), c.name);
        EXPECT_EQ(player->info.accuracy, c.accuracy);
        EXPECT_EQ(player->WeaponSlotCount(), c.weapons);
    }
}

TEST_F(PlayerSpawnTest, ALevelWithoutAStartRoomFailsToLoad)
{
    Application app("", log_);
    app.SetLevelName("nostart.lev");
    EXPECT_EQ(KivErrorText([&] { app.LoadLevel(); }), "nostart.lev: The level has no start room for the player.");
    EXPECT_EQ(app.LevelLoadStatus(), Application::StatusNoLevel);
    EXPECT_EQ(KivErrorText([&] { app.SpawnPlayer(nullptr); }), "The level has no start room for the player.");
}

TEST_F(PlayerSpawnTest, AKindThatIsNoCharacterFailsToLoad)
{
    cwd_.Dir().Write("Roster1.ini", "[The Newcomer]\nAccuracy=60\nType=gun.kof\n");
    Application app("", log_);
    app.SetLevelName("level.lev");
    EXPECT_EQ(KivErrorText([&] { app.LoadLevel(); }), "gun.kof: the player's type file describes no character.");
}

TEST_F(PlayerSpawnTest, TheCarriedCharacterComesIntoTheNextPlayersTroop)
{
    cwd_.Dir().Write("Roster1.ini", "[The Newcomer]\nAccuracy=60\nType=Rookie.kof\n");
    const auto app = Loaded();
    Troop* first = PlayerOf(*app);
    ASSERT_NE(first, nullptr);
    // Nothing was carried into the first level: the roster's person.
    EXPECT_EQ(first->info.Name(), "The Newcomer");
    first->info.SetName("Veteran");
    first->SetCurrentWeapon(3);
    first->WeaponSlot(3)->hasWeapon = true;
    first->AmmoRecords()[2].amount = 17;
    app->CarriedTroop().CopyFrom(*first);

    app->StartLevel();
    app->PumpMessages();
    const Troop* next = PlayerOf(*app);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, first);
    EXPECT_EQ(next->info.Name(), "Veteran");
    EXPECT_EQ(next->CurrentSlot(), 3);
    EXPECT_EQ(next->AmmoRecords()[2].amount, 17.0f);
    // The carried character stays for the next restart.
    EXPECT_FALSE(app->CarriedTroop().CarriesNothing());
}

// The screens' kill count (a briefing's "%LVKILLS") is the player troop's.
TEST_F(PlayerSpawnTest, TheScreensKillCountIsThePlayerTroops)
{
    const auto app = Loaded();
    Troop* player = PlayerOf(*app);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(app->PlayerKills(), 0.0f);
    player->info.kills = 3.0f;
    EXPECT_EQ(app->PlayerKills(), 3.0f);
    app->ClearWorld();
    EXPECT_EQ(app->PlayerKills(), std::nullopt);
}

// A loaded save's character arrives at the level's start, whatever room and place the troop it
// was copied from stood in, and so it does again at a restart.
TEST_F(PlayerSpawnTest, ALoadedSavesCharacterArrivesAtTheLevelsStart)
{
    const auto app = Loaded();
    ASSERT_NE(PlayerOf(*app), nullptr);
    const Matrix34 start = PlayerOf(*app)->mover.transform;
    const auto sameFrame = [](const Matrix34& expected, const Matrix34& actual) {
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
    };
    struct Case {
        const char* what;
        std::int32_t room;
        float x;
    };
    const Case cases[] = {
        {"one of the level's rooms", 1, 5.0f},
        {"a room the level lacks", 2, 5.0f},
        {"no room", 0, 5.0f},
        {"a placement that is not finite", 1, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Troop stood;
        stood.CopyFrom(*PlayerOf(*app));
        stood.info.SetName("Saved");
        stood.mover.room = c.room;
        stood.mover.SetTranslation({c.x, -2.0f, 16.0f});
        stood.mover.Turn(0.5f);
        app->CarryOver(&stood);

        for (int arrival = 0; arrival < 2; ++arrival) {
            app->StartLevel();
            app->PumpMessages();
            const Troop* player = PlayerOf(*app);
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->RoomIndex(), 1);
            EXPECT_EQ(player->info.Name(), "Saved");
            sameFrame(start, player->mover.transform);
        }
    }
}

// The view draws the followed troop's weapon in the first person unless the troop lies down or
// is dead.
TEST_F(PlayerSpawnTest, TheViewDrawsTheWeaponOfAFollowedTroopThatIsNotLyingDown)
{
    cwd_.Dir().Write(DefaultPlayerFile,
                     "[Info]\nType=TROOP\n[HUD]\nMain=\n[Weapons]\nWeaponCount=1\n1=eye.kof\nHasWeapon1=1\n");
    cwd_.Dir().Write("eye.kof",
                     "[Info]\nType=WEAPON\n[Stats]\nNumRooms=1\nNumAnims=1\nNumModes=1\n[Room1]\n"
                     "Room=A.kiv\n[1]\nRoom=1\nFirstFrame=0\nLastFrame=0\nType=Q1\n");
    const auto app = Loaded();
    Troop* player = PlayerOf(*app);
    ASSERT_NE(player, nullptr);
    View view;
    view.SetObject(player);
    RecordingRenderer renderer{*app};
    const auto drawn = [&] {
        renderer.calls.clear();
        app->DrawFollowedWeapon(view, renderer);
        return std::find(renderer.calls.begin(), renderer.calls.end(), "ClearDepth()") != renderer.calls.end();
    };
    EXPECT_TRUE(drawn());
    player->SetStance(CharacterInfo::Prone, app->GameTime());
    ASSERT_EQ(player->info.stance, CharacterInfo::Prone);
    EXPECT_FALSE(drawn());
    player->SetStance(CharacterInfo::Stand, app->GameTime());
    EXPECT_TRUE(drawn());
    view.SetObject(nullptr);
    EXPECT_FALSE(drawn());
}
