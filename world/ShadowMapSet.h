#pragma once
// Run-time shadow maps of a room's meshes: one 8-bit map per texture group, each texel holding
// how much of the light is blocked there. Meshes point at the maps; the set owns them, so the
// room that asked for them can release them before building new ones or when it goes.
//
// Releases, like uploads, touch the rendering context: on the render thread while it holds the
// render token. From any other thread the set is handed over in a ShadowMapReleaseEvent.
#include "core/Event.h"

#include <cstdint>
#include <memory>
#include <vector>

class AppContext;
class Drawable;
class Light;
class LightmapTexture;
class Renderer;
class TextureNameList;

// What the shadow maps of a room are built from.
struct ShadowMapSource {
    // Sizes the maps: one eighth of each group's texture, at least 16 texels.
    const TextureNameList& textures;
    // The room's lights; their shadow test asks the light's shadow scene.
    const Light& lights;
    // Where the maps' uploads are queued.
    Renderer& renderer;
};

// Texels of a shadow map along a texture side of that many texels: an eighth, at least 16.
std::int32_t ShadowMapSide(std::int32_t textureSide);

class ShadowMapSet {
public:
    ShadowMapSet();
    ShadowMapSet(const ShadowMapSet&) = delete;
    ShadowMapSet& operator=(const ShadowMapSet&) = delete;
    // Uploads still queued for the maps find them gone. Renderer textures not released by
    // ReleaseAll stay with the rendering context until it ends.
    ~ShadowMapSet();

    LightmapTexture& Add(std::unique_ptr<LightmapTexture> map);
    // Deletes the maps' renderer textures and the maps; render thread only, with the render
    // token held. Meshes must have forgotten the maps first (TriMesh::ClearShadowTextures).
    void ReleaseAll(Renderer& renderer);

    std::int32_t Count() const { return static_cast<std::int32_t>(maps_.size()); }
    LightmapTexture& Map(std::int32_t i) const { return *maps_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<LightmapTexture>> maps_;
};

// Releases a set on the render thread. A frame being drawn holds the token: the release is then
// tried again 100 ms later. Without a renderer the maps are only deleted.
class ShadowMapReleaseEvent final : public Event {
public:
    static constexpr std::int32_t RetryDelayMs = 100;

    explicit ShadowMapReleaseEvent(std::unique_ptr<ShadowMapSet> maps);
    ~ShadowMapReleaseEvent() override;

    void Execute() override;

private:
    std::unique_ptr<ShadowMapSet> maps_;
};

// Every mesh among the drawables (lists walked to their leaves) forgets its shadow maps: run
// before the maps are released.
void ForgetShadowMaps(Drawable& drawables);

// Posts the set's release on the real-time queue, stamped with the system timer now.
void PostShadowMapRelease(AppContext& app, std::unique_ptr<ShadowMapSet> maps);
