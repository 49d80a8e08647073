/*
 * Owns shadow maps and brings their deletion to the render thread. ForgetShadowMaps must run
 * first, because meshes keep bare pointers to the maps. PostShadowMapRelease then moves the set
 * into an event, which calls ReleaseAll under the render token or passes the set on to a later
 * event.
 */
#include "world/ShadowMapSet.h"

#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "render/Texture.h"
#include "world/TriMesh.h"

#include <algorithm>

std::int32_t ShadowMapSide(std::int32_t textureSide)
{
    // A side of 512 gives 64; a side of 64 would give 8 and is raised to 16.
    return std::max(textureSide / 8, 16);
}

ShadowMapSet::ShadowMapSet() = default;

ShadowMapSet::~ShadowMapSet() = default;

LightmapTexture& ShadowMapSet::Add(std::unique_ptr<LightmapTexture> map)
{
    maps_.push_back(std::move(map));
    // The map lives on the heap, so the reference outlasts growth of the vector, until ReleaseAll.
    return *maps_.back();
}

void ShadowMapSet::ReleaseAll(Renderer& renderer)
{
    for (const auto& map : maps_)
        map->Release(renderer);
    // Deleting the maps cuts their queued uploads, which would otherwise make the textures again.
    maps_.clear();
}

ShadowMapReleaseEvent::ShadowMapReleaseEvent(std::unique_ptr<ShadowMapSet> maps) : maps_(std::move(maps))
{
}

ShadowMapReleaseEvent::~ShadowMapReleaseEvent() = default;

void ShadowMapReleaseEvent::Execute()
{
    AppContext* app = owner;
    if (!app || !maps_)
        return;
    Renderer* renderer = app->GetRenderer();
    if (!renderer) {
        maps_.reset();
        return;
    }
    AutoResetEvent& token = app->RenderToken();
    // A poll, so the render thread does not block here. On failure the set moves to a new event
    // and this one ends empty.
    if (!token.Wait(0)) {
        app->RealTimeQueue().Post(SaturatingAddMs(app->SystemTime(), RetryDelayMs),
                                  std::make_unique<ShadowMapReleaseEvent>(std::move(maps_)));
        return;
    }
    // Gives the token back even if the release throws; without that, later polls for it would
    // fail.
    struct GiveBack {
        AutoResetEvent& token;
        ~GiveBack() { token.Set(); }
    } giveBack{token};
    maps_->ReleaseAll(*renderer);
    maps_.reset();
}

void PostShadowMapRelease(AppContext& app, std::unique_ptr<ShadowMapSet> maps)
{
    if (!maps)
        return;
    app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<ShadowMapReleaseEvent>(std::move(maps)));
}

void ForgetShadowMaps(Drawable& drawables)
{
    const std::int32_t leaves = drawables.DrawableCount();
    for (std::int32_t i = 0; i < leaves; ++i) {
        if (auto* mesh = dynamic_cast<TriMesh*>(drawables.GetDrawable(i)))
            mesh->ClearShadowTextures();
    }
}
