#pragma once
// HUD type "List": numbered children, each at an offset from the list's origin. Drawing and input
// go to every child in order; the focus is the index of the child holding it (-1 for none), and a
// nested list moves its own focus before the outer one moves on.
#include "hud/HudElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Hud;
class HudBindings;
class HudCache;

class List : public HudElement {
public:
    // The name is the file's "Parent": the screen the back action returns to.
    explicit List(std::string name) : name_(std::move(name)) { }

    // Keys "Num" and, for i from 1, the child named by key i at point i.
    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    // An empty child is skipped by drawing and input.
    void AddChild(std::unique_ptr<HudElement> child, Vertex2 offset);
    std::int32_t ChildCount() const { return static_cast<std::int32_t>(children_.size()); }
    HudElement* Child(std::int32_t index) const { return children_.at(static_cast<std::size_t>(index)).element.get(); }
    Vertex2 Offset(std::int32_t index) const { return children_.at(static_cast<std::size_t>(index)).offset; }
    std::int32_t FocusIndex() const { return focus_; }

    void Draw(Renderer& renderer, Vertex2 origin) override;
    void Refresh() override;
    void OnClick(HudHost* host, Vertex2 point) override;
    void OnPointerMove(HudHost* host, Vertex2 point) override;
    void ScrollUp(std::int32_t value) override;
    void ScrollDown(std::int32_t value) override;
    void OnKey(HudHost* host, std::uint8_t key) override;
    // From the focused child (the first when none) to the last, each asked without wrap; with wrap
    // and a focus held, then from the first child up to and including the old focus.
    bool FocusNext(HudHost* host, bool wrap) override;
    // The mirror of FocusNext, from the last child down.
    bool FocusPrev(HudHost* host, bool wrap) override;
    bool TakeFocus(HudHost* host) override;
    void DropFocus(HudHost* host) override;
    void Activate(HudHost* host) override;
    void Deactivate(HudHost* host) override;
    void Update(HudHost* host) override;
    std::string GetName() const override { return name_; }
    void ExpandText(HudHost* host) override;

private:
    struct Entry {
        std::unique_ptr<HudElement> element;
        Vertex2 offset;
    };

    template <class F> void ForEach(F&& call)
    {
        for (const Entry& entry : children_) {
            if (entry.element)
                call(*entry.element);
        }
    }

    std::vector<Entry> children_;
    std::int32_t focus_ = -1;
    std::string name_;
};
