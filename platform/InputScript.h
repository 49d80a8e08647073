#pragma once
// The input driver of headless runs: a script of lines, each one step, played on a thread of its
// own that pushes real SDL events, so the game sees them as a player's:
//   down KEY | up KEY | tap KEY    a key by SDL's name ("F12", "Up", "Space", "Left Shift") or by
//                                  the game's decimal key code (88 is F12)
//   button down|up|tap N           mouse button 1 left, 2 right, 3 middle
//   motion DX DY                   the mouse moved by that many pixels (its position stops at the
//                                  window's top and left edges; the motion it reports does not)
//   move X Y                       the mouse to that pixel of the window (from the top left)
//   focus lost | focus gained      the window lost or regained the focus
//   sleep MS                       a pause
//   wait-play MS                   until the game plays and has shown a frame since, MS at most
//   wait-frame MS                  until the game has shown a frame since, whatever it shows
//                                  (menus, loading, play), MS at most
//   wait-state N MS                until the game runner is in state N, MS at most
//   wait-loaded MS                 until the level has loaded (load status 3), MS at most
//   quit                           the system's quit, once the window has taken every event
//                                  before it and the game has drawn two frames since (SettleMs
//                                  at most), so what they asked for is done
//   wait-exit MS                   until the program ends, MS at most (after quit: a game that
//                                  does not end is a failure)
//   record start|stop|play         the event recording starts, stops and saves, or plays,
//                                  asked of the game once the window has taken every event before
//                                  it; nothing when the program gave no recording handler
//   screenshot                     a frame written as a screenshot (KivScr<n>.tga), once the
//                                  game has taken what came before it as quit waits; the step
//                                  ends once the shot is taken. A key cannot do it everywhere:
//                                  a key row capturing takes every key
// Blank lines and lines starting with '#' are skipped. A wait that times out ends the process with
// status 3; one cut short by the game's own end ends quietly, so the game's status stands. The
// program sets it up only when asked.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ScriptStep {
    enum Kind : std::int32_t {
        KeyDown,
        KeyUp,
        KeyTap,
        ButtonDown,
        ButtonUp,
        ButtonTap,
        Motion,
        Move,
        FocusLost,
        FocusGained,
        Sleep,
        WaitPlay,
        WaitFrame,
        WaitExit,
        WaitState,
        WaitLoaded,
        Quit,
        Record,
        Screenshot,
    };
    enum RecordMode : std::int32_t { RecordStart, RecordStop, RecordPlay };

    Kind kind = Quit;
    // The line of the script, from 1.
    std::int32_t line = 0;
    // SDL's scan code of a key step.
    std::int32_t scanCode = 0;
    // 1 left, 2 right, 3 middle.
    std::int32_t button = 0;
    // A motion's distance, or a move's position.
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t ms = 0;
    RecordMode record = RecordStart;
    // The runner state a wait-state waits for.
    std::int32_t state = 0;
};

// Every step of the script text; a line that is no step is a KivError "line N: " and why.
std::vector<ScriptStep> ParseInputScript(const std::string& text);

class InputScriptDriver {
public:
    // Whether the game has presented that many frames since the call (and plays, when asked),
    // within timeoutMs; it gives up early (false) once stopped() says so.
    using FrameWait = std::function<bool(std::int32_t frames, std::int32_t timeoutMs, bool playing,
                                         const std::function<bool()>& stopped)>;
    // Where a failed step is told, before the process ends with status 3.
    using FailureReport = std::function<void(const std::string& text)>;
    // The game's runner state, or its level's load status; any thread.
    enum class Status { RunnerState, LoadStatus };
    using StatusQuery = std::function<std::int32_t(Status which)>;

    // How long a quit waits for the game to take what came before it.
    static constexpr std::int32_t SettleMs = 10000;

    // Where record steps go, on the driver's thread.
    using RecordRequest = std::function<void(ScriptStep::RecordMode mode)>;
    // Where screenshot steps go, on the driver's thread.
    using ScreenshotRequest = std::function<void()>;

    // Without a status query, the state and load waits time out.
    InputScriptDriver(std::vector<ScriptStep> steps, FrameWait waitFrames, FailureReport report,
                      StatusQuery status = nullptr);
    // Before Start.
    void SetRecordRequest(RecordRequest request) { record_ = std::move(request); }
    // Before Start; without it screenshot steps do nothing.
    void SetScreenshotRequest(ScreenshotRequest request) { screenshot_ = std::move(request); }
    // Stops between steps and waits for the thread.
    ~InputScriptDriver();
    InputScriptDriver(const InputScriptDriver&) = delete;
    InputScriptDriver& operator=(const InputScriptDriver&) = delete;

    // The steps on their own thread, once SDL's events have started.
    void Start();

    // The exit status of a script that failed.
    static constexpr int FailureStatus = 3;

private:
    void Play();
    // False when the driver was stopped meanwhile.
    bool SleepFor(std::int32_t ms);
    // Whether the driver is being stopped: the game has ended.
    bool Stopping();

    // Until the window has taken every event pushed, SettleMs at most.
    void WaitForEventsTaken();
    // WaitForEventsTaken, then two frames drawn (SettleMs at most), so what the events asked for
    // is done.
    void Settle();
    // Until the status has that value, timeoutMs at most; false on a time-out or a stop.
    bool WaitForStatus(Status which, std::int32_t value, std::int32_t timeoutMs);
    // Tells the step and ends the process with FailureStatus; returns only when the game has ended
    // meanwhile (the wait was cut short), so its own status stands.
    void Fail(const ScriptStep& step, const std::string& why);

    std::vector<ScriptStep> steps_;
    FrameWait waitFrames_;
    FailureReport report_;
    RecordRequest record_;
    ScreenshotRequest screenshot_;
    StatusQuery status_;
    std::thread thread_;
    struct Stop;
    std::unique_ptr<Stop> stop_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
};
