#pragma once
// A command table: key codes bound to commands, commands by name, and typed codes. The window hands
// every key to the table that is current; the mouse pointer hands it its buttons as codes 94 to 96.
// Key codes run from 0 to 96 (the low 8 bits of the value the window passes: the extended flag
// plays no part, so right Ctrl is Ctrl); every operation ignores a code above 96.
//
// A command is its handler: two names with one handler are one command for every lookup by
// handler. A key may carry several handlers, which run in the order they were bound.
//
// Typed codes: once the access sequence (F, then W) has been pressed, every key with a character
// adds it to the typed text, and the whole text is looked up among the typed codes, whose handler
// runs as a press. The text is emptied only by the sequence again, so a second code never matches.
// While the text is the start of a code the key is typing that code, so its own commands do not
// run (T, push to talk, in "GRISTVAL"); once the text can be no code, keys act again.
//
// A chord: while a key of the chord's command is held, the chord's keys run that command (a press,
// with the keys then held) instead of their own commands. A key that ran none of its own commands
// at its press runs none at its release either.
//
// Threads: the held keys, typed text, typed-code mode and access state are shared by every table
// of one KeyInput, and its one mutex guards them and every table's maps. Key messages take it on
// the main thread; Bind, Unbind, GetKeys, Save and ReleaseAll take it on the game thread. Handlers
// run outside it: KeyDown and KeyUp copy the code's handlers first. A handler changes only what the
// main thread owns and posts everything else as an event.
#include "app/GameServices.h"

#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CommandHost;
class IniFile;
class KeyBindings;

// What a handler is given.
struct KeyPress {
    KeyBindings& table;
    // As the caller passed it; its low 8 bits are the key code.
    std::int32_t value;
    bool pressed;

    std::uint8_t Code() const { return static_cast<std::uint8_t>(value & 0xFF); }
};

using CommandHandler = void (*)(const KeyPress& press);

// The input state that every table of the program shares, under one mutex.
class KeyInput {
public:
    static constexpr std::int32_t CodeCount = 97;
    static constexpr std::size_t MaxTyped = 64;

    KeyInput() = default;
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

private:
    friend class KeyBindings;

    std::mutex lock_;
    std::array<bool, CodeCount> held_{};
    // Keys whose press ran none of their own commands (a code's letter, a chord's key).
    std::array<bool, CodeCount> swallowed_{};
    std::string typed_;
    bool typedMode_ = false;
    std::int32_t accessState_ = 0;
    // The last times the keys' events were stamped with, per queue.
    std::int32_t lastRealStamp_ = INT32_MIN;
    std::int32_t lastGameStamp_ = INT32_MIN;
};

class KeyBindings : public CommandTable {
public:
    static constexpr std::int32_t MaxCode = 96;
    // The access sequence: F, then W.
    static constexpr std::uint8_t AccessFirstKey = 33;
    static constexpr std::uint8_t AccessSecondKey = 17;
    // The longest name a key file line may give.
    static constexpr std::size_t MaxFileName = 31;

    // The base commands "DestroyWind" and "FWKey" and the typed code "VELD"; no key bound.
    KeyBindings(CommandHost& host, KeyInput& input);
    ~KeyBindings() override = default;
    KeyBindings(const KeyBindings&) = delete;
    KeyBindings& operator=(const KeyBindings&) = delete;

    // Empties the key map, marks the table changed and binds "FWKey" to the access sequence.
    virtual void InstallDefaultBindings();

    // Binds the code to the named command and marks the table changed; a name that is no command
    // does nothing.
    void Bind(std::int32_t code, const std::string& name);
    // Every key of the named command; the changed mark stays as it was.
    void Unbind(const std::string& name);
    // The key codes of the named command, one a byte in binding order (code 0 is a key); empty for
    // a command without keys and for a name that is no command.
    std::string GetKeys(const std::string& name);
    // The key of that name in section "Assign" (the default code when missing) to the handler,
    // without marking the table changed.
    void AssignFromIni(const IniFile& file, const std::string& name, std::int32_t defaultCode, CommandHandler handler);

    // Main thread. A repeat (the key already held) runs no handler and tells the HUD nothing, but
    // still types.
    void KeyDown(std::int32_t value, GameWindow& window) override;
    void KeyUp(std::int32_t value, GameWindow& window) override;
    // Every held key, in rising code order, gets its key-up handlers.
    void ReleaseAll(GameWindow& window) override;
    // The same without a window (the handlers never use it).
    void KeyDown(std::int32_t value);
    void KeyUp(std::int32_t value);
    void ReleaseAll();

    // The time for a key's event on the real-time or game-time queue: now, but 1 ms after the one
    // stamped before at least, as equal times leave a queue in any order and a release must never
    // run before its press.
    std::int32_t RealTimeStamp(std::int32_t now);
    std::int32_t GameTimeStamp(std::int32_t now);

    bool IsKeyHeld(std::int32_t code) override;
    // The held keys now, one flag a code.
    std::array<bool, KeyInput::CodeCount> HeldKeys();
    // Null above 96; empty for code 0.
    static const char* ScanCodeName(std::int32_t code);
    // 0 above 96 and for a key without a character.
    static char ScanCodeToChar(std::int32_t code);

    // "name=code" and CR LF a binding, in key order, each under the first name (in name order) of
    // its command; bindings without a name write nothing. The file replaces the old one only once
    // whole. True when it was written; then the table is no longer marked changed.
    bool Save(const std::string& fileName);
    // The text Save writes.
    std::string BindingsText();
    // The bindings of a key file in place of the table's; false, and the table as it was, when
    // the file cannot be opened. A line binds only when its name is a command and its number
    // reads; any other line is skipped. Then the table is no longer marked changed.
    bool Load(const std::string& fileName);
    // Load from the bytes of a file.
    void LoadText(const std::string& text);

    void ResetTypedText();
    std::string GetTypedText();
    void SetTypedMode(bool on);
    bool TypedMode();
    bool Changed();
    // The table is saved at its end, as if a binding had changed.
    void MarkChanged();

    CommandHost& Host() const { return host_; }

protected:
    // Constructors only: the table's names and codes never change afterwards.
    void AddCommand(const std::string& name, CommandHandler handler);
    void AddTypedCode(const std::string& code, CommandHandler handler);
    // The named command (entered before) leads a chord of these keys.
    void SetChord(const std::string& leader, std::initializer_list<std::uint8_t> keys);

private:
    static void CloseHandler(const KeyPress& press);
    static void AccessHandler(const KeyPress& press);

    // Under the lock.
    void BindLocked(std::int32_t code, const std::string& name);
    // Under the lock: whether the typed text is a typed code or the start of one.
    bool TypingCodeLocked() const;
    // Under the lock: whether the code is a chord key pressed while a key of its leader is held.
    bool ChordLocked(std::uint8_t code) const;

    CommandHost& host_;
    KeyInput& input_;
    std::multimap<std::uint8_t, CommandHandler> keys_;
    std::map<std::string, CommandHandler> commands_;
    std::map<std::string, CommandHandler> typedCodes_;
    CommandHandler chordLeader_ = nullptr;
    std::vector<std::uint8_t> chordKeys_;
    bool changed_ = false;
};

// The table current while a key choice of the HUD waits for its key: the base commands and no key,
// so the key reaches the HUD alone.
class CaptureCommands final : public KeyBindings {
public:
    using KeyBindings::KeyBindings;
};
