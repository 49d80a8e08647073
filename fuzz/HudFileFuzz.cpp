// HUD files over hostile text. The input, split at lines holding only "--", gives up to four files,
// A.hud to D.hud, that may name each other (with arguments) and any section. A.hud opens as the
// main screen, B.hud as the overlay, C.hud on top and D.hud is the loading screen; then the focus
// moves both ways, keys, clicks and pointer moves arrive, and frames and the loading screen draw
// on the recording renderer. Every fault must be a KivError, and the render token must be free
// after every frame. Files may use the test probe type ("Probe": Focusable, Throw, ClickOpens).
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/RecordingRenderer.h"

#include "core/AutoResetEvent.h"
#include "core/KivError.h"
#include "hud/HudManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
    host.app.renderer = &renderer;
    host.log = &renderer.calls;
    host.app.prefs.sounds.menuSelect = "select.wav";

    std::unique_ptr<HudManager> hud;
    Try([&] { hud = std::make_unique<HudManager>(host, "D.hud", "C.hud", HudProbe::Creators(host)); });
    if (!hud)
        hud = std::make_unique<HudManager>(host, "", "", HudProbe::Creators(host));
    host.app.hud = hud.get();

    Try([&] { hud->OpenMainScreen("A.hud"); });
    Try([&] { hud->OpenOverlay("B.hud"); });
    Try([&] { hud->OpenTopOverlay("C.hud"); });
    hud->ToggleStats();
    for (int i = 0; i < 3; ++i)
        hud->FocusNext();
    for (int i = 0; i < 4; ++i)
        hud->FocusPrev();
    hud->DropFocus();
    hud->TakeFocus();
    hud->Update();
    hud->ScrollDown(0);
    hud->ScrollUp(1);
    hud->RefreshAll();
    for (const std::uint8_t key : {1, 28, 72, 75, 77, 80})
        hud->OnKey(key);
    for (const Vertex2 point : {Vertex2(0.0f, 0.0f), Vertex2(0.5f, 0.5f), Vertex2(1.0f, 1.0f)}) {
        Try([&] { hud->OnPointerMove(point); });
        Try([&] { hud->OnClick(point); });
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
    }
    host.app.hud = nullptr;
    return 0;
}
