/*
 * Turns script text into a list of steps and plays them as SDL events from a thread of its own.
 * ParseInputScript checks the whole text first, so a bad line throws before anything is played.
 * Play then walks the list, pushing input into SDL's queue or blocking in a wait. The driver
 * thread and the thread that destroys the driver share the Stop flag, through which sleeps and
 * waits are cut short. Handlers must be set before Start, since Play reads them without a lock.
 */
#include "platform/InputScript.h"

#include "core/KivError.h"
#include "platform/SdlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>

// Shared by the driver's thread and the one that destroys the driver. The flag goes from false to
// true once, is read and written under the lock, and is never reset, so a stopped driver stays
// stopped.
struct InputScriptDriver::Stop {
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
};

namespace {

// Carriage returns count as blanks, so a script with Windows line ends parses the same. Like
// TakeWord, it returns a view into the caller's text, valid only while that text lives.
std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The next word of text, which loses it and the blanks after it.
std::string_view TakeWord(std::string_view& text)
{
    // The text must come in without leading blanks, or the word is empty. "move 10 20" gives
    // "move" and leaves "10 20". Once nothing is left the word is empty, which ParseInt refuses,
    // so a missing number is reported as a wrong one.
    const std::size_t end = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : Trim(text.substr(end));
    return word;
}

bool ParseInt(std::string_view text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The whole word must be the number: "12x" stops short of the end and fails, as does a value
    // too large for 32 bits.
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// SDL's scan code of a key's name, or of the game's key code given in decimal; 0 when none.
std::int32_t ScanCodeOf(std::string_view key)
{
    std::int32_t code = 0;
    // A number is tried first, so "1" is the game's key code 1 and not the key SDL names "1".
    if (ParseInt(key, code)) {
        for (std::int32_t usage = 0; usage < SDL_NUM_SCANCODES; ++usage) {
            // Searches the mapping backwards, the first usage that gives the code winning. Code 0
            // is kept from matching, so "down 0" is refused as no key.
            if (code != 0 && ScanCodeFromUsage(usage) == code)
                return usage;
        }
        return 0;
    }
    const std::string name(key);
    return SDL_GetScancodeFromName(name.c_str());
}

// Expects a trimmed, non-empty line. The first word picks the kind, and what follows must be used
// up exactly, so a stray word is an error and is not ignored. The step keeps numbers and no views,
// so it outlives the text.
ScriptStep ParseLine(std::string_view text, std::int32_t line)
{
    ScriptStep step;
    step.line = line;
    const auto fail = [line](const std::string& why) { return KivError("line " + std::to_string(line) + ": " + why); };
    std::string_view rest = text;
    const std::string_view command = TakeWord(rest);
    // Takes the next word as a number; last also demands that nothing follows. "wait-state 4 2000"
    // reads 4 with last false, then 2000 with last true.
    const auto number = [&](std::int32_t& value, const char* what, bool last) {
        const std::string_view word = TakeWord(rest);
        if (!ParseInt(word, value))
            throw fail(std::string("not ") + what + ": \"" + std::string(word) + "\"");
        if (last && !rest.empty())
            throw fail("more than " + std::string(command) + " takes");
    };
    if (command == "down" || command == "up" || command == "tap") {
        step.kind = command == "down" ? ScriptStep::KeyDown : command == "up" ? ScriptStep::KeyUp : ScriptStep::KeyTap;
        // The whole rest is the key, not one word, because SDL's key names can contain blanks.
        step.scanCode = ScanCodeOf(rest);
        if (step.scanCode == 0)
            throw fail("no key \"" + std::string(rest) + "\"");
    } else if (command == "button") {
        const std::string_view how = TakeWord(rest);
        if (how == "down")
            step.kind = ScriptStep::ButtonDown;
        else if (how == "up")
            step.kind = ScriptStep::ButtonUp;
        else if (how == "tap")
            step.kind = ScriptStep::ButtonTap;
        else
            throw fail("a button goes down, up or tap, not \"" + std::string(how) + "\"");
        number(step.button, "a button", true);
        // PushButton indexes its table with this number unchecked, so the range has to be held
        // here.
        if (step.button < 1 || step.button > 3)
            throw fail("buttons are 1 to 3");
    } else if (command == "motion") {
        step.kind = ScriptStep::Motion;
        number(step.dx, "a distance", false);
        number(step.dy, "a distance", true);
    } else if (command == "move") {
        step.kind = ScriptStep::Move;
        number(step.dx, "a position", false);
        number(step.dy, "a position", true);
        // Together with the clamp in Moved this keeps the driver's position from ever being
        // negative.
        if (step.dx < 0 || step.dy < 0)
            throw fail("positions are not negative");
    } else if (command == "wait-state") {
        step.kind = ScriptStep::WaitState;
        number(step.state, "a state", false);
        number(step.ms, "milliseconds", true);
        if (step.ms < 0)
            throw fail("milliseconds are not negative");
    } else if (command == "wait-loaded") {
        step.kind = ScriptStep::WaitLoaded;
        number(step.ms, "milliseconds", true);
        if (step.ms < 0)
            throw fail("milliseconds are not negative");
    } else if (command == "focus") {
        const std::string_view how = TakeWord(rest);
        if (how == "lost")
            step.kind = ScriptStep::FocusLost;
        else if (how == "gained")
            step.kind = ScriptStep::FocusGained;
        else
            throw fail("focus is lost or gained, not \"" + std::string(how) + "\"");
        if (!rest.empty())
            throw fail("more than focus takes");
    } else if (command == "sleep" || command == "wait-play" || command == "wait-frame" || command == "wait-exit") {
        step.kind = command == "sleep" ? ScriptStep::Sleep
            : command == "wait-play"   ? ScriptStep::WaitPlay
            : command == "wait-frame"  ? ScriptStep::WaitFrame
                                       : ScriptStep::WaitExit;
        number(step.ms, "milliseconds", true);
        if (step.ms < 0)
            throw fail("milliseconds are not negative");
    } else if (command == "record") {
        step.kind = ScriptStep::Record;
        const std::string_view how = TakeWord(rest);
        if (how == "start")
            step.record = ScriptStep::RecordStart;
        else if (how == "stop")
            step.record = ScriptStep::RecordStop;
        else if (how == "play")
            step.record = ScriptStep::RecordPlay;
        else
            throw fail("a recording starts, stops or plays, not \"" + std::string(how) + "\"");
        if (!rest.empty())
            throw fail("more than record takes");
    } else if (command == "screenshot") {
        step.kind = ScriptStep::Screenshot;
        if (!rest.empty())
            throw fail("more than screenshot takes");
    } else if (command == "quit") {
        step.kind = ScriptStep::Quit;
        if (!rest.empty())
            throw fail("more than quit takes");
    } else {
        throw fail("no command \"" + std::string(command) + "\"");
    }
    return step;
}

void PushKey(std::int32_t scanCode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scanCode);
    // The key symbol follows from the scan code by SDL's current layout, so code that reads either
    // field sees the same key.
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    SDL_PushEvent(&event);
}

void PushButton(std::int32_t button, bool down, std::int32_t x, std::int32_t y)
{
    // SDL numbers the middle button 2 and the right one 3, the script the other way round, hence a
    // table: button 2 takes entry 1, SDL_BUTTON_RIGHT.
    static constexpr Uint8 Buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = Buttons[button - 1];
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void PushFocus(bool gained)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
}

std::int32_t Moved(std::int32_t at, std::int32_t by)
{
    // Added in 64 bits, since two large 32-bit values could overflow. From 5, a motion of -20
    // gives -15, which is clamped to 0.
    const std::int64_t to = std::int64_t{at} + by;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(to, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

std::vector<ScriptStep> ParseInputScript(const std::string& text)
{
    std::vector<ScriptStep> steps;
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the number in an error is the one an editor shows.
    for (std::int32_t number = 1; std::getline(lines, line); ++number) {
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        steps.push_back(ParseLine(trimmed, number));
    }
    return steps;
}

InputScriptDriver::InputScriptDriver(std::vector<ScriptStep> steps, FrameWait waitFrames, FailureReport report,
                                     StatusQuery status)
    : steps_(std::move(steps)), waitFrames_(std::move(waitFrames)), report_(std::move(report)),
      status_(std::move(status)), stop_(std::make_unique<Stop>())
{
}

InputScriptDriver::~InputScriptDriver()
{
    {
        // Set under the lock so that a SleepFor which has just tested the flag can't miss the
        // notification. The lock must be released before the join, because the thread takes it in
        // Stopping and would never finish.
        const std::lock_guard<std::mutex> hold(stop_->lock);
        stop_->stopping = true;
    }
    stop_->changed.notify_all();
    // A driver that was never started has no thread to join. Otherwise the join keeps the members
    // alive until Play has returned.
    if (thread_.joinable())
        thread_.join();
}

void InputScriptDriver::Start()
{
    // To be called once: assigning over a thread that is still joinable terminates the program.
    thread_ = std::thread([this] { Play(); });
}

void InputScriptDriver::WaitForEventsTaken()
{
    constexpr std::int32_t PollMs = 5;
    for (std::int32_t waited = 0; waited < SettleMs; waited += PollMs) {
        // With no buffer given, SDL counts the queued events and leaves them there. Events from
        // other sources count as well, and an SDL error, which is negative, ends the wait like an
        // empty queue. A time-out is not reported to the caller.
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0 || !SleepFor(PollMs))
            return;
    }
}

void InputScriptDriver::Settle()
{
    WaitForEventsTaken();
    // A frame the pass that runs their events draws, and one that pass began before.
    waitFrames_(2, SettleMs, false, [this] { return Stopping(); });
}

bool InputScriptDriver::WaitForStatus(Status which, std::int32_t value, std::int32_t timeoutMs)
{
    // Polled: the state belongs to the game thread, which waits for no one.
    constexpr std::int32_t PollMs = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so a time-out of 0 still gets one look. A value held for
        // less than a poll interval can be missed.
        if (status_ && status_(which) == value)
            return true;
        if (std::chrono::steady_clock::now() >= deadline || !SleepFor(PollMs))
            return false;
    }
}

void InputScriptDriver::Fail(const ScriptStep& step, const std::string& why)
{
    // A wait that a stop cut short looks like a failed one to Play, so the two are told apart
    // here. Callers must return afterwards, as this can come back.
    if (Stopping())
        return;
    report_("line " + std::to_string(step.line) + ": " + why);
    // Ends the process without running static destructors, which the other threads may still
    // depend on. The report has to come first, since nothing here runs later.
    std::quick_exit(FailureStatus);
}

bool InputScriptDriver::Stopping()
{
    const std::lock_guard<std::mutex> hold(stop_->lock);
    return stop_->stopping;
}

bool InputScriptDriver::SleepFor(std::int32_t ms)
{
    std::unique_lock<std::mutex> hold(stop_->lock);
    // The predicate's value comes back negated: true when the full time has passed, false as soon
    // as the driver is stopping, even if it was before the call. Waking early without a stop goes
    // back to waiting.
    return !stop_->changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stop_->stopping; });
}

void InputScriptDriver::Play()
{
    const auto stopped = [this] { return Stopping(); };
    for (const ScriptStep& step : steps_) {
        if (Stopping())
            return;
        switch (step.kind) {
        case ScriptStep::KeyDown:
        case ScriptStep::KeyUp:
            PushKey(step.scanCode, step.kind == ScriptStep::KeyDown);
            break;
        case ScriptStep::KeyTap:
            // Both events are queued back to back with no pause. A key that must be held for a
            // while takes down, sleep and up.
            PushKey(step.scanCode, true);
            PushKey(step.scanCode, false);
            break;
        case ScriptStep::ButtonDown:
        case ScriptStep::ButtonUp:
            PushButton(step.button, step.kind == ScriptStep::ButtonDown, x_, y_);
            break;
        case ScriptStep::ButtonTap:
            PushButton(step.button, true, x_, y_);
            PushButton(step.button, false, x_, y_);
            break;
        case ScriptStep::Motion:
        case ScriptStep::Move: {
            // With the pointer at 3, a motion of -10 ends at 0 and reports -10, while a move to 0
            // reports -3.
            const std::int32_t x = step.kind == ScriptStep::Move ? step.dx : Moved(x_, step.dx);
            const std::int32_t y = step.kind == ScriptStep::Move ? step.dy : Moved(y_, step.dy);
            SDL_Event event{};
            event.type = SDL_MOUSEMOTION;
            event.motion.x = x;
            event.motion.y = y;
            // A motion is what the mouse reports, even where the position stops at an edge (as
            // it does for a held pointer); a move's is the distance to the new position.
            event.motion.xrel =
                step.kind == ScriptStep::Motion ? step.dx : static_cast<std::int32_t>(std::int64_t{x} - x_);
            event.motion.yrel =
                step.kind == ScriptStep::Motion ? step.dy : static_cast<std::int32_t>(std::int64_t{y} - y_);
            // Stored only after the relative distances, which need the old position. Later button
            // steps click at this point.
            x_ = x;
            y_ = y;
            SDL_PushEvent(&event);
            break;
        }
        case ScriptStep::FocusLost:
        case ScriptStep::FocusGained:
            PushFocus(step.kind == ScriptStep::FocusGained);
            break;
        case ScriptStep::Sleep:
            if (!SleepFor(step.ms))
                return;
            break;
        case ScriptStep::WaitPlay:
        case ScriptStep::WaitFrame:
            // Frames are counted from this call, so one shown during an earlier step does not
            // satisfy it.
            if (!waitFrames_(1, step.ms, step.kind == ScriptStep::WaitPlay, stopped)) {
                Fail(step,
                     std::string(step.kind == ScriptStep::WaitPlay ? "no frame of play" : "no frame") + " within " +
                         std::to_string(step.ms) + " ms");
                return;
            }
            break;
        case ScriptStep::WaitExit:
            // The driver is stopped once the game has ended; nothing comes after an exit.
            if (SleepFor(step.ms))
                Fail(step, "no exit within " + std::to_string(step.ms) + " ms");
            return;
        case ScriptStep::WaitState:
            if (!WaitForStatus(Status::RunnerState, step.state, step.ms)) {
                Fail(step, "no state " + std::to_string(step.state) + " within " + std::to_string(step.ms) + " ms");
                return;
            }
            break;
        case ScriptStep::WaitLoaded:
            if (!WaitForStatus(Status::LoadStatus, 3, step.ms)) {
                Fail(step, "no level loaded within " + std::to_string(step.ms) + " ms");
                return;
            }
            break;
        case ScriptStep::Record:
            // The keys pushed before belong to what is recorded before it.
            WaitForEventsTaken();
            // The handler is optional, and calling an empty function would throw on this thread
            // and terminate the program.
            if (record_)
                record_(step.record);
            break;
        case ScriptStep::Screenshot:
            Settle();
            if (screenshot_) {
                screenshot_();
                // The pass that takes the request and the frame it shoots, so what comes after
                // is not in the shot.
                waitFrames_(2, SettleMs, false, stopped);
            }
            break;
        case ScriptStep::Quit: {
            // Without this the quit could overtake the effect of earlier input. The loop goes on
            // after the quit is pushed, so a wait-exit can follow.
            Settle();
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
            break;
        }
        }
    }
}
