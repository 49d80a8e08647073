#pragma once
// HUD type "Selectable": a button with four looks and a selection state, the menu item of the HUD
// screens. It takes the focus as a menu item does: asked to move the focus on while it holds it,
// it unselects and refuses; otherwise it selects and accepts. Selecting and unselecting may pass
// through a timed look ("SelectingHUD" for "SelectingTime" ms, "UnselectingHUD" for
// "UnselectingTime" ms); while a timed look draws, the renderer's frame time is the milliseconds
// since the change began, so animations in the look start from their first frame.
//
// Keys: the button's; "Selected" (starts selected); the looks "UnselectHUD", "SelectingHUD",
// "SelectHUD", "UnselectingHUD" (a section, or with '.' another HUD file, as List children);
// "SelectFunc" (on selecting, Enter and a click), "UnselectFunc", "LeftFunc" and "RightFunc" (the
// arrow keys while selected). Keys and clicks inside the box go on to the selected look.
//
// The event that ends a timed change holds the selectable itself: safe for the reasons the button
// gives (hud/Button.h). Every change of state outdates the events posted before it, so a quick run
// of changes leaves only the last one's event to act.
#include "hud/Button.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class Selectable final : public Button {
public:
    enum State : std::int32_t { Unselected = 0, Selecting = 1, Selected = 2, Unselecting = 3 };

    Selectable(Hud& hud, const std::string& section, const HudBindings& bindings);

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    // The look of the current state.
    void Draw(Renderer& renderer, Vertex2 origin) override;
    // Every distinct look (looks naming one HUD file share its tree and get it once).
    void Refresh() override;
    void ExpandText(HudHost* host) override;
    void OnClick(HudHost* host, Vertex2 point) override;
    void OnPointerMove(HudHost* host, Vertex2 point) override;
    void OnKey(HudHost* host, std::uint8_t key) override;
    bool FocusNext(HudHost* host, bool wrap) override;
    bool FocusPrev(HudHost* host, bool wrap) override;
    bool TakeFocus(HudHost* host) override;
    void DropFocus(HudHost* host) override;
    // To the selected look.
    void Activate(HudHost* host) override;
    void Deactivate(HudHost* host) override;
    // To the selected and the unselected look.
    void Update(HudHost* host) override;

    // Selecting, or selected at once when there is no timed look, no time or no host; then, with a
    // host, the SelectFunc at the box's centre (unless callFunction is clear) and Activate. Without
    // a host only the state changes.
    void Select(HudHost* host, bool callFunction = true);
    // The mirror: the UnselectFunc, then Deactivate.
    void Unselect(HudHost* host);
    // Run by a timed change's event: the state it ends in, unless a newer change outdated it.
    void EndTransition(State state, std::uint32_t transition);

    State GetState() const { return state_; }
    HudElement* Look(State state) const { return looks_[state].get(); }

private:
    bool Lit() const { return state_ == Selecting || state_ == Selected; }
    // Starts a change to target through the timed look of step when it has one and time.
    void Change(HudHost* host, State step, State target, std::int32_t timeMs);
    void CallAtCentre(HudHost& host, HudAction action);
    // Calls call(look) once for each distinct look of states.
    template <class F> void ForEachLook(std::initializer_list<State> states, F&& call);

    std::array<std::unique_ptr<HudElement>, 4> looks_;
    State state_ = Unselected;
    std::int32_t selectingTimeMs_ = 0;
    std::int32_t unselectingTimeMs_ = 0;
    HudAction selectFunc_ = nullptr;
    HudAction unselectFunc_ = nullptr;
    HudAction leftFunc_ = nullptr;
    HudAction rightFunc_ = nullptr;
    // System milliseconds when the current timed change began.
    std::int32_t changeStartMs_ = 0;
    std::uint32_t transitions_ = 0;
};
