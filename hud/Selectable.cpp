/*
 * Runs a menu item as a small state machine whose state picks the look to draw. Select and
 * Unselect both go through Change, which either jumps to the final state or enters a timed one and
 * posts an event that later calls EndTransition. Clicks, pointer moves and focus steps all lead to
 * those two. The bound functions, Activate and Deactivate run when a change begins, not when its
 * timed look ends.
 */
#include "hud/Selectable.h"

#include "core/AppContext.h"
#include "core/Event.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "hud/Hud.h"
#include "hud/HudFileRef.h"
#include "hud/HudHost.h"
#include "hud/HudKeys.h"
#include "hud/HudManager.h"
#include "render/Renderer.h"

#include <algorithm>
#include <vector>

namespace {

// Carries the value transitions_ had when it was posted, by which EndTransition tells whether
// another change has come since.
class SelectStateEvent final : public Event {
public:
    SelectStateEvent(Selectable& selectable, Selectable::State state, std::uint32_t transition)
        : selectable_(selectable), state_(state), transition_(transition)
    {
    }
    void Execute() override { selectable_.EndTransition(state_, transition_); }

private:
    Selectable& selectable_;
    Selectable::State state_;
    std::uint32_t transition_;
};

// Puts the renderer's frame time back however the look's drawing ends.
class FrameTimeScope {
public:
    FrameTimeScope(Renderer& renderer, std::int32_t timeMs) : renderer_(renderer), saved_(renderer.frameTime.load())
    {
        renderer_.frameTime.store(timeMs);
    }
    ~FrameTimeScope() { renderer_.frameTime.store(saved_); }
    // A copy would put the saved time back a second time, perhaps in the middle of another look's
    // drawing.
    FrameTimeScope(const FrameTimeScope&) = delete;
    FrameTimeScope& operator=(const FrameTimeScope&) = delete;

private:
    Renderer& renderer_;
    std::int32_t saved_;
};

// A file reference stands for the root it shares with every other reference to that file.
const HudElement* TreeOf(const HudElement* look)
{
    const auto* ref = dynamic_cast<const HudFileRef*>(look);
    return ref ? &ref->Root() : look;
}

// Takes the sound as a member pointer so that the test for a manager stands in one place; without
// a manager nothing plays.
void PlaySound(HudHost* host, void (HudManager::*play)())
{
    if (HudManager* hud = ManagerOf(host))
        (hud->*play)();
}

} // namespace

Selectable::Selectable(Hud& hud, const std::string& section, const HudBindings& bindings)
    : Button(hud, section, bindings)
{
    const IniFile& file = hud.File();
    // Sets the state directly: an item that starts selected runs no SelectFunc, no Activate and no
    // timed look here.
    state_ = file.GetBool(section, "Selected", false) ? Selected : Unselected;
    looks_[Unselected] = hud.CreateChild(section, "UnselectHUD");
    looks_[Selecting] = hud.CreateChild(section, "SelectingHUD");
    looks_[Selected] = hud.CreateChild(section, "SelectHUD");
    looks_[Unselecting] = hud.CreateChild(section, "UnselectingHUD");
    selectingTimeMs_ = file.GetInt(section, "SelectingTime", 0);
    unselectingTimeMs_ = file.GetInt(section, "UnselectingTime", 0);
    selectFunc_ = hud.FindBinding(section, "SelectFunc", bindings.Actions());
    unselectFunc_ = hud.FindBinding(section, "UnselectFunc", bindings.Actions());
    leftFunc_ = hud.FindBinding(section, "LeftFunc", bindings.Actions());
    rightFunc_ = hud.FindBinding(section, "RightFunc", bindings.Actions());
}

std::unique_ptr<HudElement> Selectable::Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                               HudCache&)
{
    return std::make_unique<Selectable>(hud, section, bindings);
}

// Compares trees, not looks, since two references to one file are separate objects with the same
// root. States are visited in the order given, and the first look of a tree gets the call for the
// others.
template <class F> void Selectable::ForEachLook(std::initializer_list<State> states, F&& call)
{
    std::vector<const HudElement*> done;
    for (const State state : states) {
        HudElement* look = looks_[state].get();
        if (!look || std::find(done.begin(), done.end(), TreeOf(look)) != done.end())
            continue;
        done.push_back(TreeOf(look));
        call(*look);
    }
}

void Selectable::Draw(Renderer& renderer, Vertex2 origin)
{
    HudElement* look = looks_[state_].get();
    if (!look)
        return;
    if (state_ != Selecting && state_ != Unselecting) {
        look->Draw(renderer, origin);
        return;
    }
    // Must live until the look has drawn. A change begun at 5000 ms and drawn at 5120 gives the
    // look a frame time of 120.
    const FrameTimeScope scope(renderer, Host().App().SystemTime() - changeStartMs_);
    if (HudManager* hud = ManagerOf(&Host()))
        hud->NoteMoving();
    look->Draw(renderer, origin);
}

void Selectable::Refresh()
{
    ForEachLook({Unselected, Selecting, Selected, Unselecting}, [](HudElement& look) { look.Refresh(); });
}

void Selectable::ExpandText(HudHost* host)
{
    ForEachLook({Unselected, Selecting, Selected, Unselecting}, [&](HudElement& look) { look.ExpandText(host); });
}

void Selectable::Change(HudHost* host, State step, State target, std::int32_t timeMs)
{
    // Counted before the early return, so that an immediate change also outdates an event still
    // waiting in the queue.
    ++transitions_;
    if (!host || timeMs <= 0 || !looks_[step]) {
        state_ = target;
        return;
    }
    AppContext& app = host->App();
    state_ = step;
    changeStartMs_ = app.SystemTime();
    // A time as long as the timer (2147483647) keeps the timed look until the next change.
    app.RealTimeQueue().Post(SaturatingAddMs(changeStartMs_, timeMs),
                             std::make_unique<SelectStateEvent>(*this, target, transitions_));
}

void Selectable::EndTransition(State state, std::uint32_t transition)
{
    // For example, a 300 ms select at 1000 posts its event for 1300 with count 1; an unselect at
    // 1100 raises the count to 2, and the event at 1300 then changes nothing.
    if (transition == transitions_)
        state_ = state;
}

void Selectable::CallAtCentre(HudHost& host, HudAction action)
{
    if (action)
        action(host, Centre(), *this, Number());
}

void Selectable::Select(HudHost* host, bool callFunction)
{
    // The state changes first, so the SelectFunc already finds the item selecting or selected.
    Change(host, Selecting, Selected, selectingTimeMs_);
    if (!host)
        return;
    if (callFunction)
        CallAtCentre(*host, selectFunc_);
    Activate(host);
}

void Selectable::Unselect(HudHost* host)
{
    // The item is no longer lit when the UnselectFunc runs, so a DropFocus called from there does
    // not unselect it again.
    Change(host, Unselecting, Unselected, unselectingTimeMs_);
    if (!host)
        return;
    CallAtCentre(*host, unselectFunc_);
    Deactivate(host);
}

void Selectable::OnClick(HudHost* host, Vertex2 point)
{
    if (!Contains(point))
        return;
    // Lit includes the timed selecting state, so a second click during it does not start the
    // change over.
    if (!Lit()) {
        // Without a SelectFunc this is the click's only sound; with one, the button sound below
        // takes its place.
        if (!selectFunc_)
            PlaySound(host, &HudManager::PlaySelectSound);
        HudManager* hud = ManagerOf(host);
        // Dropped while this item is still unlit: a drop that reached it after Select would
        // unselect it again. TakeFocus comes after Select because the item accepts only when lit.
        if (hud)
            hud->DropFocus();
        // The click point, not the centre, goes to the SelectFunc, below and only once.
        Select(host, false);
        if (hud)
            hud->TakeFocus();
    }
    if (host && selectFunc_) {
        PlaySound(host, &HudManager::PlayButtonSound);
        selectFunc_(*host, point, *this, Number());
    }
    if (HudElement* look = looks_[Selected].get())
        look->OnClick(host, point);
}

void Selectable::OnPointerMove(HudHost* host, Vertex2 point)
{
    if (!Contains(point))
        return;
    // The sound and the selection come once, when the pointer reaches an unlit item; further moves
    // inside the box only go on to the look.
    if (!Lit()) {
        PlaySound(host, &HudManager::PlaySelectSound);
        HudManager* hud = ManagerOf(host);
        if (hud)
            hud->DropFocus();
        Select(host);
        if (hud)
            hud->TakeFocus();
    }
    if (HudElement* look = looks_[Selected].get())
        look->OnPointerMove(host, point);
}

void Selectable::OnKey(HudHost* host, std::uint8_t key)
{
    if (!Lit())
        return;
    if (host) {
        // Each sound only with its function: an editable in the look sounds for itself.
        if (key == HudKeys::Left && leftFunc_) {
            PlaySound(host, &HudManager::PlayAdjustSound);
            CallAtCentre(*host, leftFunc_);
        } else if (key == HudKeys::Right && rightFunc_) {
            PlaySound(host, &HudManager::PlayAdjustSound);
            CallAtCentre(*host, rightFunc_);
        } else if (key == HudKeys::Enter && selectFunc_) {
            PlaySound(host, &HudManager::PlayButtonSound);
            CallAtCentre(*host, selectFunc_);
        }
    }
    // The look gets the key even when a function above has used it, and also without a host.
    if (HudElement* look = looks_[Selected].get())
        look->OnKey(host, key);
}

bool Selectable::FocusNext(HudHost* host, bool)
{
    // A single item has no inner stops, so wrap plays no part and FocusPrev can do the same as
    // this.
    if (Lit()) {
        Unselect(host);
        return false;
    }
    PlaySound(host, &HudManager::PlaySelectSound);
    Select(host);
    return true;
}

bool Selectable::FocusPrev(HudHost* host, bool wrap)
{
    return FocusNext(host, wrap);
}

bool Selectable::TakeFocus(HudHost*)
{
    // Only reports whether the item is lit; it never selects.
    return Lit();
}

void Selectable::DropFocus(HudHost* host)
{
    if (Lit())
        Unselect(host);
}

void Selectable::Activate(HudHost* host)
{
    if (HudElement* look = looks_[Selected].get())
        look->Activate(host);
}

void Selectable::Deactivate(HudHost* host)
{
    if (HudElement* look = looks_[Selected].get())
        look->Deactivate(host);
}

void Selectable::Update(HudHost* host)
{
    // A timed look gets no update of its own unless it shares its tree with one of these two.
    ForEachLook({Selected, Unselected}, [&](HudElement& look) { look.Update(host); });
}
