/*
 * Draws a texture, or a part of it, as a coloured rectangle over a button's box, then lets the
 * button draw itself on top. The constructor reads the settings and takes the texture from the
 * manager, Draw reuses it every frame, and the destructor hands it back.
 */
#include "hud/HudImage.h"

#include "core/AppContext.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <array>

HudImage::HudImage(Hud& hud, const std::string& section, const HudBindings& bindings)
    : Button(hud, section, bindings), colour_(ElementColour::Read(hud, section, bindings))
{
    const IniFile& file = hud.File();
    uv1_ = {file.GetFloat(section, "U1", 0.0f), file.GetFloat(section, "V1", 0.0f)};
    uv2_ = {file.GetFloat(section, "U2", 1.0f), file.GetFloat(section, "V2", 1.0f)};
    imageName_ = file.GetString(section, "Image");
    imageFunc_ = hud.FindBinding(section, "ImageFunc", bindings.Strings());
    const bool mipMap = file.GetBool(section, "MipMap", true);
    // The texture manager would fail an empty name as a missing file.
    if (!imageName_.empty()) {
        // Without a texture manager texture_ stays null, so Draw skips the rectangle and the
        // destructor has nothing to release.
        textures_ = Host().App().Textures();
        if (textures_) {
            texture_ = textures_->Get(imageName_, mipMap);
            textureName_ = imageName_;
        }
    }
}

HudImage::~HudImage()
{
    // Draw may have overwritten imageName_, so the release goes by textureName_, set together with
    // texture_.
    if (texture_)
        textures_->Release(textureName_);
}

std::unique_ptr<HudElement> HudImage::Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                             HudCache&)
{
    return std::make_unique<HudImage>(hud, section, bindings);
}

void HudImage::Draw(Renderer& renderer, Vertex2 origin)
{
    if (imageFunc_)
        imageName_ = imageFunc_(Host(), Number(), nullptr);
    const Color4 colour = colour_.For(Host(), Number());
    if (texture_) {
        const Vertex2 a = Corner1();
        const Vertex2 b = Corner2();
        // Both arrays go round in the same order. Corners (10, 20) and (110, 70) give (10, 20),
        // (10, 70), (110, 70), (110, 20), matched by U1 V1, U1 V2, U2 V2, U2 V1.
        const std::array<Vertex2, 4> corners{a, Vertex2(a.x, b.y), b, Vertex2(b.x, a.y)};
        const std::array<Vertex2, 4> texCoords{uv1_, Vertex2(uv1_.x, uv2_.y), uv2_, Vertex2(uv2_.x, uv1_.y)};
        texture_->Bind(renderer);
        renderer.Draw2DTexturedPolygon(corners, texCoords, colour, origin);
        renderer.BindTexture(0);
    }
    Button::Draw(renderer, origin);
}
