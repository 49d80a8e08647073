// The level editor's commands run on the game thread and change rooms, links and doors while other
// threads (the AI's sight tests, the drawing) read them under the world lock: a reader walking
// every link and door meanwhile must find only what the level holds.
#include "tests/app/CommandFakes.h"
#include "tests/support/TempDir.h"

#include "app/CommandEvent.h"
#include "world/PortalLink.h"
#include "world/WorldDoor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using Command = CommandEvent::Command;

// What a walk of the level found that it does not hold: a door or partner that is not the level's.
std::int32_t StrayPointers(Level& level)
{
    std::vector<const PortalLink*> links;
    for (std::int32_t index = 1; index <= level.NumRooms(); ++index) {
        const Room* room = level.GetRoom(index);
        for (std::int32_t id = 1; room && id <= room->MaxPortalId(); ++id) {
            if (const PortalLink* link = room->GetPortal(id))
                links.push_back(link);
        }
    }
    std::int32_t strays = 0;
    const auto& doors = level.Doors();
    for (const PortalLink* link : links) {
        if (link->partner && std::find(links.begin(), links.end(), link->partner) == links.end())
            ++strays;
        if (link->door &&
            std::none_of(doors.begin(), doors.end(), [&](const auto& door) { return door.get() == link->door; }))
            ++strays;
        if (link->door && link->door->DescriptionName().empty())
            ++strays;
    }
    for (const auto& door : doors) {
        for (const PortalLink* side : {door->firstSide, door->secondSide}) {
            if (side && std::find(links.begin(), links.end(), side) == links.end())
                ++strays;
        }
    }
    return strays;
}

TEST(LevelEditorThreads, CommandsOnTheGameThreadWhileAnotherThreadReadsUnderTheWorldLock)
{
    WorkingDirectory cwd;
    cwd.Dir().Write(DoorPalette::FileName,
                    "[Info]\nBanks=2\n[Bank1]\nName=Doors\nCount=2\n1=door.kof\n2=Crate.kof\n"
                    "[Bank2]\nName=Gates\nCount=1\n1=gate.kof\n");
    WorldFixture fixture;
    fixture.world.doorFiles["gate.kof"] = 7;
    fixture.world.app.prefs.edit.wizardMode = true;
    Troop& troop = fixture.AddTroop(WorldFixture::PortalRoomA, {0.0f, 0.0f, 0.0f});
    troop.mover.SetHeading(std::numbers::pi_v<float> / 2.0f);
    fixture.world.TakeOverPlayer(troop);
    FakeCommandHost host{fixture.world};
    host.editor.palette.Load();

    // Each command with the modifiers that make it act.
    struct Step {
        Command command;
        bool alt;
        bool shift;
    };
    const std::vector<Step> steps{
        {Command::NextDoor, false, true},       {Command::FlipDoor, true, false},
        {Command::NextDoorBank, false, true},   {Command::CompletePortalChange, true, true},
        {Command::ChangeNextRoom, true, false}, {Command::ChangeNextPortal, false, true},
        {Command::DeleteDoor, true, true},      {Command::PrevDoorBank, false, true},
        {Command::ChangePrevRoom, true, false}, {Command::PrevDoor, false, true},
    };

    std::atomic<bool> done{false};
    std::atomic<std::int32_t> strays{0};
    std::atomic<std::int32_t> walks{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::scoped_lock hold(fixture.world.GetWorldLock());
            strays += StrayPointers(*fixture.level);
            ++walks;
        }
    });
    for (int round = 0; round < 100; ++round) {
        for (const Step& step : steps) {
            CommandSeen seen;
            seen.pressed = true;
            seen.held[LevelEditor::AltKey] = step.alt;
            seen.held[LevelEditor::ShiftKey] = step.shift;
            CommandEvent(host, step.command, seen).Execute();
        }
        std::this_thread::yield();
    }
    // At least one walk overlaps the commands' end.
    while (walks.load() == 0)
        std::this_thread::yield();
    done = true;
    reader.join();

    EXPECT_EQ(strays.load(), 0);
    const std::scoped_lock hold(fixture.world.GetWorldLock());
    EXPECT_EQ(StrayPointers(*fixture.level), 0);
    // The commands did act: doors were hung and messages shown.
    EXPECT_FALSE(fixture.level->Doors().empty());
    EXPECT_FALSE(fixture.world.requests.empty());
}

} // namespace
