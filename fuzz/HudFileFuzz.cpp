// HUD files over hostile text. The input, split at lines holding only "--", gives up to four files,
// A.hud to D.hud, that may name each other (with arguments) and any section. A.hud opens as the
// main screen, B.hud as the overlay, C.hud on top and D.hud is the loading screen; then the focus
// moves both ways, keys, clicks and pointer moves arrive, and frames and the loading screen draw
// on the recording renderer, with the timed events (flashes, selection changes) run in between.
// Every fault must be a KivError, and the render token must be free after every frame. Files may
// use the test probe type ("Probe": Focusable, Throw, ClickOpens), the probe bindings ("bLogA" ..
// "bLogD", "cProbe", "vProbe", "sProbe") and the play commands "Fire" (two keys) and "Jump" (none).
// Text bitmaps record instead of drawing: fuzz/TextBitmapFuzz.cpp draws text.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/ProbeBindings.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/RecordingTextBitmap.h"

#include "core/AutoResetEvent.h"
#include "core/KivError.h"
#include "hud/HudManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

template <class F> void Try(F&& call)
{
    try {
        call();
    } catch (const KivError&) {
        // Refused cleanly: what the test is about.
    }
}

void SplitFiles(std::string_view input, FakeHudHost& host)
{
    static const char* const names[] = {"A.hud", "B.hud", "C.hud", "D.hud"};
    std::size_t file = 0;
    std::string text;
    std::size_t start = 0;
    while (start <= input.size() && file < 4) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(start, end - start);
        if (line == "--" || line == "--\r") {
            host.files[names[file++]] = std::move(text);
            text.clear();
        } else {
            text.append(line);
            if (end < input.size())
                text.push_back('\n');
        }
        start = end + 1;
    }
    if (file < 4)
        host.files[names[file]] = std::move(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FakeHudHost host;
    SplitFiles(std::string_view(reinterpret_cast<const char*>(data), size), host);
    RecordingRenderer renderer(host.app);
    renderer.Resize(640, 480);
    host.app.renderer = &renderer;
    host.log = &renderer.calls;
    host.app.prefs.sounds.menuSelect = "select.wav";
    host.app.prefs.sounds.menuAdjust = "adjust.wav";
    host.commandKeys = {{"Fire", "\x1d\x39"}, {"Jump", ""}};
    host.probeText = "%LVKILLS\n&two";
    host.probeValue = 50.0f;
    host.playerKills = 3.0f;
    std::vector<std::string> bitmaps;
    RecordTextBitmaps(host, bitmaps);
    const auto runEvents = [&](std::int32_t ms) {
        host.app.systemTime += ms;
        while (auto event = host.app.realTime.PopDue(host.app.systemTime + 1))
            event->Execute();
    };

    std::unique_ptr<HudManager> hud;
    Try([&] { hud = std::make_unique<HudManager>(host, "D.hud", "C.hud", HudProbe::Creators(host), ProbeBindings()); });
    if (!hud)
        hud = std::make_unique<HudManager>(host, "", "", HudProbe::Creators(host), ProbeBindings());
    host.app.hud = hud.get();

    Try([&] { hud->OpenMainScreen("A.hud"); });
    Try([&] { hud->OpenOverlay("B.hud"); });
    Try([&] { hud->OpenTopOverlay("C.hud"); });
    hud->ToggleStats();
    for (int i = 0; i < 3; ++i) {
        hud->FocusNext();
        runEvents(50);
    }
    for (int i = 0; i < 4; ++i)
        hud->FocusPrev();
    runEvents(1000);
    hud->DropFocus();
    hud->TakeFocus();
    hud->Update();
    hud->ScrollDown(0);
    hud->ScrollUp(1);
    hud->RefreshAll();
    // Enter, typing and editing keys, the arrows, Enter again, a key to bind and Esc.
    for (const std::uint8_t key : {28, 30, 2, 14, 83, 71, 79, 28, 72, 75, 77, 80, 28, 57, 28, 94, 1, 0})
        hud->OnKey(key);
    runEvents(300);
    for (const Vertex2 point : {Vertex2(0.0f, 0.0f), Vertex2(0.5f, 0.5f), Vertex2(1.0f, 1.0f)}) {
        Try([&] { hud->OnPointerMove(point); });
        Try([&] { hud->OnClick(point); });
        runEvents(30);
    }
    hud->AddMessage(hud->GetScreenName(), Color4(1.0f, 1.0f, 1.0f, 1.0f), -1);

    AutoResetEvent& token = host.app.RenderToken();
    for (int frame = 0; frame < 2; ++frame) {
        Try([&] { hud->Draw(renderer); });
        Try([&] { hud->DrawLoading(renderer); });
        if (!token.Wait(0))
            __builtin_trap();
        token.Set();
        renderer.calls.clear();
        bitmaps.clear();
        runEvents(200);
        Try([&] { hud->RefreshAll(); });
    }
    host.app.hud = nullptr;
    return 0;
}
