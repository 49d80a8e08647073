#pragma once
// What the HUD asks of the rest of the game: the application, HUD files, the game clock and loop,
// the world seen through a character's eyes, the player's weapon, menu sounds and the pointer. The
// Application implements it; tests fake it. The services of subsystems still to come answer "none"
// or do nothing until those arrive.
#include "core/IniFile.h"
#include "core/Matrix34.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <optional>
#include <string>

class AppContext;
class Renderer;
class Room;
class Sound;
class View;
class WorldObject;

// A character as the camera sees it at the moment it is looked through.
struct CharacterEye {
    // Only the rotation is used; the position comes separately.
    Matrix34 orientation;
    Vertex3 position;
    // The eye above the position for the current stance.
    Vertex3 stanceOffset;
    // x and y of the velocity, in units per millisecond.
    Vertex2 horizontalVelocity;
    // 3 dead, 5 dying; any other value keeps the camera upright.
    std::int32_t condition = 0;
    // Game milliseconds of the condition's last change.
    std::int32_t conditionTime = 0;
    // The level's 1-based room index that the character's mover holds.
    std::int32_t roomIndex = 0;
    // What the view follows; null for nothing.
    WorldObject* object = nullptr;
};

class HudHost {
public:
    virtual ~HudHost() = default;

    virtual AppContext& App() = 0;
    // A HUD name string: its first token is the file name, read from the HUD archive when that
    // holds it, else from disk; the further tokens are the file's arguments. The result is not
    // loaded when neither has the file.
    virtual IniFile OpenHudFile(const std::string& nameString) = 0;
    // The game clock in milliseconds.
    virtual std::int32_t GameTime() const = 0;
    // Runs the due real-time events; they may open screens.
    virtual void PumpEvents() = 0;
    // While a level loads (game state 3) the loader rebuilds the world: nothing may look into it.
    virtual bool LevelLoading() const = 0;

    // The application's main view; null without one.
    virtual const View* MainView() const { return nullptr; }
    // The current level's room of that 1-based index; null outside the level or without one.
    virtual Room* GetRoom(std::int32_t) { return nullptr; }
    // None without a player.
    virtual std::optional<CharacterEye> PlayerEye() { return std::nullopt; }
    // The troop that the player's character info and this viewer id select; none when no troop
    // answers.
    virtual std::optional<CharacterEye> TroopEye(std::int32_t) { return std::nullopt; }
    // The player's current weapon in the first person, when the player is a troop holding one.
    virtual void DrawPlayerWeapon(Renderer&) { }
    // The sound system's shared sound of that file with its count raised; null when it cannot be
    // loaded or there is no sound system. The flags go to the sound system as they stand.
    virtual Sound* GetSound(const std::string&, std::int32_t) { return nullptr; }
    virtual void PlaySound(Sound&, std::int32_t) { }
    // Lowers the count that GetSound raised.
    virtual void ReleaseSound(Sound&) { }
    // The mouse pointer over a 2-D frame.
    virtual void DrawPointer(Renderer&) { }

protected:
    HudHost() = default;
    HudHost(const HudHost&) = default;
    HudHost& operator=(const HudHost&) = default;
};
