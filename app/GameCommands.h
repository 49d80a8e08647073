#pragma once
// The two command tables that give the keyboard its meaning. GameCommands is current while the
// game is played: its 63 commands, the player's bindings from "GameKeys.dat" (the 58 defaults and
// the access sequence when that cannot be read) and eleven typed codes; its bindings are written
// back when they changed. HudCommands is current on the HUD screens: eight commands on fixed keys.
//
// The handlers run on the main thread and change only what that thread owns (the typed-code
// state, the pointer's mode, push-to-talk); everything else goes to the game thread: movement as
// movement commands and weapon commands as weapon command events for the player on the game-time
// queue, stamped with the game time of the press, so nothing fires while the game is paused; the
// rest as command events on the real-time queue, so they act in menus and pauses too. A command
// that needs WizardMode does nothing without it; press-only commands post nothing on release.
#include "app/KeyBindings.h"

#include <string>

class GameCommands final : public KeyBindings {
public:
    static constexpr const char* KeyFile = "GameKeys.dat";
    static constexpr std::int32_t CommandCount = 63;
    static constexpr std::int32_t DefaultCount = 58;

    // The commands, then the bindings of the key file or the defaults, then the typed codes.
    GameCommands(CommandHost& host, KeyInput& input, std::string keyFile = KeyFile);
    // The bindings go back to the key file when they changed; a failed write is not reported.
    ~GameCommands() override;

    // The access sequence, then the defaults in their order.
    void InstallDefaultBindings() override;

private:
    std::string keyFile_;
};

class HudCommands final : public KeyBindings {
public:
    // Opened for the table and not read.
    static constexpr const char* IniName = "GameKeys.ini";

    HudCommands(CommandHost& host, KeyInput& input);

    void InstallDefaultBindings() override;
};
