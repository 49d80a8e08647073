#include "app/GameWindow.h"

#include "app/Application.h"
#include "app/CommandHost.h"
#include "app/GameServices.h"
#include "app/ParentScreenEvent.h"
#include "app/WindowHost.h"
#include "app/WindowResizeEvent.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/FloatToInteger.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "platform/EventPump.h"
#include "platform/GlContext.h"
#include "render/Renderer.h"
#include "render/opengl/GlRenderer.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

std::int32_t AsThirtyTwo(std::int32_t bits)
{
    return bits == 24 ? 32 : bits;
}

// The pixel a fraction of a client length falls on; false when it is no pixel at all.
bool TruncatedPixel(float value, std::int32_t& pixel)
{
    const std::optional<std::int32_t> whole = CheckedInteger<std::int32_t>(value);
    pixel = whole.value_or(pixel);
    return whole.has_value();
}

} // namespace

std::optional<DisplayMode> ChooseDisplayMode(const std::vector<DisplayMode>& modes, std::int32_t wantedBits,
                                             std::int32_t width, std::int32_t height)
{
    for (const DisplayMode& mode : modes) {
        if (AsThirtyTwo(mode.bitsPerPixel) == AsThirtyTwo(wantedBits) && mode.width == width && mode.height == height) {
            return mode;
        }
    }
    return std::nullopt;
}

// The message map.
const GameWindow::Route GameWindow::Routes[] = {
    {WindowEvent::Create, &GameWindow::OnCreate},
    {WindowEvent::Destroy, &GameWindow::OnDestroy},
    {WindowEvent::Close, &GameWindow::OnClose},
    {WindowEvent::Resized, &GameWindow::OnSize},
    {WindowEvent::Moved, &GameWindow::OnSize},
    {WindowEvent::Command, &GameWindow::OnCommand},
    {WindowEvent::KeyDown, &GameWindow::OnKeyDown},
    {WindowEvent::KeyUp, &GameWindow::OnKeyUp},
    {WindowEvent::MouseMove, &GameWindow::OnMouseMove},
    {WindowEvent::ButtonDown, &GameWindow::OnButton},
    {WindowEvent::ButtonUp, &GameWindow::OnButton},
    {WindowEvent::Power, &GameWindow::OnPower},
    {WindowEvent::FocusGained, &GameWindow::OnFocusGained},
    {WindowEvent::FocusLost, &GameWindow::OnFocusLost},
    {WindowEvent::Work, &GameWindow::OnWork},
};

GameWindow::GameWindow(WindowHost& host) : host_(host), clock_(host.Context().Prefs().physics.timeScale)
{
    if (!StartVideo()) {
        throw KivError("Can't register window class.");
    }
}

GameWindow::~GameWindow()
{
    renderer_.store(nullptr);
    SetSpeech(nullptr);
}

void GameWindow::CreateMainWindow()
{
    const Preferences& prefs = host_.Context().Prefs();
    const GraphicsPreferences& graphics = prefs.graphics;
    if (graphics.xRes < 1 || graphics.xRes > MaxSize || graphics.yRes < 1 || graphics.yRes > MaxSize) {
        throw KivError("Can't create window.");
    }
    WindowSpec spec;
    spec.x = 0;
    spec.y = 0;
    spec.width = graphics.xRes;
    spec.height = graphics.yRes;
    spec.pixelFormat = GlRenderer::PixelFormatFor(graphics);
    // Named in every mode, so that task lists and window switchers show it.
    spec.title = prefs.misc.appName;
    if (graphics.fullScreen) {
        spec.borderless = true;
        // The Direct3D renderer changes the mode itself.
        if (!graphics.direct3D) {
            savedMode_ = DesktopDisplayMode();
            const std::int32_t wanted = graphics.bpp24 ? 32 : savedMode_ ? savedMode_->bitsPerPixel : 0;
            spec.mode = ChooseDisplayMode(ListDisplayModes(), wanted, graphics.xRes, graphics.yRes);
            spec.fullScreen = spec.mode.has_value();
            // No mode of the size: the desktop's own, with the game's frame scaled to fill it.
            spec.desktopFullScreen = !spec.fullScreen;
            scaled_ = spec.desktopFullScreen;
        }
    }
    SdlWindow::HideCursor();
    window_ = std::make_unique<SdlWindow>(spec);
    Dispatch(WindowEvent{WindowEvent::Create});
    window_->Show();
}

std::int32_t GameWindow::Dispatch(const WindowEvent& event)
{
    for (const Route& route : Routes) {
        if (route.kind == event.kind) {
            return (this->*route.handler)(event);
        }
    }
    return 0;
}

void GameWindow::Destroy()
{
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    Dispatch(WindowEvent{WindowEvent::Destroy});
}

GameWindow::ClientSize GameWindow::Client() const
{
    const std::uint64_t packed = client_.load(std::memory_order_acquire);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(packed))};
}

GameWindow::ClientSize GameWindow::FrameSize() const
{
    if (scaled_) {
        const GraphicsPreferences& graphics = host_.Context().Prefs().graphics;
        return {graphics.xRes, graphics.yRes};
    }
    return Client();
}

void GameWindow::ReadClient()
{
    SetClient(window_->ClientWidth(), window_->ClientHeight());
}

void GameWindow::SetClient(std::int32_t width, std::int32_t height)
{
    client_.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) |
                      static_cast<std::uint32_t>(height),
                  std::memory_order_release);
}

template <class F> void GameWindow::OnMain(F&& work)
{
    if (OnMainThread()) {
        work();
        return;
    }
    PostToMainThread([alive = std::weak_ptr<int>(alive_), work = std::forward<F>(work)] {
        if (alive.lock()) {
            work();
        }
    });
}

std::int32_t GameWindow::OnCreate(const WindowEvent&)
{
    const GraphicsPreferences& graphics = host_.Context().Prefs().graphics;
    if (!graphics.fullScreen && graphics.force640 &&
        (window_->ClientWidth() != graphics.xRes || window_->ClientHeight() != graphics.yRes)) {
        window_->SetClientSize(graphics.xRes, graphics.yRes);
        window_->SetPosition(50, 50);
    }
    ReadClient();
    pointer_ = host_.Services().MakePointer(*this);
    host_.WindowCreated();
    return 0;
}

std::int32_t GameWindow::OnDestroy(const WindowEvent&)
{
    host_.StopGame();
    if (savedMode_) {
        window_->LeaveFullScreen();
    }
    window_->ReleaseCursor();
    PostQuit();
    return 0;
}

std::int32_t GameWindow::OnClose(const WindowEvent&)
{
    Destroy();
    return 0;
}

std::int32_t GameWindow::OnSize(const WindowEvent& event)
{
    if (event.kind == WindowEvent::Resized) {
        SetClient(event.width, event.height);
    } else {
        ReadClient();
    }
    if (GetRenderer()) {
        const ClientSize frame = FrameSize();
        AppContext& app = host_.Context();
        // A real-time event, stamped with the system timer.
        app.RealTimeQueue().Post(app.SystemTime(),
                                 std::make_unique<WindowResizeEvent>(*this, frame.width, frame.height));
    }
    ClipPointer();
    return 0;
}

std::int32_t GameWindow::OnCommand(const WindowEvent& event)
{
    if (event.command == CloseCommand) {
        Destroy();
    } else if (event.command == SpeechCommand) {
        const std::lock_guard<std::mutex> hold(speechLock_);
        if (speech_) {
            speech_->OnMessage(event.param);
        }
    }
    return 0;
}

std::int32_t GameWindow::OnKeyDown(const WindowEvent& event)
{
    // A window without the focus gets no keys: one arriving then (injected) would move the player
    // as play resumes. Releases still pass, so nothing stays held.
    if (!active_.load())
        return 0;
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    // A repeat of a key the table does not hold was pressed before a table switch released it:
    // passed on, it would be a new press there (the Enter that began a key capture binding Enter).
    if (keyTable_ && (!event.repeat || keyTable_->IsKeyHeld(event.key & 0xFF))) {
        keyTable_->KeyDown(event.key, *this);
    }
    return 0;
}

std::int32_t GameWindow::OnKeyUp(const WindowEvent& event)
{
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    if (keyTable_) {
        keyTable_->KeyUp(event.key, *this);
    }
    return 0;
}

std::int32_t GameWindow::OnMouseMove(const WindowEvent& event)
{
    const ClientSize client = Client();
    if (!pointer_ || client.width <= 0 || client.height <= 0) {
        return 0;
    }
    // Where the frame shows: the whole client area, or the scaled frame between its bars, in
    // pixels from the top left.
    FrameRect shown{0, 0, client.width, client.height};
    if (scaled_) {
        const ClientSize frame = FrameSize();
        const FrameRect rect = LetterboxRect(frame.width, frame.height, client.width, client.height);
        if (rect.width > 0 && rect.height > 0) {
            shown = {rect.x, client.height - rect.y - rect.height, rect.width, rect.height};
        }
    }
    const auto width = static_cast<float>(shown.width);
    const auto height = static_cast<float>(shown.height);
    pointer_->OnMove(static_cast<float>(event.x - shown.x) / width,
                     1.0f - static_cast<float>(event.y - shown.y) / height);
    // Without the focus the pointer is free: its motion is the way to another window and back,
    // which is no look (coming back, it would swing the view by all of it).
    if ((event.dx != 0 || event.dy != 0) && active_.load()) {
        pointer_->OnMotion(static_cast<float>(event.dx) / width, -static_cast<float>(event.dy) / height);
    }
    return 0;
}

std::int32_t GameWindow::OnButton(const WindowEvent& event)
{
    constexpr std::int32_t FirstButtonCode = 94;
    if (!pointer_ || event.button < 1 || event.button > 3) {
        return 0;
    }
    // The click that gives the window the focus (it may come just before or just after the
    // focus) is the player's way into the window, not a shot nor a menu click; its release goes
    // with it.
    const std::uint32_t bit = 1U << event.button;
    const bool pressed = event.kind == WindowEvent::ButtonDown;
    if (pressed) {
        const bool focusClick =
            !active_.load() || (focusClickDue_ && host_.Context().SystemTime() - focusTime_ <= FocusClickMs);
        focusClickDue_ = false;
        if (focusClick) {
            swallowedButtons_ |= bit;
            return 0;
        }
    } else if ((swallowedButtons_ & bit) != 0) {
        swallowedButtons_ &= ~bit;
        return 0;
    }
    pointer_->OnButton(FirstButtonCode + event.button - 1, pressed);
    return 0;
}

std::int32_t GameWindow::OnPower(const WindowEvent& event)
{
    // Suspend query: deactivated; the three resume events: activated; anything else is ignored.
    std::int32_t value = 2;
    if (event.power == 0) {
        value = 0;
    } else if (event.power >= 6 && event.power <= 8) {
        value = 1;
    }
    return OnActivate(value);
}

std::int32_t GameWindow::OnFocusGained(const WindowEvent&)
{
    return OnActivate(1);
}

std::int32_t GameWindow::OnFocusLost(const WindowEvent&)
{
    return OnActivate(0);
}

std::int32_t GameWindow::OnActivate(std::int32_t value)
{
    if (value == 0) {
        active_ = false;
        ApplyPointerHold();
        window_->ReleaseCursor();
        host_.PauseGame();
    } else if (value == 1) {
        if (!active_.exchange(true)) {
            focusClickDue_ = true;
            focusTime_ = host_.Context().SystemTime();
        }
        ApplyPointerHold();
        ClipPointer();
        host_.ResumeGame();
    }
    return 0;
}

std::int32_t GameWindow::OnWork(const WindowEvent&)
{
    RunMainThreadWork();
    return 0;
}

void GameWindow::CreateRenderer()
{
    ownedRenderer_ = host_.Services().MakeRenderer(*window_, host_.Context());
    Renderer* renderer = ownedRenderer_.get();
    renderer_.store(renderer, std::memory_order_release);
    const ClientSize frame = FrameSize();
    renderer->Resize(frame.width, frame.height);
    ClipPointer();
    renderer->frameTime = GetTime();
    // A window that lost the focus while the renderer was being made draws nothing until it is back.
    renderer->SetActive(active_.load());
}

void GameWindow::DestroyRenderer()
{
    renderer_.store(nullptr, std::memory_order_release);
    ownedRenderer_.reset();
}

void GameWindow::SetSpeech(SpeechService* speech)
{
    const std::lock_guard<std::mutex> hold(speechLock_);
    speech_ = speech;
}

void GameWindow::PushToTalk(bool pressed)
{
    const std::lock_guard<std::mutex> hold(speechLock_);
    if (!speech_) {
        return;
    }
    if (pressed) {
        speech_->StartListening();
    } else {
        speech_->StopListening();
    }
}

void GameWindow::SetCommandTable(CommandTable* table)
{
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    if (keyTable_) {
        keyTable_->ReleaseAll(*this);
    }
    keyTable_ = table;
}

CommandTable* GameWindow::GetCommandTable() const
{
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    return keyTable_;
}

void GameWindow::WarpPointer(float& x, float& y)
{
    const ClientSize client = Client();
    std::int32_t pixelX = 0;
    std::int32_t pixelY = 0;
    if (client.width <= 0 || client.height <= 0 || !TruncatedPixel(static_cast<float>(client.width) * x, pixelX) ||
        !TruncatedPixel(static_cast<float>(client.height) * (1.0f - y), pixelY)) {
        return;
    }
    x = static_cast<float>(pixelX) / static_cast<float>(client.width);
    y = 1.0f - static_cast<float>(pixelY) / static_cast<float>(client.height);
    OnMain([this, pixelX, pixelY] { window_->WarpCursor(pixelX, pixelY); });
}

void GameWindow::HoldPointer(bool hold)
{
    holdPointer_ = hold;
    OnMain([this] { ApplyPointerHold(); });
}

void GameWindow::ApplyPointerHold()
{
    // Only while the window has the focus: a window in the background leaves the pointer to the
    // desktop, and takes it again when the player comes back.
    if (window_) {
        window_->SetRelativeMouse(holdPointer_.load() && active_.load());
    }
}

void GameWindow::PointerKeyDown(std::int32_t code)
{
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    if (keyTable_) {
        keyTable_->KeyDown(code, *this);
    }
}

void GameWindow::PointerKeyUp(std::int32_t code)
{
    const std::lock_guard<std::recursive_mutex> hold(keyTableLock_);
    if (keyTable_) {
        keyTable_->KeyUp(code, *this);
    }
}

void GameWindow::PostParentScreen()
{
    CommandHost* commands = host_.Commands();
    if (!commands) {
        return;
    }
    AppContext& app = host_.Context();
    app.RealTimeQueue().Post(app.SystemTime(),
                             std::make_unique<ParentScreenEvent>(*commands, commands->MainScreenName()));
}

Application* GameWindow::GetApplication() const
{
    return dynamic_cast<Application*>(&host_);
}

void GameWindow::ClipPointer()
{
    if (!host_.Context().Prefs().mouse.mouseClip) {
        return;
    }
    OnMain([this] {
        const ClientSize client = Client();
        window_->ClipCursor(0, 0, client.width, client.height);
    });
}
