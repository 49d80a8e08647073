#pragma once
// HUD type "Image": a texture, or part of one ("U1".."V2"), stretched over the button's box in the
// element's colour, then the button's flash border. The texture is taken once, when the file
// loads; an "ImageFunc" may rename the image later, but the texture drawn stays the first one.
// An empty "Image" names no texture: only the border is drawn.
#include "hud/Button.h"
#include "hud/ElementColour.h"

#include <cstdint>
#include <memory>
#include <string>

class Texture;
class TextureManager;

class HudImage final : public Button {
public:
    HudImage(Hud& hud, const std::string& section, const HudBindings& bindings);
    // Gives the texture's use back to the manager.
    ~HudImage() override;
    HudImage(const HudImage&) = delete;
    HudImage& operator=(const HudImage&) = delete;

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    void Draw(Renderer& renderer, Vertex2 origin) override;

    const std::string& ImageName() const { return imageName_; }
    const Texture* GetTexture() const { return texture_; }

private:
    Vertex2 uv1_;
    Vertex2 uv2_;
    ElementColour colour_;
    HudStringFunc imageFunc_ = nullptr;
    std::string imageName_;
    // The name the texture was taken under, released by that name.
    std::string textureName_;
    TextureManager* textures_ = nullptr;
    Texture* texture_ = nullptr;
};
