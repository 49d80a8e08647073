/*
 * Holds child elements at offsets and passes drawing, input and update calls on to them in order,
 * stepping over empty places. Draw adds a child's offset to the origin while the pointer calls
 * subtract it, so a child sees points relative to its own place. Focus is a single index here, and
 * the focus methods ask the children themselves whether they accept it.
 */
#include "hud/List.h"

#include "hud/Hud.h"

std::unique_ptr<HudElement> List::Create(Hud& hud, const std::string& section, const HudBindings&, HudCache&)
{
    auto list = std::make_unique<List>(hud.Parent());
    const std::int32_t count = hud.ReadCount(section);
    for (std::int32_t i = 1; i <= count; ++i) {
        auto child = hud.CreateChild(section, std::to_string(i));
        // An empty child's offset is never used.
        const Vertex2 offset = child ? hud.ReadPoint(section, i) : Vertex2();
        // An empty child is added too, so the child of key i stays at index i - 1.
        list->AddChild(std::move(child), offset);
    }
    return list;
}

void List::AddChild(std::unique_ptr<HudElement> child, Vertex2 offset)
{
    children_.push_back({std::move(child), offset});
}

void List::Draw(Renderer& renderer, Vertex2 origin)
{
    for (const Entry& entry : children_) {
        if (entry.element)
            entry.element->Draw(renderer, origin + entry.offset);
    }
}

void List::Refresh()
{
    ForEach([](HudElement& child) { child.Refresh(); });
}

void List::OnClick(HudHost* host, Vertex2 point)
{
    // There is no hit test here: each child gets the click in its own coordinates. A click at
    // (0.5, 0.4) reaches a child at offset (0.2, 0.1) as (0.3, 0.3).
    for (const Entry& entry : children_) {
        if (entry.element)
            entry.element->OnClick(host, point - entry.offset);
    }
}

void List::OnPointerMove(HudHost* host, Vertex2 point)
{
    for (const Entry& entry : children_) {
        if (entry.element)
            entry.element->OnPointerMove(host, point - entry.offset);
    }
}

void List::ScrollUp(std::int32_t value)
{
    ForEach([&](HudElement& child) { child.ScrollUp(value); });
}

void List::ScrollDown(std::int32_t value)
{
    ForEach([&](HudElement& child) { child.ScrollDown(value); });
}

void List::OnKey(HudHost* host, std::uint8_t key)
{
    // The focus index plays no part: the key goes to the unfocused children as well.
    ForEach([&](HudElement& child) { child.OnKey(host, key); });
}

bool List::FocusNext(HudHost* host, bool wrap)
{
    const std::int32_t old = focus_;
    // Children are asked without wrap, so a nested list reports running off its end; if it
    // wrapped, the focus could circle inside it and never reach the next child. focus_ changes
    // only once a child accepts.
    const auto accepts = [&](std::int32_t i) {
        HudElement* child = children_[static_cast<std::size_t>(i)].element.get();
        if (!child || !child->FocusNext(host, false))
            return false;
        focus_ = i;
        return true;
    };
    // Starts at the old focus itself, to let that child move its inner focus first. With four
    // children and the focus at 1 the order is 1, 2, 3, then with wrap 0, 1.
    for (std::int32_t i = old < 0 ? 0 : old; i < ChildCount(); ++i) {
        if (accepts(i))
            return true;
    }
    // Up to the old focus itself: a nested list that ran off its end starts again from its first.
    if (wrap && old >= 0) {
        for (std::int32_t i = 0; i <= old && i < ChildCount(); ++i) {
            if (accepts(i))
                return true;
        }
    }
    // Nobody accepted, so the focus is given up, and the false result lets an outer list try its
    // next child.
    focus_ = -1;
    return false;
}

bool List::FocusPrev(HudHost* host, bool wrap)
{
    const std::int32_t old = focus_;
    const auto accepts = [&](std::int32_t i) {
        HudElement* child = children_[static_cast<std::size_t>(i)].element.get();
        if (!child || !child->FocusPrev(host, false))
            return false;
        focus_ = i;
        return true;
    };
    // With four children and the focus at 1 the order is 1, 0, then with wrap 3, 2, 1.
    for (std::int32_t i = old < 0 ? ChildCount() - 1 : old; i >= 0; --i) {
        if (accepts(i))
            return true;
    }
    // With no old focus the loop above has already asked each child, so wrapping would only repeat
    // it.
    if (wrap && old >= 0) {
        for (std::int32_t i = ChildCount() - 1; i >= old; --i) {
            if (accepts(i))
                return true;
        }
    }
    focus_ = -1;
    return false;
}

bool List::TakeFocus(HudHost* host)
{
    focus_ = -1;
    // Stops at the first child that accepts, so later ones are not asked and cannot take the focus
    // as well.
    for (std::int32_t i = 0; i < ChildCount(); ++i) {
        HudElement* child = children_[static_cast<std::size_t>(i)].element.get();
        if (child && child->TakeFocus(host)) {
            focus_ = i;
            return true;
        }
    }
    return false;
}

void List::DropFocus(HudHost* host)
{
    focus_ = -1;
    // All children are told, not just the focused one, so nested lists clear their own index too.
    ForEach([&](HudElement& child) { child.DropFocus(host); });
}

void List::Activate(HudHost* host)
{
    ForEach([&](HudElement& child) { child.Activate(host); });
}

void List::Deactivate(HudHost* host)
{
    ForEach([&](HudElement& child) { child.Deactivate(host); });
}

void List::Update(HudHost* host)
{
    ForEach([&](HudElement& child) { child.Update(host); });
}

void List::ExpandText(HudHost* host)
{
    ForEach([&](HudElement& child) { child.ExpandText(host); });
}
