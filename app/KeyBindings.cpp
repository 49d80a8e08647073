/*
 * Maps key codes to command handlers and runs them as keys go down and up. Names lead to handlers
 * in one table and codes to handlers in another, so bindings are made and saved by name but
 * dispatched by function pointer. Held keys, typed text and time stamps live in a KeyInput passed
 * in from outside, whose lock guards the tables here as well. Methods ending in Locked expect that
 * lock to be held already. Handlers are gathered under the lock and called after it is released.
 */
#include "app/KeyBindings.h"

#include "app/CommandHost.h"
#include "core/AtomicFileWriter.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TimeMath.h"
#include "platform/KeyNames.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Checked before a code is narrowed to a byte or used as an index into the held keys; a code
// outside the range would otherwise land on another key.
bool IsCode(std::int32_t code)
{
    return code >= 0 && code <= KeyBindings::MaxCode;
}

// The number after a name: blanks skipped, an optional sign, decimal digits; none when there are
// no digits or it does not fit.
bool ReadCode(std::string_view rest, std::int32_t& code)
{
    std::size_t at = 0;
    while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t'))
        ++at;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over here. Text after
    // the digits is ignored, which lets a line ending in a carriage return still parse.
    if (at < rest.size() && rest[at] == '+')
        ++at;
    const char* first = rest.data() + at;
    const char* last = rest.data() + rest.size();
    const auto [end, error] = std::from_chars(first, last, code);
    return error == std::errc() && end != first;
}

} // namespace

KeyBindings::KeyBindings(CommandHost& host, KeyInput& input) : host_(host), input_(input)
{
    AddCommand("DestroyWind", &CloseHandler);
    AddCommand("FWKey", &AccessHandler);
    AddTypedCode("VELD", &CloseHandler);
}

// Adding a name again replaces its handler for later bindings only: keys already bound hold the
// old function pointer and keep calling it.
void KeyBindings::AddCommand(const std::string& name, CommandHandler handler)
{
    const std::lock_guard hold(input_.lock_);
    commands_[name] = handler;
}

void KeyBindings::AddTypedCode(const std::string& code, CommandHandler handler)
{
    const std::lock_guard hold(input_.lock_);
    typedCodes_[code] = handler;
}

// The leader must be registered first: an unknown name stores null, which turns the chord off. The
// handler is copied, so registering the leader again later does not change the chord.
void KeyBindings::SetChord(const std::string& leader, std::initializer_list<std::uint8_t> keys)
{
    const std::lock_guard hold(input_.lock_);
    const auto command = commands_.find(leader);
    chordLeader_ = command == commands_.end() ? nullptr : command->second;
    chordKeys_.assign(keys);
}

bool KeyBindings::TypingCodeLocked() const
{
    const std::string& typed = input_.typed_;
    // In sorted order the first code not below the typed text is the one that starts with it, if
    // any does. "VE" finds "VELD" and is still a code in progress; "VX" finds nothing that starts
    // with it.
    const auto next = typedCodes_.lower_bound(typed);
    return next != typedCodes_.end() && next->first.starts_with(typed);
}

bool KeyBindings::ChordLocked(std::uint8_t code) const
{
    if (!chordLeader_ || std::find(chordKeys_.begin(), chordKeys_.end(), code) == chordKeys_.end())
        return false;
    // The pressed key is already marked held by now, so it is excluded here; otherwise a chord key
    // that is also bound to the leader would complete the chord by itself.
    return std::any_of(keys_.begin(), keys_.end(), [&](const auto& entry) {
        return entry.second == chordLeader_ && entry.first != code && input_.held_[entry.first];
    });
}

void KeyBindings::InstallDefaultBindings()
{
    const std::lock_guard hold(input_.lock_);
    keys_.clear();
    changed_ = true;
    BindLocked(AccessFirstKey, "FWKey");
    BindLocked(AccessSecondKey, "FWKey");
}

void KeyBindings::Bind(std::int32_t code, const std::string& name)
{
    const std::lock_guard hold(input_.lock_);
    BindLocked(code, name);
}

// Unknown names and codes out of range are dropped silently, so a stale line in a key file costs
// only its own binding.
void KeyBindings::BindLocked(std::int32_t code, const std::string& name)
{
    const auto command = commands_.find(name);
    if (command == commands_.end() || !IsCode(code))
        return;
    keys_.emplace(static_cast<std::uint8_t>(code), command->second);
    changed_ = true;
}

void KeyBindings::Unbind(const std::string& name)
{
    const std::lock_guard hold(input_.lock_);
    const auto command = commands_.find(name);
    if (command == commands_.end())
        return;
    // Matches by handler, so keys bound through another name with the same handler go as well.
    std::erase_if(keys_, [&](const auto& entry) { return entry.second == command->second; });
}

std::string KeyBindings::GetKeys(const std::string& name)
{
    const std::lock_guard hold(input_.lock_);
    std::string codes;
    const auto command = commands_.find(name);
    if (command == commands_.end())
        return codes;
    for (const auto& [code, handler] : keys_) {
        // Each key becomes one byte, so code 0 is an embedded null: use the string's size, and
        // read the bytes as unsigned.
        if (handler == command->second)
            codes.push_back(static_cast<char>(code));
    }
    return codes;
}

void KeyBindings::AssignFromIni(const IniFile& file, const std::string& name, std::int32_t defaultCode,
                                CommandHandler handler)
{
    const std::int32_t code = file.GetInt("Assign", name, defaultCode);
    if (!IsCode(code))
        return;
    const std::lock_guard hold(input_.lock_);
    // Binds the handler directly, without a command name. BindingsText writes such a key only if
    // some registered command has the same handler.
    keys_.emplace(static_cast<std::uint8_t>(code), handler);
}

void KeyBindings::KeyDown(std::int32_t value, GameWindow&)
{
    KeyDown(value);
}

void KeyBindings::KeyUp(std::int32_t value, GameWindow&)
{
    KeyUp(value);
}

void KeyBindings::ReleaseAll(GameWindow&)
{
    ReleaseAll();
}

void KeyBindings::KeyDown(std::int32_t value)
{
    const std::uint8_t code = static_cast<std::uint8_t>(value & 0xFF);
    if (!IsCode(code))
        return;
    CommandHandler typedHandler = nullptr;
    std::vector<CommandHandler> handlers;
    bool repeat = false;
    {
        const std::lock_guard hold(input_.lock_);
        // The earlier state tells auto-repeat from a new press, so it must be read before the key
        // is marked held.
        repeat = input_.held_[code];
        input_.held_[code] = true;
        const char typed = ::ScanCodeToChar(code);
        bool typing = false;
        // Repeats add characters too. The whole text since the last clear must equal a code, not
        // just its ending, so after one wrong letter keys act normally again until the text is
        // cleared.
        if (input_.typedMode_ && input_.typed_.size() < KeyInput::MaxTyped && typed != 0) {
            input_.typed_.push_back(typed);
            if (const auto found = typedCodes_.find(input_.typed_); found != typedCodes_.end())
                typedHandler = found->second;
            typing = TypingCodeLocked();
        }
        if (!repeat) {
            const bool chord = !typing && ChordLocked(code);
            // Remembered for KeyUp, which then skips the release handlers of a press that was
            // withheld. Set on new presses only, so a repeat cannot alter what the release will
            // do.
            input_.swallowed_[code] = typing || chord;
            const auto [first, last] = keys_.equal_range(code);
            for (auto entry = first; entry != last; ++entry) {
                // The access sequence may begin anew even where its key starts a code.
                if (!input_.swallowed_[code] || entry->second == &AccessHandler)
                    handlers.push_back(entry->second);
            }
            // The leader's handler runs again with the chord key's value, in place of that key's
            // own binding.
            if (chord)
                handlers.push_back(chordLeader_);
        }
    }
    // Called with the lock released, since handlers may take it themselves, as AccessHandler does.
    // It comes before the repeat test because a repeated character can also complete a code.
    if (typedHandler)
        typedHandler(KeyPress{*this, value, true});
    if (repeat)
        return;
    for (CommandHandler handler : handlers)
        handler(KeyPress{*this, value, true});
    // A swallowed press is still posted to the HUD; only repeats are kept from it.
    host_.PostHudKey(code, RealTimeStamp(host_.App().SystemTime()));
}

void KeyBindings::KeyUp(std::int32_t value)
{
    const std::uint8_t code = static_cast<std::uint8_t>(value & 0xFF);
    if (!IsCode(code))
        return;
    std::vector<CommandHandler> handlers;
    {
        const std::lock_guard hold(input_.lock_);
        input_.held_[code] = false;
        // Reads and clears the mark in one step, so it affects this release alone.
        if (std::exchange(input_.swallowed_[code], false))
            return;
        const auto [first, last] = keys_.equal_range(code);
        for (auto entry = first; entry != last; ++entry)
            handlers.push_back(entry->second);
    }
    for (CommandHandler handler : handlers)
        handler(KeyPress{*this, value, false});
}

void KeyBindings::ReleaseAll()
{
    // The held codes are copied first because KeyUp takes the lock itself and runs handlers that
    // may change the state being walked.
    std::vector<std::int32_t> held;
    {
        const std::lock_guard hold(input_.lock_);
        for (std::int32_t code = 0; code <= MaxCode; ++code) {
            if (input_.held_[static_cast<std::size_t>(code)])
                held.push_back(code);
        }
    }
    for (const std::int32_t code : held)
        KeyUp(code);
}

namespace {

// INT32_MIN means no stamp has been given yet. After that each stamp passes the last even if the
// clock stands still or steps back: times 1000, 1000 and 990 give 1000, 1001 and 1002.
std::int32_t StampAfter(std::int32_t& last, std::int32_t now)
{
    last = last == INT32_MIN ? now : std::max(now, SaturatingAddMs(last, 1));
    return last;
}

} // namespace

// The last stamp is kept in the shared KeyInput, so tables built on the same one draw from a
// single rising sequence.
std::int32_t KeyBindings::RealTimeStamp(std::int32_t now)
{
    const std::lock_guard hold(input_.lock_);
    return StampAfter(input_.lastRealStamp_, now);
}

std::int32_t KeyBindings::GameTimeStamp(std::int32_t now)
{
    const std::lock_guard hold(input_.lock_);
    return StampAfter(input_.lastGameStamp_, now);
}

bool KeyBindings::IsKeyHeld(std::int32_t code)
{
    if (!IsCode(code))
        return false;
    const std::lock_guard hold(input_.lock_);
    return input_.held_[static_cast<std::size_t>(code)];
}

std::array<bool, KeyInput::CodeCount> KeyBindings::HeldKeys()
{
    const std::lock_guard hold(input_.lock_);
    return input_.held_;
}

const char* KeyBindings::ScanCodeName(std::int32_t code)
{
    return ::ScanCodeName(code);
}

char KeyBindings::ScanCodeToChar(std::int32_t code)
{
    return ::ScanCodeToChar(code);
}

std::string KeyBindings::BindingsText()
{
    std::string text;
    const std::lock_guard hold(input_.lock_);
    for (const auto& [code, handler] : keys_) {
        for (const auto& [name, named] : commands_) {
            // The first name with this handler is written and the rest skipped, giving one line
            // per binding. Names sharing a handler therefore come back from a saved file as that
            // first name, with the same effect.
            if (named == handler) {
                text += name + "=" + std::to_string(code) + "\r\n";
                break;
            }
        }
    }
    return text;
}

bool KeyBindings::Save(const std::string& fileName)
{
    const std::string text = BindingsText();
    try {
        WriteFileAtomically(fileName, [&](std::ostream& out) { out.write(text.data(), std::ssize(text)); });
    } catch (const std::exception&) {
        // A key file that cannot be written is not reported: the bindings stay for this run.
        return false;
    }
    // Reached only when the write succeeded, so a failed save leaves the changed mark as it was.
    const std::lock_guard hold(input_.lock_);
    changed_ = false;
    return true;
}

bool KeyBindings::Load(const std::string& fileName)
{
    std::string text;
    try {
        InputFileStream file(fileName);
        char buffer[4096];
        for (std::size_t got; (got = file.Read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, got);
    } catch (const KivError&) {
        // Returns before LoadText clears anything, so an unreadable file leaves the current
        // bindings in place. An empty file does load, and leaves no keys bound.
        return false;
    }
    LoadText(text);
    return true;
}

void KeyBindings::LoadText(const std::string& text)
{
    const std::lock_guard hold(input_.lock_);
    keys_.clear();
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t equals = line.find('=');
        std::int32_t code = 0;
        // A line without an equals sign, with too long a name or without a number is skipped, and
        // reading goes on with the next.
        if (equals == std::string_view::npos || equals > MaxFileName || !ReadCode(line.substr(equals + 1), code))
            continue;
        BindLocked(code, std::string(line.substr(0, equals)));
    }
    // Must come last, because BindLocked marks the table changed for every line it accepts.
    changed_ = false;
}

void KeyBindings::ResetTypedText()
{
    const std::lock_guard hold(input_.lock_);
    input_.typed_.clear();
}

std::string KeyBindings::GetTypedText()
{
    const std::lock_guard hold(input_.lock_);
    return input_.typed_;
}

// Switching the mode leaves the text typed so far in place; ResetTypedText clears it.
void KeyBindings::SetTypedMode(bool on)
{
    const std::lock_guard hold(input_.lock_);
    input_.typedMode_ = on;
}

bool KeyBindings::TypedMode()
{
    const std::lock_guard hold(input_.lock_);
    return input_.typedMode_;
}

bool KeyBindings::Changed()
{
    const std::lock_guard hold(input_.lock_);
    return changed_;
}

void KeyBindings::MarkChanged()
{
    const std::lock_guard hold(input_.lock_);
    changed_ = true;
}

void KeyBindings::CloseHandler(const KeyPress& press)
{
    // Releases are ignored, so one press and release of a bound key asks for a single close.
    if (press.pressed)
        press.table.Host().PostClose();
}

void KeyBindings::AccessHandler(const KeyPress& press)
{
    if (!press.pressed)
        return;
    KeyInput& input = press.table.input_;
    const std::lock_guard hold(input.lock_);
    // The first key arms the sequence and the second completes it; pressing the first again keeps
    // it armed. Keys not bound to this handler never reach it, so pressing one in between does not
    // break the sequence.
    if (input.accessState_ == 0 && press.Code() == AccessFirstKey) {
        input.accessState_ = 1;
    } else if (input.accessState_ == 1 && press.Code() == AccessSecondKey) {
        input.accessState_ = 0;
        // KeyDown has already added the second key's own character if typed mode was on, so
        // clearing here lets the next code start from empty text.
        input.typed_.clear();
        input.typedMode_ = true;
    }
}
