// Loading a level from its description over room files written in a temporary folder: the
// settings and their defaults, shared templates, the start room, the failures that leave nothing
// behind; then the level's own operations: the target list, the count-down and the idle pass.
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include "core/CoreTypes.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "render/RenderTypes.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// SetUp writes room files, both sound and broken, and each test loads a description that names
// some of them. What the level asks of its surroundings ends up in world.requests. The later tests
// work on the level's own operations, some of them on a level built directly without a
// description.
class LevelLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry must be filled before a test calls Load, which hands it to the reading of
        // the room files.
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
        RegisterWorldTypes(registry);
        Dir().Write("A.kiv", WrittenBytes(*TemplateA()));
        Dir().Write("B.kiv", WrittenBytes(*TemplateB()));
        Dir().Write("C.kiv", WrittenBytes(*TemplateC()));
        // A readable file that holds a light list where a room is expected.
        Dir().Write("Lamp.kiv", WrittenBytes(LightList()));
        // An object list, a light list, and no camera.
        Dir().Write("NoCamera.kiv", Bytes().I(10).I(3).I(22).I(1).End().I(24).I(1).End().End().str());
        // Starts with the same numbers as NoCamera.kiv but stops inside the object list, before
        // its end.
        Dir().Write("Cut.kiv", Bytes().I(10).I(3).I(22).I(1).str());
        // Without this file each load would fail once its rooms are read. Being empty, it gives no
        // actions.
        Dir().Write("test.KAF", "");
    }

    const TempDir& Dir() const { return cwd.Dir(); }

    // One name serves both as the level's file name and as the name the statistics file is derived
    // from, so the default "test.lev" looks for test.KAF.
    std::unique_ptr<Level> Load(const std::string& text, const std::string& fileName = "test.lev")
    {
        MemoryInputStream stream(text.data(), text.size(), fileName);
        return Level::Load(stream, world, registry, fileName, fileName);
    }
    std::string LoadError(const std::string& text)
    {
        // When the load succeeds, the level it returns is dropped at once.
        return KivErrorText([&] { Load(text); });
    }

    WorkingDirectory cwd;
    TypeRegistry registry;
    FakeWorld world;
};

// Room 1 portal 1 joins room 2 portal 1, and room 2 portal 2 joins room 3 portal 1. In a room's
// section RoomN and PortalN tell where its portal N leads, and each join is written on both sides.
// The text ends within [Room3], so keys appended to it belong to that room.
constexpr const char* ThreeRooms = "[Level]\nNumRooms=3\nStartRoom=1\n"
                                   "[Room1]\nTemplate=A.kiv\nName=Hall\nRoom1=2\nPortal1=1\n"
                                   "[Room2]\nTemplate=B.kiv\nRoom1=1\nPortal1=1\nRoom2=3\nPortal2=1\n"
                                   "[Room3]\nTemplate=C.kiv\nRoom1=2\nPortal1=2\n";

TEST_F(LevelLoadTest, RoomsAreReadLinkedAndNamed)
{
    const std::unique_ptr<Level> level = Load(ThreeRooms);
    ASSERT_EQ(level->NumRooms(), 3);
    EXPECT_EQ(level->StartRoom(), level->GetRoom(1));
    EXPECT_EQ(level->GetRoom(1)->name, "Hall");
    // Without a Name, the template's.
    EXPECT_EQ(level->GetRoom(2)->name, "B.kiv");
    EXPECT_EQ(level->GetRoom(2)->GetTemplate().fileName, "B.kiv");
    EXPECT_EQ(level->GetRoom(1)->GetPortal(1)->GetTargetRoom(), level->GetRoom(2));
    EXPECT_EQ(level->GetRoom(3)->GetPortal(1)->GetTargetRoom(), level->GetRoom(2));
    // Rooms are numbered from 1, so both 0 and 4 lie outside a level of three.
    EXPECT_EQ(level->GetRoom(0), nullptr);
    EXPECT_EQ(level->GetRoom(4), nullptr);
    ASSERT_NE(level->Objectives(), nullptr);
    // The statistics file is empty, so the objectives exist but hold no action.
    EXPECT_EQ(level->Objectives()->ActionCount(), 0);
}

// The CD track of the preferences plays from its start as the description is read, before the
// rooms, so a level whose rooms fail has still asked for it.
TEST_F(LevelLoadTest, TheCdTrackOfThePreferencesPlaysAsTheLevelIsRead)
{
    // Track 0 asks for nothing, while any other number here, -1 included, is passed on as it is.
    // The third level names a room file that does not exist and fails after the request.
    const struct {
        std::int32_t cdTrack;
        const char* level;
        std::vector<std::string> requests;
    } cases[] = {
        {0, ThreeRooms, {}},
        {2, ThreeRooms, {"cd track 2"}},
        {2, "[Level]\nNumRooms=1\n[Room1]\nTemplate=Missing.kiv\n", {"cd track 2"}},
        {-1, "", {"cd track -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdTrack);
        // The world is shared by all cases, so the requests of the case before must go first.
        world.requests.clear();
        world.app.prefs.sounds.cdTrack = c.cdTrack;
        // The failing case throws here, and that is expected: only the request made before the
        // failure counts.
        try {
            Load(c.level);
        } catch (const KivError&) {
        }
        EXPECT_EQ(world.requests, c.requests);
    }
}

TEST_F(LevelLoadTest, RoomsNamingOneFileShareOneTemplate)
{
    const std::unique_ptr<Level> level =
        Load("[Level]\nNumRooms=2\n[Room1]\nTemplate=A.kiv\n[Room2]\nTemplate=A.kiv\n");
    // Two rooms but one file, so one template is kept.
    EXPECT_EQ(level->TemplateCount(), 1u);
    EXPECT_EQ(&level->GetRoom(1)->GetTemplate(), &level->GetRoom(2)->GetTemplate());
}

TEST_F(LevelLoadTest, TemplatesAreReadWithTheirTriangleTreesBuilt)
{
    Dir().Write("Big.kiv", WrittenBytes(*TemplateWithTreeMesh()));
    const std::unique_ptr<Level> level = Load("[Level]\nNumRooms=1\n[Room1]\nTemplate=Big.kiv\n");
    EXPECT_EQ(MeshTrees(level->GetRoom(1)->GetTemplate()), (std::vector<bool>{true, false}));
}

TEST_F(LevelLoadTest, SettingsAndTheirDefaults)
{
    // An empty description is a valid level without rooms, so each value below is a default.
    const std::unique_ptr<Level> bare = Load("");
    EXPECT_EQ(bare->NumRooms(), 0);
    EXPECT_EQ(bare->StartRoom(), nullptr);
    EXPECT_EQ(bare->song, 3);
    EXPECT_EQ(bare->levelId, 0);
    // The number to count from is there even when the description sets no count-down; HasCountDown
    // tells the two apart.
    EXPECT_EQ(bare->CountDownLeft(), 2000000);
    EXPECT_FALSE(bare->HasCountDown());
    EXPECT_FALSE(bare->forceJpg);
    // Without a LevelName the file name is used, less its extension.
    EXPECT_EQ(bare->levelName, "test");
    EXPECT_EQ(bare->GetAfterBrief(), "");

    const std::unique_ptr<Level> set = Load("[Level]\nLevelID=7\nSong=5\nCountDown=12\nForceJPG=1\n"
                                            "WinBrief=Won.hud\nLoseBrief=Lost.hud\nLevelName=The Hall\n");
    EXPECT_EQ(set->levelId, 7);
    EXPECT_EQ(set->song, 5);
    EXPECT_EQ(set->InitialCountDown(), 12);
    EXPECT_TRUE(set->HasCountDown());
    EXPECT_TRUE(set->forceJpg);
    EXPECT_EQ(set->levelName, "The Hall");
    // Until the level is won, the brief shown afterwards is the one for losing.
    EXPECT_EQ(set->GetAfterBrief(), "Lost.hud");
    set->won = true;
    EXPECT_EQ(set->GetAfterBrief(), "Won.hud");
}

TEST_F(LevelLoadTest, TheStartRoomIsARoomOfTheLevelOrNone)
{
    // With two rooms only 1 and 2 are accepted. Any other number, or no key at all, gives no start
    // room and is not an error.
    const struct {
        const char* keys;
        std::int32_t room; // 0: none
    } cases[] = {
        {"StartRoom=0", 0}, {"StartRoom=2", 2}, {"StartRoom=3", 0}, {"StartRoom=-1", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The key is put in before [Room1], so that it is read as part of [Level].
        const std::unique_ptr<Level> level = Load(std::string("[Level]\nNumRooms=2\n") + c.keys +
                                                  "\n[Room1]\nTemplate=A.kiv\n[Room2]\nTemplate=B.kiv\n");
        EXPECT_EQ(level->StartRoom(), c.room ? level->GetRoom(c.room) : nullptr);
    }
}

TEST_F(LevelLoadTest, FailuresLeaveNoLevel)
{
    // Each error names the file at fault: the level when a room has no template, otherwise the
    // room or door file that could not be used.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"no template", "[Level]\nNumRooms=1\n[Room1]\nName=X\n", "test.lev: Missing template name in level ini."},
        {"no file", "[Level]\nNumRooms=1\n[Room1]\nTemplate=Nosuch.kiv\n", "Can't open file for input: Nosuch.kiv"},
        {"no room file", "[Level]\nNumRooms=1\n[Room1]\nTemplate=Lamp.kiv\n", "Lamp.kiv: Not a kiv room file."},
        // The room reader's own text gets the file's name.
        {"room without camera", "[Level]\nNumRooms=1\n[Room1]\nTemplate=NoCamera.kiv\n",
         "NoCamera.kiv: Bad Kiv file (no camera)"},
        // A count far above the rooms described ends at the first missing section.
        {"huge count", "[Level]\nNumRooms=2000000000\n[Room1]\nTemplate=A.kiv\n",
         "test.lev: Missing template name in level ini."},
        {"door file", "[Level]\nNumRooms=2\n[Room1]\nTemplate=A.kiv\nDoor1=Nosuch.kof\n",
         "Can't open object file: Nosuch.kof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadError(c.text), c.error);
    }
    // A negative count is no failure; it is read as no rooms.
    EXPECT_EQ(Load("[Level]\nNumRooms=-5\n")->NumRooms(), 0);
}

// A reader's text that names the file already is not given the name again.
TEST_F(LevelLoadTest, ACutRoomFileIsNamedOnce)
{
    const std::string error = LoadError("[Level]\nNumRooms=1\n[Room1]\nTemplate=Cut.kiv\n");
    // A match at position 0 means that the text begins with the file's name.
    EXPECT_EQ(error.rfind("Cut.kiv: ", 0), 0u) << error;
    // Searching from position 1 steps over the name at the start, so any hit would be a second
    // mention.
    EXPECT_EQ(error.find("Cut.kiv", 1), std::string::npos) << error;
}

TEST_F(LevelLoadTest, AMissingStatisticsFileFailsTheLoadAfterItsRooms)
{
    std::filesystem::remove(Dir().Path() / "test.KAF");
    // The rooms, templates and doors built before are all freed (AddressSanitizer watches).
    world.doorFiles["gate.kof"] = 4;
    // The appended key lands in [Room3]. Getting this error and not one about a room or door shows
    // that the statistics are read after them.
    EXPECT_EQ(LoadError(std::string(ThreeRooms) + "Door2=gate.kof\n"), "Can't open file for input: test.KAF");
}

TEST_F(LevelLoadTest, TheObjectivesComeFromTheStatisticsNamesKafFile)
{
    Dir().Write("arc.KAF", "[Stats]\nActionCount=2\n");
    const std::string text = "[Level]\n";
    MemoryInputStream stream(text.data(), text.size(), "member.lev");
    // Calls Level::Load directly because the two names differ here: the level is named after
    // member.lev, while the statistics come from arc.KAF, made from arc.3dh.
    const std::unique_ptr<Level> level = Level::Load(stream, world, registry, "member.lev", "arc.3dh");
    EXPECT_EQ(level->Objectives()->ActionCount(), 2);
    EXPECT_EQ(level->Targets().size(), 2u);
    EXPECT_EQ(level->levelName, "member");
}

// ---- the level's own operations ----

// An object on the target list that logs what it is sent, and may act on the level meanwhile.
class TargetProbe : public ActiveObjectBase {
public:
    // The log is kept by reference, so several probes can write to one list, which shows the order
    // they were called in. It must outlive them.
    TargetProbe(std::vector<std::string>& log, std::string name, std::int32_t target)
        : log_(log), name_(std::move(name))
    {
        targetId = target;
    }
    void Dump(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 29; }
    bool OnEvent(AppContext&, std::int32_t time, std::int32_t code, std::int32_t value) override
    {
        log_.push_back(name_ + " " + std::to_string(time) + " " + std::to_string(code) + " " + std::to_string(value));
        // Runs after the message is logged, so the line is there whatever the callback does to the
        // list. The callback must not destroy this probe, which is still running and owns it.
        if (onEvent)
            onEvent();
        return true;
    }

    std::function<void()> onEvent;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST_F(LevelLoadTest, TargetsAreListedOnceAndAddressedByTheirTargetId)
{
    Level level(world, 0);
    std::vector<std::string> log;
    TargetProbe a(log, "a", 5);
    TargetProbe b(log, "b", 6);
    TargetProbe c(log, "c", 5);
    level.AddTarget(&a);
    level.AddTarget(&b);
    // Adding a again neither lists it twice nor moves it from the front.
    level.AddTarget(&a);
    level.AddTarget(&c);
    EXPECT_EQ(level.Targets(), (std::vector<ActiveObjectBase*>{&a, &b, &c}));

    // The arguments are time, target id, code and value. Both probes with id 5 are reached in list
    // order, and the result is true because someone was; for id 9 nobody is, so it is false.
    EXPECT_TRUE(level.SendToTargets(100, 5, 3, 42));
    EXPECT_EQ(log, (std::vector<std::string>{"a 100 3 42", "c 100 3 42"}));
    EXPECT_FALSE(level.SendToTargets(100, 9, 3, 42));

    EXPECT_TRUE(level.RemoveTarget(&a));
    // The second removal finds nothing and says so.
    EXPECT_FALSE(level.RemoveTarget(&a));
}

TEST_F(LevelLoadTest, AnObjectTakenOffTheListDuringASendIsSkipped)
{
    Level level(world, 0);
    std::vector<std::string> log;
    auto first = std::make_unique<TargetProbe>(log, "first", 5);
    auto second = std::make_unique<TargetProbe>(log, "second", 5);
    TargetProbe added(log, "added", 5);
    level.AddTarget(first.get());
    level.AddTarget(second.get());
    // The first one's message takes the second off the list and frees it, and lists a new one.
    first->onEvent = [&] {
        // Taken off the list before it is freed. The send is still under way, so it must notice
        // the removal and not touch the freed object.
        level.RemoveTarget(second.get());
        second.reset();
        level.AddTarget(&added);
    };
    EXPECT_TRUE(level.SendToTargets(0, 5, 0, 0));
    // The probe added during the send is left out of it, although its id matches.
    EXPECT_EQ(log, (std::vector<std::string>{"first 0 0 0"}));
    // The next send sees the list as it now stands.
    log.clear();
    // The callback has done its work; the second send is meant to go through an unchanged list.
    first->onEvent = nullptr;
    level.SendToTargets(0, 5, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"first 0 0 0", "added 0 0 0"}));
}

TEST_F(LevelLoadTest, TheCountDownAsksForARestartOnceBelowZeroAndEveryTimeAfter)
{
    // Counting 1 down from 0 gives -1, which is below zero and asks for a restart. The next step,
    // to -2, asks again, as nothing resets the count by itself.
    const std::unique_ptr<Level> level = Load("[Level]\nCountDown=0\n");
    level->CountDown(1);
    EXPECT_EQ(world.requests, (std::vector<std::string>{"restart"}));
    level->CountDown(1);
    EXPECT_EQ(world.requests.size(), 2u);
    level->ResetCountDown();
    EXPECT_EQ(level->CountDownLeft(), 0);

    const std::unique_ptr<Level> longer = Load("[Level]\nCountDown=2\n");
    // From 2 the count goes to 1 and then to 0. Zero is not below zero, so the number of requests,
    // shared with the level above, stays at 2.
    longer->CountDown(1);
    longer->CountDown(1);
    EXPECT_EQ(world.requests.size(), 2u);
}

TEST_F(LevelLoadTest, TheIdlePassRunsOnlyInRoomsEmptyForMoreThanASecond)
{
    // Lets the world supply the door file that both rooms name.
    world.doorFiles["gate.kof"] = 0;
    const std::unique_ptr<Level> level =
        Load("[Level]\nNumRooms=2\n[Room1]\nTemplate=A.kiv\nRoom1=2\nPortal1=1\n"
             "Door1=gate.kof\n[Room2]\nTemplate=B.kiv\nRoom1=1\nPortal1=1\nDoor1=gate.kof\n");
    // Both sides take the door of the side linked last.
    auto& door = static_cast<FakeDoor&>(*level->Doors().at(1));
    // With the time at 5000, a room left at 4000 has been empty for exactly 1000 ms, which is not
    // more than a second. The first pass therefore does nothing.
    world.gameTime = 5000;
    for (Room* room : {level->GetRoom(1), level->GetRoom(2)})
        room->lastOccupied = 4000;
    level->IdlePass();
    EXPECT_TRUE(door.calls.empty());
    // One millisecond earlier makes it 1001 and the room idle. Room 2 stays at 4000, so the door
    // is closed once and not twice.
    level->GetRoom(1)->lastOccupied = 3999;
    level->IdlePass();
    EXPECT_EQ(door.calls, (std::vector<std::string>{"Close"}));
    level->ResetDoors();
    EXPECT_EQ(door.calls, (std::vector<std::string>{"Close", "SetState", "SetState"}));
}

TEST_F(LevelLoadTest, AOneRoomLevelStartsInItsRoomWithoutObjectives)
{
    // Builds the level straight from a template and its path, with no description and no
    // statistics file.
    Level level(world, TemplateA(), "maps\\A.kiv");
    ASSERT_EQ(level.NumRooms(), 1);
    EXPECT_EQ(level.StartRoom(), level.GetRoom(1));
    EXPECT_EQ(level.GetRoom(1)->name, "maps\\A.kiv");
    // The level's name loses the folder and the extension, while the room's name and the
    // template's key keep the path as given.
    EXPECT_EQ(level.levelName, "A");
    EXPECT_EQ(level.levelId, 1);
    EXPECT_EQ(level.FindTemplate("maps\\A.kiv"), &level.GetRoom(1)->GetTemplate());
    EXPECT_EQ(level.Objectives(), nullptr);
    EXPECT_FALSE(level.StartObjectives(0));
    // With no objectives to begin with, a reload must neither fail nor create any.
    level.ReloadObjectives();
    EXPECT_EQ(level.Objectives(), nullptr);
}

} // namespace
