#pragma once
// A child that stands for the root of another HUD file: every operation goes to that root, which
// the cache owns and which other screens may share (with its focus and state).
#include "hud/HudElement.h"

class HudFileRef final : public HudElement {
public:
    explicit HudFileRef(HudElement& root) : root_(root) { }

    HudElement& Root() const { return root_; }

    void Draw(Renderer& renderer, Vertex2 origin) override { root_.Draw(renderer, origin); }
    std::int32_t Finish() override { return root_.Finish(); }
    void Refresh() override { root_.Refresh(); }
    void OnClick(HudHost* host, Vertex2 point) override { root_.OnClick(host, point); }
    void OnPointerMove(HudHost* host, Vertex2 point) override { root_.OnPointerMove(host, point); }
    void ScrollUp(std::int32_t value) override { root_.ScrollUp(value); }
    void ScrollDown(std::int32_t value) override { root_.ScrollDown(value); }
    void OnKey(HudHost* host, std::uint8_t key) override { root_.OnKey(host, key); }
    bool FocusNext(HudHost* host, bool wrap) override { return root_.FocusNext(host, wrap); }
    bool FocusPrev(HudHost* host, bool wrap) override { return root_.FocusPrev(host, wrap); }
    bool TakeFocus(HudHost* host) override { return root_.TakeFocus(host); }
    void DropFocus(HudHost* host) override { root_.DropFocus(host); }
    void Activate(HudHost* host) override { root_.Activate(host); }
    void Deactivate(HudHost* host) override { root_.Deactivate(host); }
    void Update(HudHost* host) override { root_.Update(host); }
    std::string GetName() const override { return root_.GetName(); }
    void ExpandText(HudHost* host) override { root_.ExpandText(host); }

private:
    HudElement& root_;
};
