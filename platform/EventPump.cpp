#include "platform/EventPump.h"

#include "platform/DriverLog.h"
#include "platform/SdlWindow.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// What a posted event carries in its code.
enum PostedCode : Sint32 { PostedWake, PostedClose, PostedQuit, PostedCommand, PostedWork };

std::atomic<bool> platformStarted{false};
std::thread::id mainThread;

std::mutex workLock;
std::deque<std::function<void()>> work;

// Where SDL would poll for events (every millisecond) the main thread waits here instead: woken
// when an event is pushed, and at least every PolledWaitMs for what arrives without a push.
constexpr std::int32_t PolledWaitMs = 10;
// SDL calls its watchers just before it queues the event: a wake that finds the queue still empty
// looks again this soon.
constexpr std::int32_t PushedLateMs = 1;
std::mutex wakeLock;
std::condition_variable wakeSignal;
bool woken = false;

void WakeMainThread()
{
    {
        const std::lock_guard<std::mutex> hold(wakeLock);
        woken = true;
    }
    wakeSignal.notify_one();
}

int WakeOnPush(void*, SDL_Event* event)
{
#if SDL_VERSION_ATLEAST(2, 0, 22)
    // Every poll pushes one of these to mark where it began: no news for a waiter.
    if (event->type == SDL_POLLSENTINEL)
        return 0;
#endif
    WakeMainThread();
    return 0;
}

// The video drivers whose SDL_WaitEvent sleeps until an event comes; with a joystick open SDL polls
// them too.
bool SdlWaitsForEvents()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return false;
    for (const char* waiting : {"x11", "wayland", "windows", "cocoa"}) {
        if (std::strcmp(driver, waiting) == 0)
            return SDL_WasInit(SDL_INIT_JOYSTICK) == 0 || SDL_NumJoysticks() == 0;
    }
    return false;
}

Uint32 PostedEventType()
{
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

void Post(PostedCode code, std::int32_t command = 0, std::int64_t param = 0)
{
    SDL_Event event{};
    event.type = PostedEventType();
    event.user.code = code;
    event.user.data1 = reinterpret_cast<void*>(static_cast<std::intptr_t>(param));
    event.user.data2 = reinterpret_cast<void*>(static_cast<std::intptr_t>(command));
    // Fails only before SDL's events are started, when no one waits for them either.
    SDL_PushEvent(&event);
    // Now that it is queued: the watcher's wake came just before.
    WakeMainThread();
}

bool ConvertPosted(const SDL_Event& e, WindowEvent& event)
{
    switch (e.user.code) {
    case PostedWake:
        event.kind = WindowEvent::Wake;
        return true;
    case PostedClose:
        event.kind = WindowEvent::Close;
        return true;
    case PostedQuit:
        event.kind = WindowEvent::Quit;
        return true;
    case PostedCommand:
        event.kind = WindowEvent::Command;
        event.command = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(e.user.data2));
        event.param = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(e.user.data1));
        return true;
    case PostedWork:
        event.kind = WindowEvent::Work;
        return true;
    default:
        return false;
    }
}

bool ConvertWindowEvent(const SDL_WindowEvent& e, WindowEvent& event)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        event.kind = WindowEvent::Close;
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        event.kind = WindowEvent::Resized;
        event.width = e.data1;
        event.height = e.data2;
        return true;
    case SDL_WINDOWEVENT_MOVED:
        event.kind = WindowEvent::Moved;
        event.x = e.data1;
        event.y = e.data2;
        return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        event.kind = WindowEvent::FocusGained;
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        event.kind = WindowEvent::FocusLost;
        return true;
    default:
        return false;
    }
}

// The event in our terms; false for the events the game has no use for.
bool Convert(const SDL_Event& e, WindowEvent& event)
{
    event = WindowEvent{};
    if (e.type == PostedEventType()) {
        return ConvertPosted(e, event);
    }
    switch (e.type) {
    case SDL_QUIT:
        event.kind = WindowEvent::Close;
        return true;
    case SDL_WINDOWEVENT:
        return ConvertWindowEvent(e.window, event);
    case SDL_APP_WILLENTERBACKGROUND:
        event.kind = WindowEvent::Power;
        event.power = WindowEvent::PowerQuerySuspend;
        return true;
    case SDL_APP_DIDENTERFOREGROUND:
        event.kind = WindowEvent::Power;
        event.power = WindowEvent::PowerResumeSuspend;
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event.key = ScanCodeFromUsage(e.key.keysym.scancode);
        if (event.key == 0) {
            return false;
        }
        event.kind = e.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp;
        event.repeat = e.key.repeat != 0;
        return true;
    case SDL_MOUSEMOTION:
        event.kind = WindowEvent::MouseMove;
        event.x = e.motion.x;
        event.y = e.motion.y;
        event.dx = e.motion.xrel;
        event.dy = e.motion.yrel;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // A second click is a plain press, as for a window class without double clicks.
        const Uint8 b = e.button.button;
        event.button = b == SDL_BUTTON_LEFT ? 1 : b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 3 : 0;
        if (event.button == 0) {
            return false;
        }
        event.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::ButtonDown : WindowEvent::ButtonUp;
        event.x = e.button.x;
        event.y = e.button.y;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool StartPlatform()
{
    if (!platformStarted.load()) {
        mainThread = std::this_thread::get_id();
        platformStarted = true;
    }
    PostedEventType();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return false;
    // Again at every start: SDL forgets its watchers when its event layer stops.
    SDL_DelEventWatch(WakeOnPush, nullptr);
    SDL_AddEventWatch(WakeOnPush, nullptr);
    return true;
}

bool StartVideo()
{
    // Unloading Mesa drops its driver state unfreed, and every window made after that would load
    // it again: video and the GL library stay once started.
    static const bool started = [] {
        QuietVideoProbeErrors();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        // Without GL the windows are made without it and the renderer says so.
        SDL_GL_LoadLibrary(nullptr);
        return true;
    }();
    return started;
}

bool OnMainThread()
{
    return !platformStarted.load() || std::this_thread::get_id() == mainThread;
}

WindowEvent WaitEvent()
{
    WindowEvent event;
    SDL_Event e;
    std::int32_t waitMs = PolledWaitMs;
    while (SDL_WasInit(SDL_INIT_EVENTS) != 0 && !SdlWaitsForEvents()) {
        {
            const std::lock_guard<std::mutex> hold(wakeLock);
            woken = false;
        }
        while (SDL_PollEvent(&e)) {
            if (Convert(e, event)) {
                return event;
            }
        }
        std::unique_lock<std::mutex> hold(wakeLock);
        const bool pushed = wakeSignal.wait_for(hold, std::chrono::milliseconds(waitMs), [] { return woken; });
        waitMs = pushed ? PushedLateMs : PolledWaitMs;
    }
    while (SDL_WaitEvent(&e)) {
        if (Convert(e, event)) {
            return event;
        }
    }
    // No event layer to wait on: nothing will ever come, so the loop must end.
    event.kind = WindowEvent::Quit;
    return event;
}

bool PollEvent(WindowEvent& event)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (Convert(e, event)) {
            return true;
        }
    }
    return false;
}

void PostWake()
{
    Post(PostedWake);
}

void PostClose()
{
    Post(PostedClose);
}

void PostQuit()
{
    Post(PostedQuit);
}

void PostCommand(std::int32_t command, std::int64_t param)
{
    Post(PostedCommand, command, param);
}

void PostToMainThread(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> hold(workLock);
        work.push_back(std::move(task));
    }
    Post(PostedWork);
}

void RunMainThreadWork()
{
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> hold(workLock);
            if (work.empty()) {
                return;
            }
            task = std::move(work.front());
            work.pop_front();
        }
        task();
    }
}
