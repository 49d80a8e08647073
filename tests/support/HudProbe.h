#pragma once
// HUD type "Probe", for tests of the HUD's plumbing: it logs every call it gets to the host's log
// ("Name.Draw(x,y)", "Name.FocusNext(wrap,host)" with host "-" when none is passed, ...) and
// takes the focus as a focusable control does: asked to move on while it holds the focus, it lets
// go and refuses; otherwise it takes it. Its section's keys: "Name" (the label), "Focusable"
// (bool, false), "Throw" (bool: Draw throws a KivError), "ClickOpens" (a click opens that HUD
// file as the main screen, through the application's HUD manager) and "FrameTime" (bool: Draw logs
// the renderer's frame time too, "Name.Draw(x,y)@time").
#include "tests/support/FakeHudHost.h"

#include "core/AppContext.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "hud/Hud.h"
#include "hud/HudElement.h"
#include "hud/HudManager.h"
#include "render/Renderer.h"

#include <cstdint>
#include <memory>
#include <string>

class HudProbe : public HudElement {
public:
    // Listed in the host's probes under its name while it lives.
    HudProbe(FakeHudHost& host, std::string name) : host_(host), name_(std::move(name)) { host_.probes[name_] = this; }
    ~HudProbe() override
    {
        const auto found = host_.probes.find(name_);
        if (found != host_.probes.end() && found->second == this)
            host_.probes.erase(found);
    }

    // The standard types and "Probe", whose probes log to host.
    static HudCreatorTable Creators(FakeHudHost& host)
    {
        HudCreatorTable table = StandardHudCreators();
        table.emplace_back("Probe", [&host](Hud& hud, const std::string& section, const HudBindings&, HudCache&) {
            const IniFile& file = hud.File();
            auto probe = std::make_unique<HudProbe>(host, file.GetString(section, "Name", section));
            probe->focusable = file.GetBool(section, "Focusable", false);
            probe->throws = file.GetBool(section, "Throw", false);
            probe->clickOpens = file.GetString(section, "ClickOpens");
            probe->logsFrameTime = file.GetBool(section, "FrameTime", false);
            return probe;
        });
        return table;
    }

    void Draw(Renderer& renderer, Vertex2 origin) override
    {
        Log("Draw", Point(origin));
        if (logsFrameTime)
            host_.log->back() += "@" + std::to_string(renderer.frameTime.load());
        if (throws)
            throw KivError("probe " + name_ + " failed to draw");
    }
    std::int32_t Finish() override
    {
        Log("Finish", "");
        return HudElement::Finish();
    }
    void Refresh() override { Log("Refresh", ""); }
    void OnClick(HudHost* host, Vertex2 point) override
    {
        Log("OnClick", Point(point) + "," + HostText(host));
        if (host && !clickOpens.empty())
            host->App().Hud()->OpenMainScreen(clickOpens);
    }
    void OnPointerMove(HudHost* host, Vertex2 point) override
    {
        Log("OnPointerMove", Point(point) + "," + HostText(host));
    }
    void ScrollUp(std::int32_t value) override { Log("ScrollUp", std::to_string(value)); }
    void ScrollDown(std::int32_t value) override { Log("ScrollDown", std::to_string(value)); }
    void OnKey(HudHost* host, std::uint8_t key) override { Log("OnKey", std::to_string(key) + "," + HostText(host)); }
    bool FocusNext(HudHost* host, bool wrap) override
    {
        Log("FocusNext", std::to_string(wrap) + "," + HostText(host));
        return MoveFocus();
    }
    bool FocusPrev(HudHost* host, bool wrap) override
    {
        Log("FocusPrev", std::to_string(wrap) + "," + HostText(host));
        return MoveFocus();
    }
    bool TakeFocus(HudHost* host) override
    {
        Log("TakeFocus", HostText(host));
        return focused;
    }
    void DropFocus(HudHost* host) override
    {
        Log("DropFocus", HostText(host));
        focused = false;
    }
    void Activate(HudHost* host) override { Log("Activate", HostText(host)); }
    void Deactivate(HudHost* host) override { Log("Deactivate", HostText(host)); }
    void Update(HudHost* host) override { Log("Update", HostText(host)); }
    std::string GetName() const override { return name_; }
    void ExpandText(HudHost* host) override { Log("ExpandText", HostText(host)); }

    bool focusable = false;
    bool focused = false;
    bool throws = false;
    std::string clickOpens;
    bool logsFrameTime = false;

private:
    static std::string Point(Vertex2 p)
    {
        return FormatText("%g,%g", static_cast<double>(p.x), static_cast<double>(p.y));
    }
    static std::string HostText(const HudHost* host) { return host ? "host" : "-"; }

    bool MoveFocus()
    {
        if (!focusable)
            return false;
        focused = !focused;
        return focused;
    }
    void Log(const char* call, const std::string& args) { host_.log->push_back(name_ + "." + call + "(" + args + ")"); }

    FakeHudHost& host_;
    std::string name_;
};
