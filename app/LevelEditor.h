#pragma once
// The in-game level editor: with WizardMode on, a designer aims at a doorway of the player's room
// and re-links it, hangs, flips or removes its door, and writes the links back into the level
// description. Its state lives for the run: the door palette, the selected room and portal, and
// the camera-position counter. The command events call Run on the game thread; it takes the
// world lock for the changes and shows its messages after letting go.
#include "app/CommandEvent.h"
#include "app/DoorPalette.h"

#include <cstdint>
#include <string>

class CommandHost;
class Level;

class LevelEditor {
public:
    // Anchors of ids 80..99 mark the camera positions.
    static constexpr std::int32_t FirstCameraPos = 80;
    static constexpr std::int32_t CameraPosEnd = 100;
    // Modifier keys as held with the command.
    static constexpr std::int32_t AltKey = 56;
    static constexpr std::int32_t ShiftKey = 42;
    static constexpr std::int32_t MessageMs = 10000;

    explicit LevelEditor(Archive* archive = nullptr) : palette(archive) { }

    // One editor command as its key handler saw it. Errors of the object loader pass.
    void Run(CommandHost& host, CommandEvent::Command command, const CommandSeen& seen);

    // The level description file the links are written to: the level's file name in the working
    // directory, matched in any case; empty when there is none (or the level came from a room file).
    static std::string DescriptionTarget(const Level& level);

    DoorPalette palette;
    std::int32_t selectedRoom = 0;
    std::int32_t selectedPortal = 0;
    std::int32_t cameraPos = FirstCameraPos;
};
