/*
 * Draws a bar whose length follows a bound value. Draw asks Fraction for the share to fill, moves
 * one edge of the box to it and sends the resulting four corners to the renderer, plain or
 * textured. The constructor takes the texture from the application's manager and the destructor
 * gives it back under the same name.
 */
#include "hud/Gauge.h"

#include "core/AppContext.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <array>
#include <cmath>

Gauge::Gauge(Hud& hud, const std::string& section, const HudBindings& bindings)
    : host_(hud.Host()), corner1_(hud.ReadPoint(section, 1)), corner2_(hud.ReadPoint(section, 2)),
      colour_(ElementColour::Read(hud, section, bindings)),
      value_(hud.FindBinding(section, "ValueFunc", bindings.Values()))
{
    const IniFile& file = hud.File();
    vertical_ = file.GetBool(section, "Vertical", true);
    textureName_ = file.GetString(section, "Texture");
    const bool mipMap = file.GetBool(section, "MipMap", true);
    number_ = file.GetInt(section, "Number", 0);
    min_ = file.GetFloat(section, "MinValue", 0.0f);
    max_ = file.GetFloat(section, "MaxValue", 100.0f);
    if (!textureName_.empty()) {
        // The manager is kept for the destructor. texture_ is set only when textures_ is, so
        // testing texture_ there covers both.
        textures_ = host_.App().Textures();
        if (textures_)
            texture_ = textures_->Get(textureName_, mipMap);
    }
}

Gauge::~Gauge()
{
    if (texture_)
        textures_->Release(textureName_);
}

std::unique_ptr<HudElement> Gauge::Create(Hud& hud, const std::string& section, const HudBindings& bindings, HudCache&)
{
    return std::make_unique<Gauge>(hud, section, bindings);
}

float Gauge::Fraction() const
{
    if (!value_)
        return 1.0f;
    // With a range of 50 to 150, a value of 75 gives 0.25. Equal limits divide by zero, and the
    // infinity or NaN that results becomes 0 below, before it can reach the corners.
    const float fraction = (value_(host_, number_) - min_) / (max_ - min_);
    return std::isfinite(fraction) ? fraction : 0.0f;
}

void Gauge::Draw(Renderer& renderer, Vertex2 origin)
{
    const Color4 colour = colour_.For(host_, number_);
    const float f = Fraction();
    const Vertex2 a = corner1_;
    const Vertex2 b = corner2_;
    std::array<Vertex2, 4> corners;
    std::array<Vertex2, 4> texCoords;
    if (vertical_) {
        // The bar grows from corner 1 whichever way corner 2 lies: from Y 400 to 300, a fraction
        // of 0.25 puts the edge at 375. The texture coordinate stops at the same fraction, so the
        // picture is cut and not squeezed.
        const float y = a.y + f * (b.y - a.y);
        corners = {Vertex2(a.x, a.y), Vertex2(b.x, a.y), Vertex2(b.x, y), Vertex2(a.x, y)};
        texCoords = {Vertex2(0.0f, 0.0f), Vertex2(1.0f, 0.0f), Vertex2(1.0f, f), Vertex2(0.0f, f)};
    } else {
        const float x = a.x + f * (b.x - a.x);
        corners = {Vertex2(a.x, a.y), Vertex2(x, a.y), Vertex2(x, b.y), Vertex2(a.x, b.y)};
        texCoords = {Vertex2(0.0f, 0.0f), Vertex2(f, 0.0f), Vertex2(f, 1.0f), Vertex2(0.0f, 1.0f)};
    }
    if (!texture_) {
        renderer.Draw2DPolygon(corners, colour, origin);
        return;
    }
    texture_->Bind(renderer);
    renderer.Draw2DTexturedPolygon(corners, texCoords, colour, origin);
    // Unbinds the texture so that it does not carry over into what is drawn next.
    renderer.BindTexture(0);
}
