#pragma once
// What the main thread's event pump hands on, in our own terms: the window's own events, and those
// any thread posts to the main thread (wake, close, quit, commands, work to run there).
#include <cstdint>

struct WindowEvent {
    enum Kind : std::int32_t {
        Create, // made by the window itself once it exists
        Destroy, // made by the window itself when it goes
        Close, // the window's close box, the system's quit (SIGINT, SIGTERM), or a posted close
        Quit, // posted once the window is gone: the main loop ends
        Wake, // posted so that the main loop looks at the quit flag again
        Work, // posted work waits for RunMainThreadWork
        Command, // command: the command id; param: its argument
        Resized, // width, height: the new client size
        Moved, // x, y: the new position
        FocusGained,
        FocusLost,
        Power, // power: 0 the system asks to suspend, 7 it resumed
        KeyDown, // key: scan code in bits 0-7, extended-key flag in bit 8 (PC set 1); repeats too
        KeyUp,
        MouseMove, // x, y: client pixels from the top left; dx, dy: the mouse's motion in pixels
        ButtonDown, // button: 1 left, 2 right, 3 middle
        ButtonUp,
    };

    // The power codes of Power.
    static constexpr std::int32_t PowerQuerySuspend = 0;
    static constexpr std::int32_t PowerResumeSuspend = 7;

    Kind kind = Close;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t key = 0;
    std::int32_t button = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t command = 0;
    std::int64_t param = 0;
    std::int32_t power = 0;
    bool repeat = false;
};
