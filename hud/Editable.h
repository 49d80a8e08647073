#pragma once
// HUD type "Editable": a text the player types into, or steps as a number with the arrow keys.
// Enter starts editing the text so far, or the "TextFunc"'s, selected whole (lit behind): the first
// character typed, BS or Del replaces it, and Left, Right, Home or End keep it with a cursor '|' at
// its end. Keys type their characters (only digits and '.' when "Numeric"), at most "MaxChars" in
// all; BS, Del, Left, Right, Home and End edit and move the cursor; Enter commits the text to the
// text setter
// ("EditFunc", else the "TextFunc" of the setters) and shows it. Deactivate ends editing without
// committing and shows the text from before. While not editing, Left and Right step the shown
// number by "Increment" within "Min" and "Max" and hand it to the setter printed with "%f"; the text
// follows the string function at the next draw.
#include "hud/Text.h"

#include <cstdint>
#include <memory>
#include <string>

class Editable final : public Text {
public:
    Editable(Hud& hud, const std::string& section, const HudBindings& bindings);

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    // While editing, the text with its cursor.
    void Draw(Renderer& renderer, Vertex2 origin) override;
    // An editable does not scroll.
    void ScrollUp(std::int32_t) override { }
    void ScrollDown(std::int32_t) override { }
    void OnKey(HudHost* host, std::uint8_t key) override;
    // Takes the text to edit; editing starts with Enter.
    void Activate(HudHost* host) override;
    void Deactivate(HudHost* host) override;

    // The lit box behind a selected text: the text's colour at this share of its alpha.
    static constexpr float SelectionAlpha = 0.35f;

    bool Editing() const { return editing_; }
    // The whole text is selected: typing replaces it.
    bool Replacing() const { return replacing_; }
    const std::string& BeforeCursor() const { return before_; }
    const std::string& AfterCursor() const { return after_; }

private:
    void Edit(HudHost& host, std::uint8_t key);
    void Step(HudHost& host, std::uint8_t key);
    // The selection goes, and with erase the text in it.
    void EndSelection(bool erase);

    HudTextSetter setter_ = nullptr;
    float increment_ = 0.0f;
    float min_ = 0.0f;
    float max_ = 100.0f;
    std::int32_t maxChars_ = 10;
    bool numeric_ = false;
    bool editing_ = false;
    bool replacing_ = false;
    std::string before_;
    std::string after_;
    // What the element showed when editing began, shown again when editing is abandoned.
    std::string shownBefore_;
};
