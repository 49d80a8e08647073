#pragma once
// A world with the troop kinds of TroopKinds.h that answers the player, the HUD and the
// game-message switch, writing down the HUD screens opened.
#include "tests/support/FakeGameWorld.h"
#include "tests/support/TroopKinds.h"

#include "objects/CharacterDesc.h"
#include "objects/Troop.h"

#include <memory>
#include <string>
#include <vector>

template <class Base> class TroopWorldOf : public Base {
public:
    TroopWorldOf() { AddTroopFiles(this->files); }

    ActiveObject* PlayerObject() override { return playerObject; }
    void TakeOverPlayer(ActiveObject& object) override
    {
        playerObject = &object;
        this->player = &object;
    }
    void OpenMainScreen(const std::string& name) override { hud.push_back("main " + name); }
    void OpenOverlay(const std::string& name) override { hud.push_back("overlay " + name); }
    bool OnScreenText() const override { return onScreenText; }
    std::int32_t GameTimeAt(std::int32_t systemMs) override { return systemMs + clockOffset; }

    CharacterDesc& Desc(const std::string& name = "Grunt.kof")
    {
        return dynamic_cast<CharacterDesc&>(*this->LoadObjectFile(name));
    }
    // A troop of the kind standing at the position of room 1 at the time, not yet in the world.
    std::unique_ptr<Troop> Make(const Vertex3& at = {}, const std::string& kind = "Grunt.kof", std::int32_t timeMs = 0,
                                std::int32_t room = 1)
    {
        Mover start;
        start.room = room;
        start.startTime = timeMs;
        start.SetTranslation(at);
        return std::make_unique<Troop>(Desc(kind), nullptr, start, *this, timeMs);
    }

    ActiveObject* playerObject = nullptr;
    bool onScreenText = false;
    // What the game clock reads at a system time, less that time.
    std::int32_t clockOffset = 0;
    std::vector<std::string> hud;
};
using TroopWorld = TroopWorldOf<FakeGameWorld>;

inline const Troop* AsTroop(const ActiveObject* object)
{
    return dynamic_cast<const Troop*>(object);
}
