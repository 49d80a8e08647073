#pragma once
// What the window, its events and the input device reach of the application. The Application
// implements it; window tests give a fake.
#include <cstdint>

class AppContext;
class CommandHost;
class GameServices;
class HudService;

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // The queues, the preferences and the system timer.
    virtual AppContext& Context() = 0;
    virtual GameServices& Services() = 0;
    // The window exists: the run time counts from now.
    virtual void WindowCreated() = 0;
    // The window is going: the game stops, and the caller waits for the game thread.
    virtual void StopGame() = 0;
    // Focus lost or regained: the runner pauses or resumes, when there is a runner.
    virtual void PauseGame() = 0;
    virtual void ResumeGame() = 0;
    // The HUD's keys, resizes and loading screen while the game thread's HUD exists; null before
    // and after.
    virtual HudService* HudScreens() = 0;
    // The runner's state; 0 while there is no runner.
    virtual std::int32_t RunnerState() const = 0;
    // What the pointer's back request reaches; null when nothing does.
    virtual CommandHost* Commands() { return nullptr; }

protected:
    WindowHost() = default;
    WindowHost(const WindowHost&) = default;
    WindowHost& operator=(const WindowHost&) = default;
};
