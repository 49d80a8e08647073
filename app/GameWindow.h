#pragma once
// The program's one top-level window: made on the main thread with the display mode the
// preferences ask for, it hands its events through a table to its handlers, carries the renderer
// the game thread makes on it, the current key-binding table, the mouse pointer and the game
// clock.
//
// The main thread owns the SDL window and the cursor: the game thread's warps and clips are
// posted to it, unwaited. The renderer pointer is read across threads, so it is an atomic, cleared
// before its renderer goes. The speech recogniser is called on the main thread under a mutex that
// its withdrawal takes too, so the game thread never deletes it in the middle of a call.
#include "app/GameClock.h"
#include "hud/PointerWindow.h"
#include "platform/SdlWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Application;
class CommandTable;
class PointerService;
class Renderer;
class SpeechService;
class WindowHost;

// The first mode with the wanted depth and the size; a 24-bit mode of the system counts as 32
// bits, and so does a wanted depth of 24. None when no mode matches.
std::optional<DisplayMode> ChooseDisplayMode(const std::vector<DisplayMode>& modes, std::int32_t wantedBits,
                                             std::int32_t width, std::int32_t height);

class GameWindow final : public PointerWindow {
public:
    // Window command ids.
    static constexpr std::int32_t CloseCommand = 40001;
    static constexpr std::int32_t SpeechCommand = 64180;
    // A button pressed this soon after the window gained the focus is the click that gave it.
    static constexpr std::int32_t FocusClickMs = 250;
    // The largest XRes and YRes a window may have.
    static constexpr std::int32_t MaxSize = 16384;

    // Starts the video layer: "Can't register window class." when there is none.
    explicit GameWindow(WindowHost& host);
    ~GameWindow() override;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Main thread. Windowed with a sizable frame, or full screen in the first display mode of the
    // wanted depth and size (when there is none, full screen in the desktop's mode with the game's
    // XRes by YRes frame scaled to it); titled with the AppName either way; the cursor hidden.
    // The display's gamma ramp is left alone: the renderers carry the Gamma preference. "Can't
    // create window." for an XRes or YRes outside 1..16384, before the system is asked, and when
    // no window can be made.
    void CreateMainWindow();
    // Main thread: the event to its handler; 0 when it has none.
    std::int32_t Dispatch(const WindowEvent& event);
    // Main thread: the window goes (its Destroy handler runs once); the SDL window itself stays
    // until this object goes, since the game thread may still draw into it.
    void Destroy();
    bool Destroyed() const { return destroyed_; }

    // Game thread: the renderer on the window, sized to the client and set to the game clock.
    void CreateRenderer();
    void DestroyRenderer();
    // Null before CreateRenderer and after DestroyRenderer.
    Renderer* GetRenderer() const { return renderer_.load(std::memory_order_acquire); }

    std::int32_t GetTime() { return clock_.GetTime(); }
    std::int32_t GetTimeAt(std::int32_t systemTime) { return clock_.GetTimeAt(systemTime); }

    // The outgoing table releases its held keys first; null leaves no table current.
    void SetCommandTable(CommandTable* table);
    CommandTable* GetCommandTable() const;
    // Waits for a call to the recogniser in progress; null withdraws it.
    void SetSpeech(SpeechService* speech);
    // Main thread: push-to-talk pressed or released; nothing without a recogniser.
    void PushToTalk(bool pressed);
    PointerService* Pointer() const { return pointer_.get(); }

    // (x, y) in 0..1 of the client area, y from the bottom, moved to the pixel it falls on and
    // written back as that pixel's position at once; the cursor follows on the main thread. A
    // client with no area moves nothing.
    void WarpPointer(float& x, float& y) override;
    // Mouse look's hold on the system pointer (relative mode), kept while the window has the
    // focus; applied on the main thread.
    void HoldPointer(bool hold) override;
    // Main thread: a mouse button to the current table as its key.
    void PointerKeyDown(std::int32_t code) override;
    void PointerKeyUp(std::int32_t code) override;
    // The parent-screen event with the main screen's name, when the host takes commands.
    void PostParentScreen() override;
    // Confines the cursor to the client area when MouseClip is set.
    void ClipPointer();

    // The last client size read, one pair (the game thread warps by it while the main thread
    // resizes).
    struct ClientSize {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    ClientSize Client() const;
    // The size of the frames the game draws: the client's, or XRes by YRes when they are scaled to
    // a full screen of another size.
    ClientSize FrameSize() const;
    WindowHost& Host() const { return host_; }
    // The application the window belongs to; null for another host.
    Application* GetApplication() const;
    // Null before CreateMainWindow.
    SdlWindow* Window() const { return window_.get(); }

private:
    using Handler = std::int32_t (GameWindow::*)(const WindowEvent&);
    struct Route {
        WindowEvent::Kind kind;
        Handler handler;
    };
    static const Route Routes[];

    std::int32_t OnCreate(const WindowEvent&);
    std::int32_t OnDestroy(const WindowEvent&);
    std::int32_t OnClose(const WindowEvent&);
    std::int32_t OnSize(const WindowEvent&);
    std::int32_t OnCommand(const WindowEvent& event);
    std::int32_t OnKeyDown(const WindowEvent& event);
    std::int32_t OnKeyUp(const WindowEvent& event);
    std::int32_t OnMouseMove(const WindowEvent& event);
    std::int32_t OnButton(const WindowEvent& event);
    std::int32_t OnPower(const WindowEvent& event);
    std::int32_t OnFocusGained(const WindowEvent&);
    std::int32_t OnFocusLost(const WindowEvent&);
    std::int32_t OnWork(const WindowEvent&);
    std::int32_t OnActivate(std::int32_t value);

    void ReadClient();
    // Main thread: relative mode while the pointer is held and the window active.
    void ApplyPointerHold();
    void SetClient(std::int32_t width, std::int32_t height);
    // Runs on the main thread: at once there, else posted and dropped if the window has gone.
    template <class F> void OnMain(F&& work);

    WindowHost& host_;
    GameClock clock_;
    std::unique_ptr<SdlWindow> window_;
    // Game thread: the owner; everyone else reads the atomic.
    std::unique_ptr<Renderer> ownedRenderer_;
    std::atomic<Renderer*> renderer_{nullptr};
    mutable std::recursive_mutex keyTableLock_;
    CommandTable* keyTable_ = nullptr;
    std::mutex speechLock_;
    SpeechService* speech_ = nullptr;
    std::unique_ptr<PointerService> pointer_;
    std::atomic<std::uint64_t> client_{0};
    // Cleared while the window is deactivated (focus lost, suspended): key presses are dropped then.
    std::atomic<bool> active_{true};
    std::atomic<bool> holdPointer_{false};
    // Main thread: the first press after the focus came may be the click that brought it; buttons
    // whose press was dropped so have their release dropped too (bit n for button n).
    bool focusClickDue_ = false;
    std::int32_t focusTime_ = 0;
    std::uint32_t swallowedButtons_ = 0;
    // Set when a full-screen start saved the desktop mode, which the window then restores.
    std::optional<DisplayMode> savedMode_;
    // Set when the full screen is the desktop's mode and the game's frame is scaled to it.
    bool scaled_ = false;
    bool destroyed_ = false;
    // Work posted to the main thread checks it is still there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
