// The level editor's commands through the game's key table, as a designer uses them: the player
// stands in the middle of room A (the Hall) facing its portal 1, which leads to room B's portal 1;
// keys pressed on another thread post the commands, which then run here, as on the game thread.
// Each case reads the messages shown and what changed in the level: links, doors, the selection
// and the palette. The writes into the level description run in a fresh working directory.
#include "tests/app/CommandFakes.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/Latest.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScanCodes.h"
#include "tests/support/TempDir.h"

#include "aibridge/LevelNavigation.h"
#include "aibridge/NavNet.h"
#include "app/GameCommands.h"
#include "core/CoreTypes.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"
#include "render/RenderTypes.h"
#include "world/KivAnchor.h"
#include "world/PortalLink.h"
#include "world/WorldDoor.h"
#include "world/WorldTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The rooms the editor works on: A and B of the fixture, linked through their portals 1; C with
// portals 1 and 3 (none numbered 2); D without portals.
constexpr std::int32_t RoomA = WorldFixture::PortalRoomA;
constexpr std::int32_t RoomB = WorldFixture::PortalRoomB;
constexpr std::int32_t RoomC = WorldFixture::RoomCount + 1;
constexpr std::int32_t RoomD = WorldFixture::RoomCount + 2;
const std::vector<std::string> RoomNames{"",        "Flat", "Steps",  "Corner", "Corridor",
                                         "Gallery", "Hall", "Office", "Store",  "Closet"};

std::vector<std::unique_ptr<RoomTemplate>> RoomsCAndD()
{
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    rooms.push_back(
        MakeTemplate(Drawables(FloorOf(-10, -10, 10, 10)),
                     Portals(MakePortal(1, {0, -10, 0}, {0, 1, 0}), MakePortal(3, {0, 10, 0}, {0, -1, 0}))));
    rooms.push_back(MakeTemplate(Drawables(FloorOf(-10, -10, 10, 10)), {}));
    return rooms;
}

// Two banks; the second door of bank 1 describes no door.
const char* const PaletteText = "[Info]\nBanks=2\n"
                                "[Bank1]\nName=Doors\nCount=2\n1=door.kof\n2=Crate.kof\n"
                                "[Bank2]\nName=Gates\nCount=2\n1=gate.kof\n2=door.kof\n";

// Taps of the keys while the modifiers are held.
std::vector<std::int32_t> Keys(std::vector<std::int32_t> held, const std::vector<std::int32_t>& taps)
{
    std::vector<std::int32_t> keys = held;
    for (const std::int32_t key : taps) {
        keys.push_back(key);
        keys.push_back(-key);
    }
    for (const std::int32_t key : held)
        keys.push_back(-key);
    return keys;
}

class LevelEditorTest : public ::testing::Test {
public:
    LevelEditorTest()
    {
        cwd.Dir().Write(DoorPalette::FileName, PaletteText);
        host.editor.palette.Load();
        fixture.world.doorFiles["gate.kof"] = 7;
        for (std::int32_t room = 1; room <= RoomD; ++room)
            fixture.RoomAt(room).name = RoomNames[static_cast<std::size_t>(room)];
        fixture.level->fileName = "maps/Demo.lev";
        fixture.level->statsName = "maps/Demo.lev";
        Troop& troop = fixture.AddTroop(RoomA, {0.0f, 0.0f, 0.0f}, "Grunt.kof");
        troop.mover.SetHeading(std::numbers::pi_v<float> / 2.0f);
        fixture.world.TakeOverPlayer(troop);
        fixture.world.app.prefs.edit.wizardMode = true;
    }

    PortalLink& Link(std::int32_t room, std::int32_t portal = 1) { return *fixture.RoomAt(room).GetPortal(portal); }
    // Room A's portal 1 leads to that room's portal, the other side left as it was.
    void LinkOneWay(std::int32_t room, std::int32_t portal)
    {
        fixture.RoomAt(RoomA).LinkPortal(1, fixture.level->GetRoom(room), room, portal);
    }
    // A door of that file in the links, owned by the level.
    WorldDoor& Hang(const std::string& file, const std::vector<PortalLink*>& links)
    {
        WorldDoor& door = fixture.level->AddDoor(fixture.world.MakeDoor(file));
        for (PortalLink* link : links) {
            link->door = &door;
            door.AddSide(link);
        }
        return door;
    }
    void FaceAway() { fixture.world.playerObject->mover.SetHeading(-std::numbers::pi_v<float> / 2.0f); }
    void NoPlayer()
    {
        fixture.world.playerObject = nullptr;
        fixture.world.player = nullptr;
    }

    // Positive codes are presses, negative ones releases, made on another thread.
    void Press(const std::vector<std::int32_t>& keys) { PressKeys(table, keys); }
    // Runs what the keys posted, real-time events first, and what they post in turn.
    void RunPosted()
    {
        for (bool any = true; any;) {
            any = false;
            for (EventQueue* queue : {&fixture.world.app.realTime, &fixture.world.app.gameTime}) {
                while (std::unique_ptr<Event> event = queue->PopDue(Latest)) {
                    any = true;
                    event->Execute();
                }
            }
        }
    }
    // The message lines shown since the last call, each checked for the editor's colour.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> shown;
        for (const std::string& request : std::exchange(fixture.world.requests, {})) {
            if (request.rfind("message ", 0) == 0)
                shown.push_back(request.substr(8));
        }
        for (const Color4& colour : std::exchange(fixture.world.messageColours, {})) {
            EXPECT_EQ(colour.r, 1.0f);
            EXPECT_EQ(colour.g, 1.0f);
            EXPECT_EQ(colour.b, 0.0f);
            // Its own colour: a line with a negative alpha is drawn in the message text's colour.
            EXPECT_EQ(colour.a, 1.0f);
        }
        return shown;
    }

    // Rooms A, B and C's links: "room.portal>target.portal", the door's file and "flip" when set,
    // "!" when the partner is not the link the target names.
    std::string Links()
    {
        std::string text;
        for (const std::int32_t index : {RoomA, RoomB, RoomC}) {
            const Room& room = fixture.RoomAt(index);
            for (std::int32_t id = 1; id <= room.MaxPortalId(); ++id) {
                const PortalLink* link = room.GetPortal(id);
                if (!link)
                    continue;
                text += text.empty() ? "" : ", ";
                text += FormatText("%d.%d", index, id);
                if (link->targetRoom != PortalLink::None)
                    text += FormatText(">%d.%d", link->targetRoom, link->targetPortal);
                const Room* target = fixture.level->GetRoom(link->targetRoom);
                if (link->partner != (target ? target->GetPortal(link->targetPortal) : nullptr))
                    text += "!";
                if (link->door)
                    text += FormatText(" %s", link->door->DescriptionName().c_str());
                if (link->flip)
                    text += " flip";
            }
        }
        return text;
    }
    // The level's doors in order: the file, "*" when it is a target, "@" and the links it stands in.
    std::string Doors()
    {
        std::string text;
        for (const auto& door : fixture.level->Doors()) {
            const auto& targets = fixture.level->Targets();
            text += text.empty() ? "" : " ";
            text += door->DescriptionName();
            if (std::find(targets.begin(), targets.end(), door.get()) != targets.end())
                text += "*";
            text += "@";
            for (const PortalLink* side : {door->firstSide, door->secondSide}) {
                if (side)
                    text += FormatText("%s%d.%d", text.back() == '@' ? "" : "+", side->GetRoom().Index(), side->id);
            }
        }
        return text;
    }
    // The selected room and portal, then the palette's bank and door.
    std::string Selection()
    {
        const LevelEditor& editor = host.editor;
        return FormatText("%d/%d %d/%d", editor.selectedRoom, editor.selectedPortal, editor.palette.bank,
                          editor.palette.door);
    }

    WorkingDirectory cwd;
    WorldFixture fixture{RoomsCAndD()};
    FakeCommandHost host{fixture.world};
    KeyInput input;
    GameCommands table{host, input};
    // A level the world may be switched to.
    std::unique_ptr<Level> emptyLevel;
};

// ---- the commands, one case per situation ----

const std::string Unchanged = "6.1>7.1, 7.1>6.1, 8.1, 8.3";

struct EditorCase {
    const char* what;
    std::function<void(LevelEditorTest&)> setup;
    std::vector<std::vector<std::int32_t>> keys;
    std::vector<std::string> shown;
    std::string links = Unchanged;
    std::string doors{};
    std::string selection = "0/0 1/1";
};

void PrintTo(const EditorCase& c, std::ostream* out)
{
    *out << c.what;
}

class EditorCommands : public LevelEditorTest, public ::testing::WithParamInterface<EditorCase> { };

TEST_P(EditorCommands, ShowTheirMessagesAndChangeTheLevel)
{
    if (GetParam().setup)
        GetParam().setup(*this);
    for (const std::vector<std::int32_t>& keys : GetParam().keys)
        Press(keys);
    RunPosted();
    EXPECT_EQ(Shown(), GetParam().shown);
    EXPECT_EQ(Links(), GetParam().links);
    EXPECT_EQ(Doors(), GetParam().doors);
    EXPECT_EQ(Selection(), GetParam().selection);
}

const std::vector<std::int32_t> AllTaps{Ins, Del, Home, End, Enter, Digit9, Digit0, Backspace};

const std::vector<EditorCase> CommandCases{
    EditorCase{"WithWizardModeOffNoKeyActs",
               [](LevelEditorTest& t) { t.fixture.world.app.prefs.edit.wizardMode = false; },
               {Keys({}, AllTaps), Keys({Alt}, AllTaps), Keys({Shift}, AllTaps), Keys({Alt, Shift}, AllTaps)},
               {}},
    EditorCase{"ReleasesAloneDoNothing",
               nullptr,
               {{Alt, Shift, -Ins, -Del, -Home, -End, -Enter, -Digit9, -Digit0, -Backspace, -Shift, -Alt}},
               {}},
    // Only the palette and the room selection move; RefreshRoom finds no room.
    EditorCase{"WithoutAPlayerNothingIsAimedAtOrShown",
               [](LevelEditorTest& t) { t.NoPlayer(); },
               {Keys({Alt}, {Ins, Enter, Digit0, Backspace}), Keys({Shift}, {Home, Ins, Digit9}),
                Keys({Alt, Shift}, {Del, Enter})},
               {},
               Unchanged,
               "",
               "9/0 2/2"},
    EditorCase{
        "AimingAtNoDoorwayLinksAndHangsNothing",
        [](LevelEditorTest& t) { t.FaceAway(); },
        {Keys({Alt}, {Ins, Digit0}), Keys({Shift}, {Home, Digit0}), Keys({Alt, Shift}, {Del, Enter})},
        {"Bank 2 Name Gates Door 1 Name: gate.kof 10000", "Connects to portal 0 in Room - ID: 2 Name: Steps 10000"},
        Unchanged,
        "",
        "2/0 2/1"},
    EditorCase{"AltInsFlipsTheDoorwayAndNotThePalette",
               nullptr,
               {Keys({Alt}, {Ins})},
               {"Door 1 Flipped 10000"},
               "6.1>7.1 flip, 7.1>6.1, 8.1, 8.3"},
    EditorCase{"AltLShiftInsFlipsAndHangsNothing",
               nullptr,
               {Keys({Alt, Shift}, {Ins})},
               {"Door 1 Flipped 10000"},
               "6.1>7.1 flip, 7.1>6.1, 8.1, 8.3"},
    EditorCase{"DelStepsBackSilentlyAndWithLShiftHangs",
               nullptr,
               {Keys({}, {Del}), Keys({Shift}, {Del})},
               {"Door 1 Name: door.kof 10000"},
               "6.1>7.1 door.kof, 7.1>6.1 door.kof, 8.1, 8.3",
               "door.kof@6.1+7.1"},
    EditorCase{"TheBankKeysHangWithLShiftWhateverAlt",
               nullptr,
               {Keys({}, {Home}), Keys({Alt}, {End}), Keys({Alt, Shift}, {Home})},
               {"Bank 2 Name Gates Door 1 Name: gate.kof 10000"},
               "6.1>7.1 gate.kof, 7.1>6.1 gate.kof, 8.1, 8.3",
               "gate.kof*@6.1+7.1",
               "0/0 2/1"},
    EditorCase{"AltInsFlipsOnlyItsOwnSideWhenTheTargetRoomIsGone",
               [](LevelEditorTest& t) { t.fixture.RoomAt(RoomA).LinkPortal(1, nullptr, 42, 1); },
               {Keys({Alt}, {Ins})},
               {"Door 1 Flipped 10000"},
               "6.1>42.1 flip, 7.1>6.1, 8.1, 8.3"},
    EditorCase{"InsAloneStepsThePaletteSilently", nullptr, {Keys({}, {Ins})}, {}, Unchanged, "", "0/0 1/2"},
    EditorCase{"LShiftInsHangsThePalettesDoorsInBothSidesAndSkipsANonDoor",
               [](LevelEditorTest& t) { t.Link(RoomA).flip = true; },
               {Keys({Shift}, {Ins, Ins})},
               {"Door 2 Name: Crate.kof 10000", "Door 1 Name: door.kof 10000"},
               "6.1>7.1 door.kof, 7.1>6.1 door.kof, 8.1, 8.3",
               "door.kof@6.1+7.1"},
    EditorCase{"AReplacedDoorLeavesTheLinksAndStaysTheLevels",
               nullptr,
               {Keys({Shift}, {Home, End})},
               {"Bank 2 Name Gates Door 1 Name: gate.kof 10000", "Bank 1 Name Doors Door 1 Name: door.kof 10000"},
               "6.1>7.1 door.kof, 7.1>6.1 door.kof, 8.1, 8.3",
               "gate.kof*@ door.kof@6.1+7.1"},
    EditorCase{"AltLShiftDelTakesTheDoorFromTheAimedSideOnly",
               [](LevelEditorTest& t) { t.Link(RoomA).flip = true; },
               {Keys({Shift}, {End}), Keys({Alt}, {Del}), Keys({Alt, Shift}, {Del})},
               {"Bank 2 Name Gates Door 1 Name: gate.kof 10000", "Door 1 Name: gate.kof 10000"},
               "6.1>7.1, 7.1>6.1 gate.kof, 8.1, 8.3",
               "gate.kof*@7.1",
               "0/0 2/1"},
    EditorCase{"WithoutAPaletteFileTheDoorKeysShowEmptyAndHangOrRemoveNothing",
               [](LevelEditorTest& t) {
                   std::filesystem::remove(DoorPalette::FileName);
                   t.host.editor.palette.Load();
                   t.Hang("door.kof", {&t.Link(RoomA), &t.Link(RoomB)});
               },
               {Keys({Shift}, {Home, Ins}), Keys({Alt, Shift}, {Del})},
               {"Bank 1 Name Empty Door 1 Name: Empty 10000", "Door 1 Name: Empty 10000"},
               "6.1>7.1 door.kof, 7.1>6.1 door.kof, 8.1, 8.3",
               "door.kof@6.1+7.1"},
    EditorCase{"AltZeroLinksTheDoorwayToTheNextRoomsFirstPortal",
               [](LevelEditorTest& t) { t.host.editor.selectedRoom = RoomB; },
               {Keys({Alt}, {Digit0})},
               {"Connects to portal 1 in Room - ID: 8 Name: Store 10000"},
               "6.1>8.1, 7.1>6.1, 8.1, 8.3",
               "",
               "8/1 1/1"},
    // ChangeNextPortal wants L Shift without Alt, so only the room is stepped.
    EditorCase{"AltLShiftZeroLinksByRoomOnly",
               [](LevelEditorTest& t) { t.host.editor.selectedRoom = RoomB; },
               {Keys({Alt, Shift}, {Digit0})},
               {"Connects to portal 1 in Room - ID: 8 Name: Store 10000"},
               "6.1>8.1, 7.1>6.1, 8.1, 8.3",
               "",
               "8/1 1/1"},
    EditorCase{"AltNineWrapsBelowOneAndARoomWithoutPortalsLinksNothing",
               nullptr,
               {Keys({Alt}, {Digit9}), Keys({Alt}, {Digit9})},
               {"Connects to portal 1 in Room - ID: 8 Name: Store 10000"},
               "6.1>8.1, 7.1>6.1, 8.1, 8.3",
               "",
               "8/1 1/1"},
    EditorCase{"ZeroAloneOnlySelectsTheNextRoom", nullptr, {Keys({}, {Digit0, Digit0})}, {}, Unchanged, "", "2/0 1/1"},
    EditorCase{"LShiftZeroStepsThePortalsOfTheRoomTheDoorwayLeadsToOverGapsAndWraps",
               [](LevelEditorTest& t) { t.LinkOneWay(RoomC, 1); },
               {Keys({Shift}, {Digit0, Digit0, Digit0})},
               {"Connects to portal 1 in Room - ID: 8 Name: Store 10000",
                "Connects to portal 3 in Room - ID: 8 Name: Store 10000",
                "Connects to portal 1 in Room - ID: 8 Name: Store 10000"},
               "6.1>8.1, 7.1>6.1, 8.1, 8.3",
               "",
               "3/1 1/1"},
    EditorCase{"LShiftNineWrapsFromZeroToTheHighestPortal",
               [](LevelEditorTest& t) { t.LinkOneWay(RoomC, 1); },
               {Keys({Shift}, {Digit9})},
               {"Connects to portal 3 in Room - ID: 8 Name: Store 10000"},
               "6.1>8.3, 7.1>6.1, 8.1, 8.3",
               "",
               "9/3 1/1"},
    EditorCase{"LShiftZeroAtAnUnlinkedDoorwayNamesTheSelectedRoom",
               [](LevelEditorTest& t) {
                   t.fixture.RoomAt(RoomA).LinkPortal(1, nullptr, PortalLink::None, PortalLink::None);
                   t.host.editor.selectedRoom = RoomB;
               },
               {Keys({Shift}, {Digit0})},
               {"Connects to portal 0 in Room - ID: 8 Name: Store 10000"},
               "6.1, 7.1>6.1, 8.1, 8.3",
               "",
               "8/0 1/1"},
    // The far side links back with the door and the other flip; the level came from no file
    // in the working directory, so nothing is written.
    EditorCase{"AltLShiftEnterLinksThePartnerBackWithTheDoorAndTheOtherFlip",
               [](LevelEditorTest& t) {
                   t.LinkOneWay(RoomC, 3);
                   t.Hang("door.kof", {&t.Link(RoomA)});
                   t.Link(RoomA).flip = true;
               },
               {Keys({}, {Enter}), Keys({Alt}, {Enter}), Keys({Shift}, {Enter}), Keys({Alt, Shift}, {Enter})},
               {"Can't open file for output: Demo.lev 10000"},
               "6.1>8.3 door.kof flip, 7.1>6.1, 8.1, 8.3>6.1 door.kof",
               "door.kof@6.1+8.3"},
    EditorCase{"AltLShiftEnterAtADoorwayToAMissingPortalDoesNothing",
               [](LevelEditorTest& t) { t.LinkOneWay(RoomC, 2); },
               {Keys({Alt, Shift}, {Enter})},
               {},
               "6.1>8.2, 7.1>6.1, 8.1, 8.3"},
    EditorCase{"NextAndPrevRoomKeepTheSelectionInALevelWithoutRooms",
               [](LevelEditorTest& t) {
                   t.host.editor.selectedRoom = 3;
                   t.emptyLevel = std::make_unique<Level>(t.fixture.world, 0);
                   t.fixture.world.currentLevel = t.emptyLevel.get();
               },
               {Keys({Alt}, {Digit0, Digit9}), Keys({Shift}, {Digit0, Digit9})},
               {},
               Unchanged,
               "",
               "3/0 1/1"}};

INSTANTIATE_TEST_SUITE_P(Editor, EditorCommands, ::testing::ValuesIn(CommandCases));

// ---- the two Ins commands besides the door ones ----

TEST_F(LevelEditorTest, AltInsFlipsTheAimedDoorwayAndItsPartnerTheOtherWayOnlyInWizardMode)
{
    for (const bool wizard : {false, true}) {
        SCOPED_TRACE(wizard);
        fixture.world.app.prefs.edit.wizardMode = wizard;
        Press(Keys({Alt}, {Ins}));
        RunPosted();
        EXPECT_EQ(Link(RoomA).flip, wizard);
        EXPECT_FALSE(Link(RoomB).flip);
        if (wizard)
            EXPECT_THAT(Shown(), ElementsAre("Door 1 Flipped 10000"));
        else
            EXPECT_THAT(Shown(), IsEmpty());
    }
    // Flipped back, the partner takes the other way again.
    Press(Keys({Alt}, {Ins}));
    RunPosted();
    EXPECT_FALSE(Link(RoomA).flip);
    EXPECT_TRUE(Link(RoomB).flip);
}

TEST_F(LevelEditorTest, AimingAwayFromEveryDoorwayFlipsNothing)
{
    FaceAway();
    Press(Keys({Alt}, {Ins}));
    RunPosted();
    EXPECT_FALSE(Link(RoomA).flip);
    EXPECT_FALSE(Link(RoomB).flip);
    EXPECT_THAT(Shown(), IsEmpty());
}

// A marker of that id whose frame is turned a quarter about z and stands at the point.
std::unique_ptr<KivAnchor> CameraAnchor(std::int32_t id, const Vertex3& at)
{
    auto anchor = std::make_unique<KivAnchor>(3, 0, 1);
    anchor->id = id;
    anchor->frame = Matrix34({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, at);
    return anchor;
}

TEST_F(LevelEditorTest, InsMovesThePlayerToTheCameraAnchorsOfItsRoomInTurnUnlessInGameMode)
{
    fixture.world.app.prefs.misc.gameMode = false;
    fixture.RoomAt(RoomA).GetTemplate().anchors->Append(CameraAnchor(85, {-5, 2, 1}));
    fixture.RoomAt(RoomA).GetTemplate().anchors->Append(CameraAnchor(81, {3, 4, 1}));
    // Another room's anchor does not count.
    fixture.RoomAt(RoomB).GetTemplate().anchors->Append(CameraAnchor(83, {7, 7, 7}));
    const Mover& mover = fixture.world.playerObject->mover;

    struct Step {
        bool gameMode;
        std::int32_t counter;
        Vertex3 at;
    };
    // 81, 85, then round past 99 to 81 again; in game mode the view stays.
    for (const Step& step : {Step{false, 81, {3, 4, 1}}, Step{false, 85, {-5, 2, 1}}, Step{false, 81, {3, 4, 1}},
                             Step{true, 81, {3, 4, 1}}}) {
        SCOPED_TRACE(step.counter);
        fixture.world.app.prefs.misc.gameMode = step.gameMode;
        Press(Keys({}, {Ins}));
        RunPosted();
        EXPECT_EQ(host.editor.cameraPos, step.counter);
        const Vertex3 at = mover.PositionAt(0);
        EXPECT_FLOAT_EQ(at.x, step.at.x);
        EXPECT_FLOAT_EQ(at.y, step.at.y);
        EXPECT_FLOAT_EQ(at.z, step.at.z);
        const Vertex3 axis = mover.TransformAt(0).GetYAxis();
        EXPECT_FLOAT_EQ(axis.x, -1.0f);
        EXPECT_NEAR(axis.y, 0.0f, 1e-6f);
    }
    EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(LevelEditorTest, InsInARoomWithoutCameraAnchorsLeavesTheView)
{
    fixture.world.app.prefs.misc.gameMode = false;
    fixture.RoomAt(RoomB).GetTemplate().anchors->Append(CameraAnchor(81, {7, 7, 7}));
    const Mover& mover = fixture.world.playerObject->mover;
    const Vertex3 before = mover.PositionAt(0);
    const Vertex3 facing = mover.TransformAt(0).GetYAxis();
    Press(Keys({}, {Ins}));
    RunPosted();
    EXPECT_EQ(host.editor.cameraPos, LevelEditor::FirstCameraPos);
    const Vertex3 after = mover.PositionAt(0);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    EXPECT_EQ(mover.TransformAt(0).GetYAxis().x, facing.x);
    EXPECT_EQ(mover.TransformAt(0).GetYAxis().y, facing.y);
}

// ---- RefreshRoom ----

TEST_F(LevelEditorTest, BackspaceReloadsThePlayersRoomFromDiskAndWithoutAPlayerDoesNothing)
{
    const RoomTemplate* before = &fixture.RoomAt(RoomA).GetTemplate();
    ActiveObject& player = *fixture.world.playerObject;
    NoPlayer();
    Press(Keys({}, {Backspace}));
    EXPECT_NO_THROW(RunPosted());
    EXPECT_EQ(&fixture.RoomAt(RoomA).GetTemplate(), before);

    // With the player the room's file is read from disk, where there is none: the reader's
    // error passes, the room keeps its template.
    fixture.world.TakeOverPlayer(player);
    Press(Keys({}, {Backspace}));
    try {
        RunPosted();
        ADD_FAILURE() << "no error";
    } catch (const KivError& error) {
        EXPECT_EQ(std::string(error.what()), "Can't open file for input: " + before->fileName);
    }
    EXPECT_EQ(&fixture.RoomAt(RoomA).GetTemplate(), before);
}

// After the reload every holder of the old template goes on with the new one: the nets, their
// portal nodes and the AI's placement, the markers, the links and their door, the collision
// caches of walking objects, and the typed save that names the net's file. The file read is the
// room as it was, or the room without its portal.
struct ReloadCase {
    const char* what;
    bool keepsPortal;
};

void PrintTo(const ReloadCase& c, std::ostream* out)
{
    *out << c.what;
}

class EditorReload : public LevelEditorTest, public ::testing::WithParamInterface<ReloadCase> {
protected:
    EditorReload()
    {
        RegisterCoreTypes(TypeRegistry::Instance());
        RegisterRenderTypes(TypeRegistry::Instance());
        RegisterWorldTypes(TypeRegistry::Instance());
        fixture.world.app.renderer = &renderer;
        fixture.world.app.installDir = cwd.Dir().Path().string();
    }
    ~EditorReload() override { TypeRegistry::Instance().Clear(); }

    // Every node of both rooms' nets and every link of their chains, under the nav mutex as the
    // AI library walks them; the count of portal nodes standing in a portal.
    std::size_t WalkNodes()
    {
        const std::scoped_lock nets(host.navMutex);
        std::size_t inPortals = 0;
        for (const std::int32_t index : {RoomA, RoomB}) {
            const Room& room = fixture.RoomAt(index);
            const NavNet& net = room.GetNavNet();
            EXPECT_EQ(net.roomTemplate, &room.GetTemplate()) << index;
            for (const NavNodeList* list : {&net.nodes, &net.portalNodes}) {
                for (const auto& node : *list) {
                    for (const NavLink* link = node->links; link; link = link->NextFor(*node))
                        EXPECT_TRUE(std::isfinite(link->OtherEnd(*node)->position.x));
                }
            }
            for (const auto& node : net.portalNodes) {
                const auto& portalNode = static_cast<const NavPortalNode&>(*node);
                if (!portalNode.portal)
                    continue;
                ++inPortals;
                EXPECT_EQ(portalNode.portal, room.GetTemplate().FindPortal(portalNode.portal->id)) << index;
                if (portalNode.partner) {
                    EXPECT_EQ(portalNode.partner->partner, &portalNode);
                }
            }
        }
        return inPortals;
    }
    // Both rooms drawn from where the player stands, each through its portal.
    void DrawRooms()
    {
        for (const std::int32_t index : {RoomA, RoomB}) {
            renderer.calls.clear();
            fixture.RoomAt(index).Draw(renderer, Matrix34(), BBox2({-1, -1}, {1, 1}), 0, nullptr);
            EXPECT_FALSE(renderer.calls.empty()) << index;
        }
    }

    RecordingRenderer renderer{fixture.world.app};
};

TEST_P(EditorReload, BackspaceLeavesNothingPointingAtTheOldTemplate)
{
    Preferences& prefs = fixture.world.app.prefs;
    prefs.graphics.createNodes = true;
    prefs.graphics.createTopLinks = true;
    prefs.graphics.showNodes = true;
    prefs.graphics.showFloors = true;
    prefs.portals.roomDepth = 2;
    RoomTemplate& old = fixture.RoomAt(RoomA).GetTemplate();
    // The level's name for the template, which the reload reads from the working directory.
    old.fileName = "Room6";
    cwd.Dir().Write(old.fileName,
                    GetParam().keepsPortal ? WrittenBytes(old)
                                           : WrittenBytes(*MakeTemplate(Drawables(FloorOf(-10, -10, 10, 10)), {})));
    Hang("door.kof", {&Link(RoomA), &Link(RoomB)});
    BuildLevelNavigation(*fixture.level, fixture.world.app, host.navMutex);
    ASSERT_EQ(WalkNodes(), 2u);
    FixtureWalker& walker = fixture.AddWalker(RoomA, {-5.0f, -4.0f, 0.0f});
    walker.mover.velocity = {0.0f, 0.02f, 0.0f};
    fixture.Tick(5);
    ASSERT_GT(walker.collisionCache.count, 0);
    const RoomTemplate* const before = &old;

    Press(Keys({}, {Backspace}));
    RunPosted();
    RoomTemplate& now = fixture.RoomAt(RoomA).GetTemplate();
    ASSERT_NE(&now, before);
    EXPECT_EQ(walker.collisionCache.count, 0);
    EXPECT_NE(now.markers, nullptr);

    EXPECT_EQ(WalkNodes(), GetParam().keepsPortal ? 2u : 1u);
    {
        const std::scoped_lock nets(host.navMutex);
        NavNodeIterator placed;
        EXPECT_NE(fixture.RoomAt(RoomA).GetNavNet().PlaceNodes(placed, {-6.0f, 6.0f, 0.0f}, false), nullptr);
    }
    // Without portal 1 the Hall keeps no link; the Office's side keeps its door and no partner.
    EXPECT_EQ(Links(),
              GetParam().keepsPortal ? "6.1>7.1 door.kof, 7.1>6.1 door.kof, 8.1, 8.3" : "7.1>6.1 door.kof, 8.1, 8.3");
    DrawRooms();
    fixture.Tick(5);
    EXPECT_GT(walker.mover.PositionAt(fixture.now).y, 0.0f);

    // F W GRISTVAL: the net's file is named from the new template.
    Press({KeyF, -KeyF, KeyW, -KeyW, 34,   -34,   KeyR, -KeyR, KeyI, -KeyI,
           KeyS, -KeyS, KeyT, -KeyT, KeyV, -KeyV, KeyA, -KeyA, KeyL, -KeyL});
    RunPosted();
    const std::string written = (cwd.Dir().Path() / "Room6.NDS").string();
    EXPECT_THAT(fixture.world.requests, ::testing::Contains("message Wrote: " + written + " -1"));
    EXPECT_TRUE(std::filesystem::is_regular_file(written));
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorReload,
                         ::testing::Values(ReloadCase{"TheSameRoom", true},
                                           ReloadCase{"TheRoomWithoutItsPortal", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- CompletePortalChange writing the level description ----

// The names in the working directory.
std::set<std::string> FilesHere()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

struct WriteCase {
    const char* what;
    // The level file as it lies in the working directory.
    std::string diskName;
    std::string before;
    std::function<void(LevelEditorTest&)> setup;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.what;
}

class EditorWrites : public LevelEditorTest, public ::testing::WithParamInterface<WriteCase> { };

// Room A (section Room6) portal 1 and room B (Room7) portal 1, each with its four keys.
TEST_P(EditorWrites, AltLShiftEnterWritesBothSidesIntoTheLevelFile)
{
    const WriteCase& c = GetParam();
    cwd.Dir().Write(c.diskName, c.before);
    if (c.setup)
        c.setup(*this);
    Press(Keys({Alt, Shift}, {Enter}));
    RunPosted();
    EXPECT_THAT(Shown(), ElementsAre("Wrote Changes for portal 1 in room Hall 10000"));
    EXPECT_EQ(ReadWholeFile(cwd.Dir().Path() / c.diskName), c.after);
    EXPECT_EQ(FilesHere(), (std::set<std::string>{c.diskName, DoorPalette::FileName}));
}

const std::vector<WriteCase> WriteCases{
    WriteCase{"PresentKeysChangeInPlaceAbsentOnesEndTheirSectionAndNoDoorIsAnEmptyValue", "Demo.lev",
              "[Level]\nName=Demo\n\n[Room6]\nRoom1=7\nPortal1=3\nAngle1=0\n\n[Room7]\nAmbientSound=hum.wav\n", nullptr,
              "[Level]\nName=Demo\n\n[Room6]\nRoom1=7\nPortal1=1\nAngle1=0\nDoorFlip1=0\nDoor1=\n\n"
              "[Room7]\nAmbientSound=hum.wav\nRoom1=6\nPortal1=1\nDoorFlip1=1\nDoor1=\n"},
    WriteCase{"CrLfLinesWithTheDoorsNameAndTheFlips", "Demo.lev",
              "[Room6]\r\nRoom1=2\r\nDoor1=old.kof\r\nDoorFlip1=0\r\n[Room7]\r\nPortal1=9\r\n",
              [](LevelEditorTest& t) {
                  t.Hang("door.kof", {&t.Link(RoomA), &t.Link(RoomB)});
                  t.Link(RoomA).flip = true;
              },
              "[Room6]\r\nRoom1=7\r\nDoor1=door.kof\r\nDoorFlip1=1\r\nPortal1=1\r\n"
              "[Room7]\r\nPortal1=1\r\nRoom1=6\r\nDoorFlip1=0\r\nDoor1=door.kof\r\n"},
    WriteCase{"AMissingSectionIsAddedAtTheEnd", "Demo.lev",
              "[Level]\nName=Demo\n[Room6]\nRoom1=7\nPortal1=1\nDoorFlip1=0\nDoor1=\n", nullptr,
              "[Level]\nName=Demo\n[Room6]\nRoom1=7\nPortal1=1\nDoorFlip1=0\nDoor1=\n"
              "\n[Room7]\nRoom1=6\nPortal1=1\nDoorFlip1=1\nDoor1=\n"},
    WriteCase{"TheFileIsFoundInAnyCase", "DEMO.LEV", "[Room6]\n[Room7]\n", nullptr,
              "[Room6]\nRoom1=7\nPortal1=1\nDoorFlip1=0\nDoor1=\n[Room7]\nRoom1=6\nPortal1=1\nDoorFlip1=1\nDoor1=\n"}};

INSTANTIATE_TEST_SUITE_P(Editor, EditorWrites, ::testing::ValuesIn(WriteCases));

// The failure line: the file keeps its bytes and no file is made, while the link back and the
// door stay in the level.
struct UnwrittenCase {
    const char* what;
    std::function<void(LevelEditorTest&)> setup;
    // The file under the working directory and its bytes.
    std::string file;
    std::string bytes;
    std::set<std::string> namesHere;
    std::string shownName;
};

void PrintTo(const UnwrittenCase& c, std::ostream* out)
{
    *out << c.what;
}

class EditorUnwritten : public LevelEditorTest, public ::testing::WithParamInterface<UnwrittenCase> { };

TEST_P(EditorUnwritten, AltLShiftEnterShowsTheFailureLine)
{
    const UnwrittenCase& c = GetParam();
    cwd.Dir().Write(c.file, c.bytes);
    if (c.setup)
        c.setup(*this);
    Hang("door.kof", {&Link(RoomA)});
    Press(Keys({Alt, Shift}, {Enter}));
    RunPosted();
    EXPECT_THAT(Shown(), ElementsAre("Can't open file for output: " + c.shownName + " 10000"));
    EXPECT_EQ(ReadWholeFile(cwd.Dir().Path() / c.file), c.bytes);
    EXPECT_EQ(FilesHere(), c.namesHere);
    EXPECT_EQ(Links(), "6.1>7.1 door.kof, 7.1>6.1 door.kof flip, 8.1, 8.3");
}

const std::string OldLevel = "[Room6]\nRoom1=7\n";
const std::string RoomFileBytes("KIV\0\x01\x02\r\n[Room6]\n", 16);

const std::vector<UnwrittenCase> UnwrittenCases{
    // The level's own folder does not count, only the working directory does.
    UnwrittenCase{"WithoutTheFileInTheWorkingDirectory",
                  nullptr,
                  "maps/Demo.lev",
                  OldLevel,
                  {"maps", DoorPalette::FileName},
                  "Demo.lev"},
    UnwrittenCase{"ForALevelReadFromARoomFile",
                  [](LevelEditorTest& t) {
                      t.fixture.level->fileName = "Hall.kiv";
                      t.fixture.level->statsName.clear();
                  },
                  "Hall.kiv",
                  RoomFileBytes,
                  {"Hall.kiv", DoorPalette::FileName},
                  "Hall.kiv"}};

INSTANTIATE_TEST_SUITE_P(Editor, EditorUnwritten, ::testing::ValuesIn(UnwrittenCases));

// Where the folder refuses new files the write-then-rename cannot start. Root ignores the
// folder's permissions, so there the case cannot be made and is skipped.
TEST_F(LevelEditorTest, AReadOnlyWorkingDirectoryKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: folder permissions do not bind";
    cwd.Dir().Write("Demo.lev", OldLevel);
    namespace fs = std::filesystem;
    fs::permissions(cwd.Dir().Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct Writable {
        const fs::path& path;
        ~Writable() { fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); }
    } restore{cwd.Dir().Path()};
    Hang("door.kof", {&Link(RoomA)});
    Press(Keys({Alt, Shift}, {Enter}));
    RunPosted();
    EXPECT_THAT(Shown(), ElementsAre("Can't open file for output: Demo.lev 10000"));
    EXPECT_EQ(ReadWholeFile(cwd.Dir().Path() / "Demo.lev"), OldLevel);
    EXPECT_EQ(FilesHere(), (std::set<std::string>{"Demo.lev", DoorPalette::FileName}));
    EXPECT_EQ(Links(), "6.1>7.1 door.kof, 7.1>6.1 door.kof flip, 8.1, 8.3");
}

} // namespace
