#pragma once
// HUD type "Gauge": a bar filling its box (points 1 and 2) by the fraction its "ValueFunc" gives
// between "MinValue" and "MaxValue", from Y1 towards Y2 when "Vertical" (the default), else from
// X1 towards X2. The fraction is not clamped, so a value past the range overfills the box; a
// fraction that is no number (an empty range, a value that is none) is 0. Without a value function
// the box is full. With a "Texture" the bar is textured, the texture stretched across the bar's
// width and cut along its length.
#include "hud/ElementColour.h"
#include "hud/HudBindings.h"
#include "hud/HudElement.h"

#include <cstdint>
#include <memory>
#include <string>

class Hud;
class HudCache;
class Texture;
class TextureManager;

class Gauge final : public HudElement {
public:
    // The texture, when named, comes from the application's texture manager with its count raised;
    // without a manager the gauge is plain.
    Gauge(Hud& hud, const std::string& section, const HudBindings& bindings);
    // Lowers the texture's count.
    ~Gauge() override;
    Gauge(const Gauge&) = delete;
    Gauge& operator=(const Gauge&) = delete;

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    void Draw(Renderer& renderer, Vertex2 origin) override;

    // What the bar shows now.
    float Fraction() const;

private:
    HudHost& host_;
    Vertex2 corner1_;
    Vertex2 corner2_;
    ElementColour colour_;
    HudValueFunc value_ = nullptr;
    bool vertical_ = true;
    std::string textureName_;
    TextureManager* textures_ = nullptr;
    Texture* texture_ = nullptr;
    std::int32_t number_ = 0;
    float min_ = 0.0f;
    float max_ = 100.0f;
};
