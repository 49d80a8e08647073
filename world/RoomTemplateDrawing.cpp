// A room template's lighting, drawing, and its textures and lightmaps in the renderer.
#include "world/RoomTemplate.h"

#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/Matrix34.h"
#include "core/Preferences.h"
#include "render/Renderer.h"
#include "render/TextureManager.h"
#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <optional>

namespace {

const Vertex3 NoTint{1.0f, 1.0f, 1.0f};
const Vertex3 Black{0.0f, 0.0f, 0.0f};

// A light that is not a LightList counts as a light in itself; a list counts only when it holds
// something. Null gives false, so LightRoom may follow the pointer once this returns true.
bool HasLights(const ::Light* lights)
{
    if (!lights)
        return false;
    const auto* list = dynamic_cast<const LightList*>(lights);
    return !list || !list->Lights().empty();
}

// The scene is global to the lighting code: it must not outlive this lighting, even by an error.
class ShadowSceneScope {
public:
    explicit ShadowSceneScope(Drawable* scene) { ::Light::SetShadowScene(scene); }
    // The global pointer goes back to null rather than to an earlier scene, so these scopes must
    // not be nested.
    ~ShadowSceneScope() { ::Light::SetShadowScene(nullptr); }
    ShadowSceneScope(const ShadowSceneScope&) = delete;
    ShadowSceneScope& operator=(const ShadowSceneScope&) = delete;
};

} // namespace

void RoomTemplate::Light(Renderer& renderer, ColorBufferSet* colours)
{
    LightRoom(renderer, colours, false);
}

void RoomTemplate::LightRoom(Renderer& renderer, ColorBufferSet* colours, bool tokenHeld)
{
    // Old maps go before any early return, so a room whose lights were switched off keeps none.
    DropShadowMaps(renderer, tokenHeld);
    const GraphicsPreferences& graphics = renderer.App().Prefs().graphics;
    // Without lights the base colour is white; the black set below would be left with nothing to
    // light it.
    if (!HasLights(lights.get()) || graphics.noLights) {
        if (objects)
            objects->SetBaseColor(NoTint);
        if (portals)
            portals->SetBaseColor(NoTint);
        return;
    }
    if (objects)
        objects->SetBaseColor(Black);
    if (portals)
        portals->SetBaseColor(Black);

    const std::int32_t context = renderer.frameTime.load();
    // The object list's segment test, without a hit output: its narrower range keeps a surface
    // point from shadowing itself. The template's own test never hits.
    const ShadowSceneScope scene(graphics.shadows ? objects.get() : nullptr);
    if (objects) {
        auto* list = dynamic_cast<DrawableList*>(objects.get());
        // A set receives the colours only when the objects are a DrawableList; without a set, as
        // from UploadResourcesNow, or with a lone drawable, LightBy is used.
        if (colours && list)
            list->LightObjects(context, *lights, colours, Matrix34());
        else
            objects->LightBy(context, *lights);
    }
    if (portals)
        lights->LightDrawable(context, *portals);
    if (graphics.shadowMaps && objects && textures) {
        // Owned before any mesh points into it.
        shadowMaps = std::make_unique<ShadowMapSet>();
        objects->BuildLightmaps(context, ShadowMapSource{*textures, *lights, renderer}, *shadowMaps);
    }
}

void RoomTemplate::DropShadowMaps(Renderer& renderer, bool tokenHeld)
{
    // The meshes are told first, since the maps they point into may be deleted a few lines further
    // down.
    if (objects)
        ForgetShadowMaps(*objects);
    // Moving leaves the member null, so the template has no maps whichever way the old set goes.
    // An empty set has nothing to release and is deleted here on any thread.
    std::unique_ptr<ShadowMapSet> old = std::move(shadowMaps);
    if (!old || old->Count() == 0)
        return;
    AppContext& app = renderer.App();
    if (OnRenderThread(app)) {
        if (tokenHeld) {
            old->ReleaseAll(renderer);
            return;
        }
        const RenderTokenHold token(app.RenderToken());
        if (token.Held()) {
            old->ReleaseAll(renderer);
            return;
        }
    }
    // Reached off the render thread, or on it when the token was refused; the set is handed over
    // with the call.
    PostShadowMapRelease(app, std::move(old));
}

void RoomTemplate::DrawContents(Renderer& renderer, ColorBufferSet* colours)
{
    // The cast of null objects gives null too, so a template without objects falls through both
    // branches. A lone drawable gets buffer 0 of the set.
    if (auto* list = dynamic_cast<DrawableList*>(objects.get()))
        list->DrawMembers(renderer, colours);
    else if (objects)
        objects->Draw(renderer, colours ? colours->Buffer(0) : nullptr);
    if (markers)
        markers->DrawMembers(renderer, nullptr);
}

void RoomTemplate::DrawAt(Renderer& renderer, const Matrix34& placement, ColorBufferSet* colours)
{
    renderer.PushMatrix();
    // MultMatrix multiplies by the inverse of what it is given: the view times the placement.
    renderer.MultMatrix(placement.InverseRigid());
    DrawContents(renderer, colours);
    renderer.PopMatrix();
}

bool RoomTemplate::DrawsOpaque() const
{
    if ((textures && textures->Count() > 0) || (markers && !markers->Members().empty()) || !objects)
        return false;
    const auto* list = dynamic_cast<const DrawableList*>(objects.get());
    if (!list)
        return dynamic_cast<const TriMesh*>(objects.get()) != nullptr;
    // Only the list's own members are looked at: a nested list makes the answer false even if it
    // holds nothing but meshes, and an empty list gives true.
    return std::ranges::all_of(
        list->Members(), [](const auto& member) { return dynamic_cast<const TriMesh*>(member.get()) != nullptr; });
}

void RoomTemplate::DrawLightmapPass(Renderer& renderer)
{
    renderer.SetBlendMode(Renderer::BlendLightmap);
    renderer.SetColor(NoTint);
    if (objects)
        objects->DrawLightmapPass(renderer);
    // The mode becomes opaque, not whatever was set before, and the white colour stays set; a
    // caller that needs others must set them afterwards.
    renderer.SetBlendMode(Renderer::BlendOpaque);
}

void RoomTemplate::UploadResources(Renderer& renderer)
{
    AppContext& app = renderer.App();
    if (OnRenderThread(app))
        UploadResourcesNow(renderer);
    else
        app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<TemplateUploadEvent>(uploadAnchor_.Link()));
}

std::atomic<std::int32_t> RoomTemplate::lastUploadMs{0};

void RoomTemplate::UploadResourcesNow(Renderer& renderer)
{
    AppContext& app = renderer.App();
    // The optional keeps the token from here to the end of the function, so textures, lightmaps
    // and lighting go in one hold. Off the render thread it stays empty.
    std::optional<RenderTokenHold> token;
    if (OnRenderThread(app))
        token.emplace(app.RenderToken());
    if (!token || !token->Held()) {
        app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<TemplateUploadEvent>(uploadAnchor_.Link()));
        return;
    }
    const std::int32_t start = app.SystemTime();
    if (textures) {
        if (TextureManager* manager = app.Textures())
            textures->LoadAll(*manager);
        if (objects)
            objects->ApplyTextures(*textures);
    }
    if (lightmaps) {
        lightmaps->UploadAll(renderer);
        if (objects)
            objects->ApplyLightmaps(*lightmaps);
    }
    LightRoom(renderer, nullptr, true);
    // Times add up over templates: 12 ms and then 8 ms give 20. A clock that stepped back counts
    // as 0, not as a negative amount.
    lastUploadMs.fetch_add(std::max(app.SystemTime() - start, 0));
}

void RoomTemplate::ReleaseResources(Renderer& renderer)
{
    // A release from the loading thread may meet a queued upload running on the render thread.
    const auto hold = uploadAnchor_.Link()->Hold();
    // The meshes let go first: the lists and maps are deleted below or by events.
    if (objects) {
        objects->ApplyTextures(TextureNameList());
        objects->ReleaseLightmaps();
    }
    AppContext& app = renderer.App();
    std::optional<RenderTokenHold> token;
    if (OnRenderThread(app))
        token.emplace(app.RenderToken());
    const bool now = token && token->Held();
    DropShadowMaps(renderer, now);
    if (now) {
        ReleaseTemplateLists(renderer, textures.get(), lightmaps.get());
        textures.reset();
        lightmaps.reset();
    } else if (textures || lightmaps) {
        // The moves leave both members null at once; an UploadResourcesNow that comes later then
        // binds nothing and only lights the room.
        app.RealTimeQueue().Post(app.SystemTime(),
                                 std::make_unique<TemplateReleaseEvent>(std::move(textures), std::move(lightmaps)));
    }
}
