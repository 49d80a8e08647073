#pragma once
// HUD type "Text": a string shown through a text bitmap whose size follows the window ("Width",
// "Height" and "FontSize" are fractions of its pixel box). The string is the "Text" value, or the
// bytes of "TextFile" (a regular file on disk of at most MaxTextFileBytes; otherwise the "Text"
// value stays), or, every frame, what the "TextFunc" gives. When a screen opens as the main screen,
// "%LVKILLS" (any case) in the text becomes the player's kill count. Texts scroll by lines with the
// buttons of their "ID" (ID 0 buttons scroll every text).
//
// The bitmap is made at the first draw and after Refresh, and drawn into again only when the
// string changes or scrolls.
#include "hud/ElementColour.h"
#include "hud/HudBindings.h"
#include "hud/HudElement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Hud;
class HudCache;
class TextBitmap;

class Text : public HudElement {
public:
    static constexpr std::size_t MaxTextFileBytes = std::size_t{1} << 20;

    // A regular file on disk of at most MaxTextFileBytes, whole; none otherwise.
    static std::optional<std::string> ReadFile(const std::string& path);

    Text(Hud& hud, const std::string& section, const HudBindings& bindings);
    ~Text() override;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    void Draw(Renderer& renderer, Vertex2 origin) override;
    // The next draw makes the bitmap at the window's new size.
    void Refresh() override;
    // Back a line, for id 0 or the text's ID; never above the first line.
    void ScrollUp(std::int32_t id) override;
    // On a line; past the last one the bitmap is empty.
    void ScrollDown(std::int32_t id) override;
    // "%LVKILLS" in the text as the file gave it becomes the kill count (0 without a player); the
    // bitmap is made again at once with the window's renderer. A text without it stops looking, so
    // an edited or replaced text stays.
    void ExpandText(HudHost* host) override;

    // The play command the "sKeyAssignment" string function names keys of.
    const std::string& KeyFunction() const { return keyFunction_; }
    const std::string& Shown() const { return shown_; }
    std::int32_t FirstLine() const { return firstLine_; }
    const TextBitmap* Bitmap() const { return bitmap_.get(); }

protected:
    HudHost& Host() const { return host_; }
    HudStringFunc StringFunction() const { return stringFunc_; }
    std::int32_t Number() const { return number_; }
    // The string the bitmap shows; drawn into it at the next draw.
    void SetShown(std::string text);
    // Makes the bitmap when there is none, and the colour of this frame.
    Color4 Prepare(Renderer& renderer);
    // Draws the shown text into the bitmap now when it differs from what the bitmap shows.
    void Show(std::string text);
    // The bitmap at the element's place.
    void Place(Renderer& renderer, Vertex2 origin, const Color4& colour) const;
    // A box in the colour behind the part of the bitmap the shown text covers; nothing before the
    // text is drawn or when it covers nothing.
    void Highlight(Renderer& renderer, Vertex2 origin, const Color4& colour) const;

private:
    void Build(Renderer& renderer);
    void Redraw();

    HudHost& host_;
    Vertex2 position_;
    float width_ = 80.0f;
    float height_ = 10.0f;
    float fontSize_ = 10.0f;
    std::unique_ptr<TextBitmap> bitmap_;
    ElementColour colour_;
    HudStringFunc stringFunc_ = nullptr;
    std::string shown_;
    std::string font_;
    std::string keyFunction_;
    std::string template_;
    std::string textFile_;
    bool rightJustify_ = false;
    bool centreJustify_ = false;
    std::int32_t firstLine_ = 0;
    std::int32_t id_ = 0;
    bool redraw_ = false;
    std::int32_t number_ = 0;
};
