#pragma once
// The HUD's host as tests see it: HUD files served from memory by file name (arguments passed on),
// the game clock, loop and world's eyes as the test sets them, a play key table held as command
// names with their key codes (or a real table's operations), the real key names, and a log of
// what the HUD drew, played, bound and switched through the host. Point log at a RecordingRenderer's calls to see them in frame
// order. Text bitmaps are real unless the test gives a factory (tests/support/RecordingTextBitmap.h).
#include "tests/support/TestAppContext.h"

#include "core/Color4.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "hud/HudHost.h"
#include "hud/HudManager.h"
#include "platform/KeyNames.h"
#include "world/WorldLock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class HudProbe;

class FakeHudHost : public HudHost {
public:
    AppContext& App() override { return app; }
    IniFile OpenHudFile(const std::string& nameString) override
    {
        opened.push_back(nameString);
        const auto tokens = IniFile::SplitArguments(nameString);
        const auto found = tokens.empty() ? files.end() : files.find(tokens.front());
        if (found == files.end())
            return IniFile(std::string());
        std::string arguments;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            // Quoted again, so an argument keeps its blanks.
            const char quote = tokens[i].find('"') == std::string::npos ? '"' : '\'';
            arguments += quote + tokens[i] + quote + ' ';
        }
        MemoryInputStream stream(found->second.data(), found->second.size(), tokens.front());
        return IniFile(stream, arguments);
    }
    std::int32_t GameTime() const override { return gameTime; }
    void PumpEvents() override
    {
        ++pumps;
        // A copy runs, so the hook may replace itself.
        if (const auto run = onPump)
            run();
    }
    bool LevelLoading() const override { return levelLoading; }
    const View* MainView() const override { return mainView; }
    Room* GetRoom(std::int32_t index) override
    {
        const auto found = rooms.find(index);
        return found == rooms.end() ? nullptr : found->second;
    }
    std::optional<CharacterEye> PlayerEye() override { return player; }
    std::optional<CharacterEye> TroopEye(std::int32_t viewerId) override
    {
        const auto found = troops.find(viewerId);
        return found == troops.end() ? std::nullopt : std::optional<CharacterEye>(found->second);
    }
    void DrawPlayerWeapon(View&, Renderer&) override { log->push_back("Host.DrawPlayerWeapon"); }
    RoomTemplate* LoadSceneTemplate(const std::string& name) override
    {
        log->push_back("Host.LoadSceneTemplate(" + name + ")");
        const auto found = roomTemplates.find(name);
        if (found == roomTemplates.end())
            throw KivError("Can't open file for input: " + name);
        return found->second;
    }
    WorldLock& GetWorldLock() override { return worldLock; }
    void DrawFollowedWeapon(View&, Renderer&) override { log->push_back("Host.DrawFollowedWeapon"); }
    Sound* GetSound(const std::string& name, std::int32_t flags) override
    {
        log->push_back("Host.GetSound(" + name + "," + std::to_string(flags) + ")");
        if (missingSounds.contains(name))
            return nullptr;
        auto* sound = reinterpret_cast<Sound*>(&soundTokens.emplace_back());
        soundNames[sound] = name;
        return sound;
    }
    void PlaySound(Sound& sound, std::int32_t flags) override
    {
        log->push_back("Host.PlaySound(" + soundNames.at(&sound) + "," + std::to_string(flags) + ")");
    }
    void ReleaseSound(Sound& sound) override { log->push_back("Host.ReleaseSound(" + soundNames.at(&sound) + ")"); }
    void DrawPointer(Renderer&) override { log->push_back("Host.DrawPointer"); }
    void SetPointerMode(std::int32_t mode) override
    {
        pointerMode = mode;
        log->push_back("Host.SetPointerMode(" + std::to_string(mode) + ")");
    }
    void TurnPlayer(float turn, float pitch) override
    {
        log->push_back(FormatText("Host.TurnPlayer(%g,%g)", static_cast<double>(turn), static_cast<double>(pitch)));
    }
    std::optional<float> PlayerKills() override { return playerKills; }
    std::string CommandKeys(const std::string& command) override
    {
        if (playTable)
            return playTable->keys(command);
        const auto found = commandKeys.find(command);
        return found == commandKeys.end() ? std::string() : found->second;
    }
    void BindKey(std::uint8_t key, const std::string& command) override
    {
        log->push_back("Host.BindKey(" + std::to_string(key) + "," + command + ")");
        if (playTable)
            return playTable->bind(key, command);
        const auto found = commandKeys.find(command);
        if (found == commandKeys.end())
            return;
        found->second.push_back(static_cast<char>(key));
        keysChanged = true;
    }
    void UnbindCommand(const std::string& command) override
    {
        log->push_back("Host.UnbindCommand(" + command + ")");
        if (playTable)
            return playTable->unbind(command);
        if (const auto found = commandKeys.find(command); found != commandKeys.end())
            found->second.clear();
    }
    void MarkKeysChanged() override
    {
        log->push_back("Host.MarkKeysChanged");
        if (playTable)
            return playTable->markChanged();
        keysChanged = true;
    }
    std::string KeyName(std::uint8_t key) override
    {
        const char* name = ScanCodeName(key);
        return name ? name : "";
    }
    char KeyCharacter(std::uint8_t key) override { return ScanCodeToChar(key); }
    void UseKeyTable(HudKeyTable table) override
    {
        keyTable = table;
        log->push_back(std::string("Host.UseKeyTable(") + (table == HudKeyTable::Hud ? "Hud" : "Capture") + ")");
    }
    std::int32_t RunnerState() const override { return runnerState; }
    std::int32_t LevelLoadStatus() const override { return loadStatus; }
    void StartPlaying() override { log->push_back("Host.StartPlaying"); }
    void ResumePlaying() override { log->push_back("Host.ResumePlaying"); }
    void LoadLevel(const std::string& name) override { log->push_back("Host.LoadLevel(" + name + ")"); }
    void RestartLevel() override { log->push_back("Host.RestartLevel"); }
    // As the runner does: a named screen opens at once; an empty name is the runner's to act on.
    void ShowScreen(const std::string& name) override
    {
        log->push_back("Host.ShowScreen(" + name + ")");
        if (!name.empty() && app.hud)
            app.hud->OpenMainScreen(name);
    }
    void PostClose() override { log->push_back("Host.PostClose"); }
    void KeepPlayerTroop() override { log->push_back("Host.KeepPlayerTroop"); }
    void ForgetKeptTroop() override { log->push_back("Host.ForgetKeptTroop"); }
    void InstallDefaultPlayKeys() override { log->push_back("Host.InstallDefaultPlayKeys"); }
    std::optional<HudCharacter> Character(std::int32_t number) override
    {
        const auto found = characters.find(number);
        return found == characters.end() ? std::nullopt : std::optional<HudCharacter>(found->second);
    }
    void SetCharacterName(std::int32_t number, const std::string& name) override
    {
        if (const auto found = characters.find(number); found != characters.end())
            found->second.name = name;
    }
    std::optional<std::int32_t> PlayerWeaponState() override { return weaponState; }
    std::optional<float> PlayerAmmo() override { return ammo; }
    std::optional<std::int32_t> CountDownSeconds() override { return countDown; }
    std::string CurrentLevelFile() override { return levelFile; }
    std::optional<CharacterEye> FollowedTroopEye() override { return followedTroop; }
    std::optional<HudSaveInfo> SaveSlotInfo(std::int32_t slot) override
    {
        const auto found = saves.find(slot);
        return found == saves.end() ? std::nullopt : std::optional<HudSaveInfo>(found->second);
    }
    void LoadSlot(std::int32_t slot) override { log->push_back("Host.LoadSlot(" + std::to_string(slot) + ")"); }
    void SaveSlot(std::int32_t slot, const std::string& description) override
    {
        log->push_back("Host.SaveSlot(" + std::to_string(slot) + "," + description + ")");
    }
    // Into the preferences; into the working directory's preferences file too with writeFiles.
    void WritePreferenceBool(std::string_view section, std::string_view key, bool value) override
    {
        app.prefs.Store(section, key, value);
        Wrote(section, key, value ? "true" : "false");
    }
    void WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value) override
    {
        app.prefs.Store(section, key, value);
        Wrote(section, key, std::to_string(value));
    }
    void WritePreferenceDouble(std::string_view section, std::string_view key, float value) override
    {
        app.prefs.Store(section, key, static_cast<double>(value));
        Wrote(section, key, FormatText("%g", static_cast<double>(value)));
    }
    void WritePreferenceText(std::string_view section, std::string_view key, const std::string& value) override
    {
        app.prefs.Store(section, key, value);
        Wrote(section, key, value);
    }
    std::unique_ptr<TextBitmap> CreateTextBitmap(std::int32_t width, std::int32_t height) override
    {
        return bitmapFactory ? bitmapFactory(width, height) : HudHost::CreateTextBitmap(width, height);
    }

    TestAppContext app;
    // File name (the name string's first token) to its text.
    std::map<std::string, std::string> files;
    // Every name string opened, in order.
    std::vector<std::string> opened;
    std::int32_t gameTime = 0;
    int pumps = 0;
    // Run by every PumpEvents: the due events of a test.
    std::function<void()> onPump;
    bool levelLoading = false;
    const View* mainView = nullptr;
    std::map<std::int32_t, Room*> rooms;
    // The room-file cache: file name to template, not owned; null for a file that holds no room.
    std::map<std::string, RoomTemplate*> roomTemplates;
    WorldLock worldLock;
    std::optional<CharacterEye> player;
    std::map<std::int32_t, CharacterEye> troops;
    // Sound names that GetSound cannot load.
    std::set<std::string> missingSounds;
    std::vector<std::string> events;
    // Where the host and the probes log; events unless the test points it elsewhere.
    std::vector<std::string>* log = &events;
    // The live probes (tests/support/HudProbe.h) by name.
    std::map<std::string, HudProbe*> probes;
    std::int32_t pointerMode = 2;
    std::optional<float> playerKills;
    // The play table: every command it knows, with its keys, one code per byte.
    std::map<std::string, std::string> commandKeys;
    // A real play table's operations, used in place of commandKeys when set.
    struct PlayTable {
        std::function<std::string(const std::string&)> keys;
        std::function<void(std::uint8_t, const std::string&)> bind;
        std::function<void(const std::string&)> unbind;
        std::function<void()> markChanged;
    };
    std::optional<PlayTable> playTable;
    bool keysChanged = false;
    HudKeyTable keyTable = HudKeyTable::Hud;
    std::function<std::unique_ptr<TextBitmap>(std::int32_t, std::int32_t)> bitmapFactory;
    std::int32_t runnerState = 2;
    std::int32_t loadStatus = 1;
    std::map<std::int32_t, HudCharacter> characters;
    std::optional<std::int32_t> weaponState;
    std::optional<float> ammo;
    std::optional<std::int32_t> countDown;
    std::string levelFile;
    std::optional<CharacterEye> followedTroop;
    std::map<std::int32_t, HudSaveInfo> saves;
    bool writeFiles = false;
    // What the probe bindings (tests/support/ProbeBindings.h) answer.
    Color4 probeColour{0.25f, 0.5f, 0.75f, 1.0f};
    float probeValue = 0.0f;
    // The view "lProbe" answers, and the rooms it was asked with.
    View* probeView = nullptr;
    std::vector<const Room*> probeViewRooms;
    std::string probeText;

private:
    void Wrote(std::string_view section, std::string_view key, const std::string& text)
    {
        log->push_back("Host.Write(" + std::string(section) + "," + std::string(key) + "," + text + ")");
        if (writeFiles)
            WritePreferenceString(section, key, text);
    }

    std::deque<char> soundTokens;
    std::map<const Sound*, std::string> soundNames;
};
