#pragma once
// The mouse, as menu pointing or as mouse look. The window hands it every move and button on the
// main thread; it posts what the game thread must do as events on the real-time queue.
//
// Modes: 1, the buttons act as keys (94 left, 95 right, 96 middle) and moves reach the screens with
// no pointer drawn; 2, the menu pointer, drawn, whose left click goes to the screens and whose right
// click goes back from the main screen; 3, mouse look: the system pointer is held at the centre and
// each motion turns and tilts the player. The window holds the pointer for mouse look (on X11 and
// Wayland alike the platform's relative mode, not warps that a window system may refuse) and hands
// on the mouse's own motion; leaving mouse look lets the pointer go at the centre, where the menu
// pointer then starts.
//
// Threads: the mode is set by the runner on the game thread and changed by the NextMouseMode key on
// the main thread, so it is an atomic, changed under the lock of the position so that the window
// is asked to hold the pointer in the order of the changes. A move event keeps
// the mode it was posted in, so a motion never reaches the screens as a position, nor a position
// turns the player.
#include "core/Event.h"
#include "core/Vertex3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class HudElement;
class HudHost;
class PointerWindow;
class Renderer;

class MousePointer {
public:
    enum Mode : std::int32_t { ButtonsAsKeys = 1, Menu = 2, MouseLook = 3 };
    static constexpr std::int32_t LeftButton = 94;
    static constexpr std::int32_t RightButton = 95;
    static constexpr std::int32_t MiddleButton = 96;
    // The half length of the cross drawn without a cursor HUD, in pixels.
    static constexpr float CrossPixels = 5.0f;

    // At the centre, moved there in the window; mode 3 with the MouseLook preference, else 2.
    MousePointer(PointerWindow& window, HudHost& host);
    MousePointer(const MousePointer&) = delete;
    MousePointer& operator=(const MousePointer&) = delete;

    // Main thread: x from the left, y from the bottom, 0..1 of the client area.
    // Ignored in mode 3, which turns by motions only.
    void OnMove(float x, float y);
    // Main thread: the mouse's motion in fractions of the client area, y up. Mode 3 only.
    void OnMotion(float dx, float dy);
    void OnButton(std::int32_t code, bool pressed);

    // Any thread. Mode 3 holds the pointer at the centre again.
    void SetMode(std::int32_t mode);
    // 1 after 3; returns the new mode.
    std::int32_t NextMode();
    std::int32_t GetMode() const { return mode_.load(); }
    Vertex2 Position() const;

    // Game thread: a file of that name through the HUD's cache, drawn in place of the cross; an
    // empty name keeps none.
    void LoadCursorHud(const std::string& name);
    // Game thread, after the screens: in mode 2 the cursor HUD at the position, else a green cross.
    void Draw(Renderer& renderer);

    HudHost& Host() const { return host_; }

private:
    void Post(std::unique_ptr<Event> event);
    // Under positionLock_.
    void CentreLocked();
    // Under positionLock_: the mode becomes that one, the pointer held or let go at the centre.
    void ChangeModeLocked(std::int32_t mode);

    PointerWindow& window_;
    HudHost& host_;
    std::atomic<std::int32_t> mode_;
    mutable std::mutex positionLock_;
    Vertex2 position_{0.5f, 0.5f};
    HudElement* cursor_ = nullptr;
};

// A move: in mode 3 the mouse's motion, which turns (x) and tilts (y) the player by the
// MouseSpeed preference (the tilt reversed by MouseInvert); in the other modes the new position,
// for the screens.
class PointerMoveEvent final : public Event {
public:
    PointerMoveEvent(MousePointer& pointer, std::int32_t mode, Vertex2 value)
        : pointer_(pointer), mode_(mode), value_(value)
    {
    }

    void Execute() override;

    std::int32_t Mode() const { return mode_; }
    Vertex2 Value() const { return value_; }

private:
    MousePointer& pointer_;
    std::int32_t mode_;
    Vertex2 value_;
};

// A left click of the menu pointer at its position, for the screens.
class PointerClickEvent final : public Event {
public:
    PointerClickEvent(MousePointer& pointer, Vertex2 position) : pointer_(pointer), position_(position) { }

    void Execute() override;

    Vertex2 Position() const { return position_; }

private:
    MousePointer& pointer_;
    Vertex2 position_;
};
