#pragma once
// HUD type "KeyChoice": the first two keys bound to one play command ("KeyFunc"), side by side in
// two bitmaps, and their rebinding. Enter (or a click anywhere) starts a capture: with no key bound
// the next key becomes the first, with one the second, with two or more all are removed and the
// next becomes the only one. While capturing, the key-capture table is current and the mouse
// buttons act as keys, so the key reaches only the HUD; the waiting key shows "PressText". Any key
// ends the capture, binding it unless it is Esc or code 0; Deactivate (the row losing the
// selection) ends it as Esc does.
#include "hud/HudElement.h"

#include "core/Color4.h"

#include <cstdint>
#include <memory>
#include <string>

class Hud;
class HudBindings;
class HudCache;
class TextBitmap;

class KeyChoice final : public HudElement {
public:
    enum State : std::int32_t { Idle = 0, WaitingFirst = 1, WaitingSecond = 2 };

    explicit KeyChoice(Hud& hud, const std::string& section);
    ~KeyChoice() override;
    KeyChoice(const KeyChoice&) = delete;
    KeyChoice& operator=(const KeyChoice&) = delete;

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    // The two keys' bitmaps, the second one "Width" to the right of the first; their texts are
    // drawn again only when they change.
    void Draw(Renderer& renderer, Vertex2 origin) override;
    void Refresh() override;
    // As Enter, wherever the click is.
    void OnClick(HudHost* host, Vertex2 point) override;
    void OnKey(HudHost* host, std::uint8_t key) override;
    void Deactivate(HudHost* host) override;
    // Reads the command's keys again.
    void Update(HudHost* host) override;

    State GetState() const { return state_; }
    // One key code per byte, as the play table gives them.
    const std::string& BoundKeys() const { return keys_; }
    const std::string& FirstText() const { return firstText_; }
    const std::string& SecondText() const { return secondText_; }
    const TextBitmap* FirstBitmap() const { return first_.get(); }
    const TextBitmap* SecondBitmap() const { return second_.get(); }

private:
    void Build(Renderer& renderer);
    // The text a bitmap should show now; what it shows is kept in shown.
    void ShowText(TextBitmap& bitmap, std::string& shown, std::string text, std::int32_t fontHeight);
    std::string KeyText(std::size_t index) const;
    void EndCapture(HudHost& host);

    HudHost& host_;
    Vertex2 position_;
    float width_ = 80.0f;
    float height_ = 10.0f;
    float fontSize_ = 10.0f;
    std::unique_ptr<TextBitmap> first_;
    std::unique_ptr<TextBitmap> second_;
    Color4 colour_{1.0f, 1.0f, 1.0f, 1.0f};
    std::string firstText_;
    std::string secondText_;
    std::string keys_;
    std::string font_;
    std::string pressText_;
    std::string command_;
    State state_ = Idle;
};
