#pragma once
// The demo level's nets as the game's grid builder makes them (the hall, the corridor and the
// office, rooms 1 to 3, joined through their doorways' portal nodes), lent to a fake game under
// one nav mutex. Declared before the game it is lent to, so the nets outlive it. Needs KIV_DATA
// and the room tools.
#include "tests/ai/support/FakeGame.h"
#include "tests/aibridge/DemoNavLevel.h"

#include "aibridge/LevelNavigation.h"

#include <cstdint>
#include <memory>
#include <string>

class DemoNets {
public:
    static constexpr std::int32_t Rooms = 3;
    static constexpr std::int32_t Hall = 1;
    static constexpr std::int32_t Corridor = 2;
    static constexpr std::int32_t Office = 3;

    explicit DemoNets(const std::string& installDir)
    {
        Preferences& prefs = world_.navApp.prefs;
        prefs.graphics.createNodes = true;
        prefs.graphics.createTopLinks = true;
        prefs.nodes.edgeNodes = false;
        prefs.nodes.hexNodeGrid = false;
        prefs.Derive();
        world_.navApp.installDir = installDir;
        level_ = DemoLevel(world_);
        BuildLevelNavigation(*level_, world_.navApp, mutex_);
    }
    // The game answers rooms 1 to 3 with these nets from now on, under its nav mutex.
    void LendTo(FakeGame& game)
    {
        for (std::int32_t room = 1; room <= Rooms; ++room)
            game.UseNet(room, Net(room));
        game.GuardNets();
    }
    NavNet& Net(std::int32_t room) { return level_->GetRoom(room)->GetNavNet(); }

private:
    NavWorld world_;
    NavMutex mutex_;
    std::unique_ptr<Level> level_;
};
