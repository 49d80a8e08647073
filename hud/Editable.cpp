/*
 * Lets the player edit a HUD text in place or step it as a number. OnKey sends a key to Step until
 * Enter opens editing, and to Edit from then on. While editing, the text is held as before_ and
 * after_, with the cursor between them, and Draw joins the two again. Enter in Edit commits
 * through the setter, while Deactivate puts back the text that Step saved in shownBefore_.
 */
#include "hud/Editable.h"

#include "core/TextFormat.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "hud/HudKeys.h"
#include "hud/HudManager.h"

#include <cctype>
#include <charconv>

namespace {

// The leading decimal number of a text, as atof reads one (blanks, a sign, digits, a fraction, an
// exponent); 0 without one.
float LeadingNumber(const std::string& text)
{
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos)
        return 0.0f;
    // from_chars accepts a leading '-' but no '+', so a plus sign is skipped by hand.
    if (text[i] == '+')
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const std::size_t digitAt = begin < end && *begin == '-' ? 1 : 0;
    // Only digits and '.' start a number here: from_chars would also read "inf" and "nan".
    if (begin + digitAt >= end || !(std::isdigit(static_cast<unsigned char>(begin[digitAt])) || begin[digitAt] == '.'))
        return 0.0f;
    float value = 0.0f;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // Text after the number is ignored, so "12 km" gives 12. A lone "." or a number out of float
    // range sets an error and gives 0.
    return result.ec == std::errc() ? value : 0.0f;
}

} // namespace

Editable::Editable(Hud& hud, const std::string& section, const HudBindings& bindings) : Text(hud, section, bindings)
{
    const IniFile& file = hud.File();
    setter_ = hud.FindBinding(section, "EditFunc", "TextFunc", bindings.TextSetters());
    increment_ = file.GetFloat(section, "Increment", 0.0f);
    min_ = file.GetFloat(section, "Min", 0.0f);
    max_ = file.GetFloat(section, "Max", 100.0f);
    numeric_ = file.GetBool(section, "Numeric", false);
    maxChars_ = file.GetInt(section, "MaxChars", 10);
}

std::unique_ptr<HudElement> Editable::Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                             HudCache&)
{
    return std::make_unique<Editable>(hud, section, bindings);
}

void Editable::Draw(Renderer& renderer, Vertex2 origin)
{
    if (!editing_) {
        Text::Draw(renderer, origin);
        return;
    }
    const Color4 colour = Prepare(renderer);
    if (replacing_) {
        // The whole text selected: lit behind, without a cursor, until a key collapses it.
        Show(before_ + after_);
        Highlight(renderer, origin, {colour.r, colour.g, colour.b, colour.a * SelectionAlpha});
    } else {
        Show(before_ + "|" + after_);
    }
    Place(renderer, origin, colour);
}

void Editable::Activate(HudHost* host)
{
    // The string function's text is preferred over the shown one. It all goes before the cursor,
    // which therefore starts at the end.
    before_ = host && StringFunction() ? StringFunction()(*host, Number(), this) : Shown();
    after_.clear();
}

void Editable::Deactivate(HudHost*)
{
    // shownBefore_ is current only during an edit; restoring it at other times would bring back an
    // old text or an empty one.
    if (editing_)
        SetShown(shownBefore_);
    editing_ = false;
    replacing_ = false;
}

void Editable::EndSelection(bool erase)
{
    replacing_ = false;
    if (erase) {
        before_.clear();
        after_.clear();
    }
}

void Editable::OnKey(HudHost* host, std::uint8_t key)
{
    if (!host)
        return;
    if (editing_)
        Edit(*host, key);
    else
        Step(*host, key);
}

void Editable::Edit(HudHost& host, std::uint8_t key)
{
    // A key that yields a character is finished here, accepted or not, and does not reach the
    // cursor keys below. A refused one, such as a letter in a numeric field, leaves the selection
    // standing.
    if (const char typed = host.KeyCharacter(key)) {
        const bool accepted = !numeric_ || (typed >= '0' && typed <= '9') || typed == '.';
        // The selection is erased before the length is tested, so a selected text already at
        // MaxChars can still be replaced by typing.
        if (accepted && replacing_)
            EndSelection(true);
        // The sum is compared as a signed number: against an unsigned size, a negative MaxChars
        // would turn into a huge limit instead of admitting nothing.
        if (accepted && static_cast<std::int64_t>(before_.size() + after_.size()) < maxChars_)
            before_ += typed;
        return;
    }
    if (replacing_) {
        switch (key) {
        case HudKeys::Backspace:
        case HudKeys::Delete:
            EndSelection(true);
            return;
        case HudKeys::Left:
        case HudKeys::Right:
        case HudKeys::Home:
        case HudKeys::End:
            // Breaks instead of returning, so the same key goes on to move the cursor below: with
            // "abc" selected, Left gives "ab|c" and Home gives "|abc".
            EndSelection(false);
            break;
        default:
            break;
        }
    }
    switch (key) {
    case HudKeys::Backspace:
        if (!before_.empty())
            before_.pop_back();
        break;
    case HudKeys::Delete:
        if (!after_.empty())
            after_.erase(0, 1);
        break;
    case HudKeys::Left:
        if (!before_.empty()) {
            after_.insert(after_.begin(), before_.back());
            before_.pop_back();
        }
        break;
    case HudKeys::Right:
        if (!after_.empty()) {
            before_ += after_.front();
            after_.erase(0, 1);
        }
        break;
    case HudKeys::Home:
        after_ = before_ + after_;
        before_.clear();
        break;
    case HudKeys::End:
        before_ += after_;
        after_.clear();
        break;
    case HudKeys::Enter: {
        // Joined before the setter runs, so the setter and SetShown get the same text whatever the
        // call does to this element.
        const std::string text = before_ + after_;
        if (setter_)
            setter_(host, text, Number());
        editing_ = false;
        replacing_ = false;
        // A string function replaces it at the next draw; without one the committed text stays.
        SetShown(text);
        break;
    }
    default:
        break;
    }
}

void Editable::Step(HudHost& host, std::uint8_t key)
{
    if (key == HudKeys::Enter) {
        // Saved before Activate calls the string function, so that Deactivate can return to what
        // was on screen when Enter was pressed.
        shownBefore_ = Shown();
        Activate(&host);
        editing_ = true;
        // Typing replaces the text there was (an empty slot's "Empty", a name), rather than
        // running on from its end; a cursor key keeps it to edit.
        replacing_ = !before_.empty() || !after_.empty();
        return;
    }
    // An Increment of 0, the default, turns stepping off, and no sound is played.
    if ((key != HudKeys::Left && key != HudKeys::Right) || increment_ == 0.0f)
        return;
    // The shown text is the starting value, as no number is stored. With "98" shown, Increment 5
    // and Max 100, Right gives 103, which is cut to 100 and handed on as "100.000000".
    float value = LeadingNumber(Shown());
    if (HudManager* hud = ManagerOf(&host))
        hud->PlayAdjustSound();
    if (key == HudKeys::Left) {
        value -= increment_;
        if (value < min_)
            value = min_;
    } else {
        value += increment_;
        if (value > max_)
            value = max_;
    }
    if (setter_)
        setter_(host, FormatText("%f", static_cast<double>(value)), Number());
}
