#pragma once
// A HUD screen for element tests: the HUD manager over the fake host with the probe bindings
// (tests/support/ProbeBindings.h) and the standard types plus "Probe", a recording renderer with a
// 640 x 480 window, text bitmaps that record into bitmaps, the menu sounds "select", "button",
// "adjust" and "back", and the system timer in the test's hand. Host calls, probes and renderer
// calls share one log, the renderer's.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/ProbeBindings.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/RecordingTextBitmap.h"

#include "hud/HudManager.h"
#include "hud/List.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HudScreen {
public:
    HudScreen()
    {
        host.app.renderer = &renderer;
        host.log = &renderer.calls;
        renderer.Resize(640, 480);
        host.app.prefs.sounds = {};
        host.app.prefs.sounds.menuSelect = "select";
        host.app.prefs.sounds.menuButton = "button";
        host.app.prefs.sounds.menuAdjust = "adjust";
        host.app.prefs.sounds.menuBack = "back";
        RecordTextBitmaps(host, bitmaps);
        manager = std::make_unique<HudManager>(host, "", "", HudProbe::Creators(host), ProbeBindings());
        host.app.hud = manager.get();
        Clear();
    }
    ~HudScreen()
    {
        host.app.hud = nullptr;
        manager.reset();
    }
    HudScreen(const HudScreen&) = delete;
    HudScreen& operator=(const HudScreen&) = delete;

    // The text as Screen.hud, opened as the main screen (loaded, updated, expanded, focused).
    HudElement& Open(const std::string& text, const std::string& name = "Screen.hud")
    {
        host.files[name] = text;
        HudElement* root = manager->OpenMainScreen(name);
        if (!root)
            throw KivError("no root in " + name);
        return *root;
    }
    // Child i (from 0) of a List.
    template <class T = HudElement> T& Child(HudElement& list, std::int32_t i)
    {
        return dynamic_cast<T&>(*dynamic_cast<List&>(list).Child(i));
    }

    // Moves the system timer on and runs the real-time events then due, as the main loop would.
    void Advance(std::int32_t ms)
    {
        host.app.systemTime += ms;
        while (auto event = host.app.realTime.PopDue(host.app.systemTime + 1))
            event->Execute();
    }
    void Draw(HudElement& element, Vertex2 origin = {}) { element.Draw(renderer, origin); }
    void Clear()
    {
        renderer.calls.clear();
        bitmaps.clear();
    }
    // The log's lines that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : renderer.calls) {
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        }
        return found;
    }

    FakeHudHost host;
    RecordingRenderer renderer{host.app};
    std::vector<std::string> bitmaps;
    std::unique_ptr<HudManager> manager;
};
