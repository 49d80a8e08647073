#pragma once
// What the HUD asks of the rest of the game: the application, HUD files, the game clock and loop,
// the world seen through a character's eyes, the player's weapon and kills, menu sounds, the
// pointer, the key bindings and the text bitmaps. The Application implements it; tests fake it. A
// service whose subject is absent (no level loaded, no player, no weapon in hand) answers "none" or
// does nothing.
#include "core/IniFile.h"
#include "core/Matrix34.h"
#include "core/Vertex3.h"
#include "render/TextBitmap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class AppContext;
class Renderer;
class Room;
class RoomTemplate;
class Sound;
class View;
class WorldLock;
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

// A character's figures as the HUD shows them.
struct HudCharacter {
    float health = 0.0f;
    float shield = 0.0f;
    float morale = 0.0f;
    std::string name;
};

// What a saved-game slot holds, as its menu shows it.
struct HudSaveInfo {
    std::string levelFile;
    std::string levelName;
    std::string description;
};

// The command tables the window can hand keys to while a HUD screen is shown: the HUD's own, and
// the one that lets every key through to the HUD alone while a key choice waits for its key.
enum class HudKeyTable { Hud, Capture };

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
    // The player's current weapon in the first person, when the player is a troop holding one,
    // over the view just drawn.
    virtual void DrawPlayerWeapon(View&, Renderer&) { }
    // A view window's room file: its template from the room-file cache, which keeps it; null for a
    // file that opens but holds no room template. A file that cannot be opened is the KivError
    // "Can't open file for input: " and its name.
    virtual RoomTemplate* LoadSceneTemplate(const std::string& name) = 0;
    // The lock of the world's rooms, which a view window's own room takes too.
    virtual WorldLock& GetWorldLock() = 0;
    // The weapon of the troop the view follows, in the first person, unless the troop is dead or
    // holds none.
    virtual void DrawFollowedWeapon(View&, Renderer&) { }
    // The sound system's shared sound of that file with its count raised; null when it cannot be
    // loaded or there is no sound system. The flags go to the sound system as they stand.
    virtual Sound* GetSound(const std::string&, std::int32_t) { return nullptr; }
    virtual void PlaySound(Sound&, std::int32_t) { }
    // Lowers the count that GetSound raised.
    virtual void ReleaseSound(Sound&) { }
    // The settings screens' sound values: volumes 0..127 (the master volume of the sounds, the
    // CD's), and the voices that may play at once (at most 16). Nothing without a sound system.
    virtual void SetMasterVolume(std::int32_t) { }
    virtual void SetCdVolume(std::int32_t) { }
    virtual void SetVoiceLimit(std::int32_t) { }
    // The mouse pointer over a 2-D frame.
    virtual void DrawPointer(Renderer&) { }
    // 1: the buttons act as keys 94 to 96; 2: the menu pointer; 3: mouse look.
    virtual void SetPointerMode(std::int32_t) { }
    // Mouse look: the player's troop turns about the vertical by turn and tilts by pitch (radians);
    // only while the game is played, and nothing without a player.
    virtual void TurnPlayer(float /*turn*/, float /*pitch*/) { }
    // The player troop's kill count; none without a player.
    virtual std::optional<float> PlayerKills() { return std::nullopt; }

    // The play command table's keys of a command, one key code per byte in binding order; empty
    // for a command without keys and for a name that is no command.
    virtual std::string CommandKeys(const std::string&) { return {}; }
    // Adds the key to the command's keys in the play table, marking the table changed; a name
    // that is no command changes nothing.
    virtual void BindKey(std::uint8_t, const std::string&) { }
    // Removes every key of the command from the play table; the changed mark stays as it was.
    virtual void UnbindCommand(const std::string&) { }
    // The play table is saved when it is marked changed.
    virtual void MarkKeysChanged() { }
    // A key code's printable name: "Esc", "L Mouse", empty for 0 and above 96.
    virtual std::string KeyName(std::uint8_t) { return {}; }
    // The character a key types: upper-case letters, digits, punctuation, the blank; 0 for none.
    virtual char KeyCharacter(std::uint8_t) { return 0; }
    // Makes that table current; the keys held under the old one are released first.
    virtual void UseKeyTable(HudKeyTable) { }

    // The game runner: its state (1 quit .. 7 briefing) and the level's load status (3 loaded);
    // the moves the screens' actions ask for. Nothing without a runner.
    virtual std::int32_t RunnerState() const { return 0; }
    virtual std::int32_t LevelLoadStatus() const { return 0; }
    virtual void StartPlaying() { }
    virtual void ResumePlaying() { }
    virtual void LoadLevel(const std::string&) { }
    virtual void RestartLevel() { }
    // A non-empty name opens that screen; an empty one resumes play from a menu or a briefing.
    virtual void ShowScreen(const std::string&) { }
    // Asks the game window to close.
    virtual void PostClose() { }
    // The player's troop carried into the next level, its kills counted afresh; nothing without a
    // player.
    virtual void KeepPlayerTroop() { }
    // The carried troop carries nothing into the next level.
    virtual void ForgetKeptTroop() { }
    // The play table's default keys, marked changed so they are saved at exit.
    virtual void InstallDefaultPlayKeys() { }

    // Number 0: the player's character; any other: the troop that the player's squad and team
    // and that number select. None when there is no such character.
    virtual std::optional<HudCharacter> Character(std::int32_t) { return std::nullopt; }
    virtual void SetCharacterName(std::int32_t, const std::string&) { }
    // The state of the player's current weapon (4 firing); none without one.
    virtual std::optional<std::int32_t> PlayerWeaponState() { return std::nullopt; }
    // The player's count of the ammunition its current weapon mode uses; none without a player or
    // a mode.
    virtual std::optional<float> PlayerAmmo() { return std::nullopt; }
    // The level's remaining time in seconds; none without a level or when its description sets no
    // count-down.
    virtual std::optional<std::int32_t> CountDownSeconds() { return std::nullopt; }
    // The current level's file name; empty without one.
    virtual std::string CurrentLevelFile() { return {}; }
    // The troop that the followed-troop index selects; none when the index is at or past the
    // troops there are (they may have gone since it was set).
    virtual std::optional<CharacterEye> FollowedTroopEye() { return std::nullopt; }

    // Saved-game slots: a slot's record, an empty slot's too; none without the slots.
    virtual std::optional<HudSaveInfo> SaveSlotInfo(std::int32_t) { return std::nullopt; }
    virtual void LoadSlot(std::int32_t) { }
    // The game into the slot, with that description.
    virtual void SaveSlot(std::int32_t, const std::string&) { }

    // The value into the preferences and into the preferences file.
    virtual void WritePreferenceBool(std::string_view section, std::string_view key, bool value) = 0;
    virtual void WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value) = 0;
    virtual void WritePreferenceDouble(std::string_view section, std::string_view key, float value) = 0;
    virtual void WritePreferenceText(std::string_view section, std::string_view key, const std::string& value) = 0;

    // A bitmap for HUD text on the game window: "Error creating text buffer." for a side outside
    // 1..TextBitmap::MaxSide.
    virtual std::unique_ptr<TextBitmap> CreateTextBitmap(std::int32_t width, std::int32_t height)
    {
        return TextBitmap::Create(width, height);
    }

protected:
    HudHost() = default;
    HudHost(const HudHost&) = default;
    HudHost& operator=(const HudHost&) = default;
};
