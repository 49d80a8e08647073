#pragma once
// The base of every HUD element: a node of a screen's tree, drawn at an origin its parent gives
// and answering input, focus and refresh. Every operation has a default that does nothing, so a
// type overrides only what it takes part in.
//
// Operations that reach the game take the host as a pointer. It is null while a file loads (the
// first focus is given then): without a host an element changes only its own state and plays no
// sound, calls no binding, posts no event and does not Activate or Deactivate anything.
//
// Points are two floats in the screen's normalised space; a child's origin is its parent's origin
// plus the child's offset.
#include "core/Vertex3.h"

#include <cstdint>
#include <string>

class HudHost;
class Renderer;

class HudElement {
public:
    virtual ~HudElement();

    virtual void Draw(Renderer&, Vertex2) { }
    // Run once when its file has loaded; no type changes the answer.
    virtual std::int32_t Finish() { return 6; }
    // The window changed size or moved.
    virtual void Refresh() { }
    virtual void OnClick(HudHost*, Vertex2) { }
    virtual void OnPointerMove(HudHost*, Vertex2) { }
    virtual void ScrollUp(std::int32_t) { }
    virtual void ScrollDown(std::int32_t) { }
    virtual void OnKey(HudHost*, std::uint8_t) { }
    // Whether the element took the focus; the base cannot take it.
    virtual bool FocusNext(HudHost*, bool) { return false; }
    virtual bool FocusPrev(HudHost*, bool) { return false; }
    virtual bool TakeFocus(HudHost*) { return false; }
    virtual void DropFocus(HudHost*) { }
    virtual void Activate(HudHost*) { }
    virtual void Deactivate(HudHost*) { }
    virtual void Update(HudHost*) { }
    // The screen above this one, for the back action; empty for most types.
    virtual std::string GetName() const { return {}; }
    virtual void ExpandText(HudHost*) { }

protected:
    HudElement() = default;
    HudElement(const HudElement&) = default;
    HudElement& operator=(const HudElement&) = default;
};
