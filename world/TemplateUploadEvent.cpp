/*
 * Carries a room template's uploads and releases to the render thread, though the template may be
 * gone by then. Upload events share a link whose pointer is cleared when the template goes, which
 * turns later uploads into nothing. Release events instead own the detached lists and need the
 * render token before touching them.
 */
#include "world/TemplateUploadEvent.h"

#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "render/Renderer.h"
#include "render/TextureManager.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"

#include <thread>

bool TemplateUploadLink::Upload(Renderer& renderer)
{
    // Held for the whole upload, so Detach, and with it the anchor's destructor, cannot return
    // while the template is still in use.
    std::lock_guard<std::mutex> hold(lock_);
    if (!room_)
        return false;
    room_->UploadResourcesNow(renderer);
    return true;
}

void TemplateUploadLink::Detach()
{
    std::lock_guard<std::mutex> hold(lock_);
    room_ = nullptr;
}

TemplateUploadAnchor::TemplateUploadAnchor(RoomTemplate& room) : link_(std::make_shared<TemplateUploadLink>(room))
{
}

TemplateUploadAnchor::~TemplateUploadAnchor()
{
    // Queued events share ownership of the link, so it outlives this anchor and they still find a
    // valid lock and a null template.
    link_->Detach();
}

void TemplateUploadEvent::Execute()
{
    AppContext* app = owner;
    if (!app || !link_)
        return;
    if (Renderer* renderer = app->GetRenderer())
        link_->Upload(*renderer);
}

TemplateReleaseEvent::TemplateReleaseEvent(std::unique_ptr<TextureNameList> textures,
                                           std::unique_ptr<ObjectList> lightmaps)
    : textures_(std::move(textures)), lightmaps_(std::move(lightmaps))
{
}

TemplateReleaseEvent::~TemplateReleaseEvent() = default;

void TemplateReleaseEvent::Execute()
{
    AppContext* app = owner;
    if (!app)
        return;
    Renderer* renderer = app->GetRenderer();
    if (!renderer)
        return;
    const RenderTokenHold token(app->RenderToken());
    if (!token.Held()) {
        // The lists move on to the new event, so the end of this one deletes nothing.
        app->RealTimeQueue().Post(SaturatingAddMs(app->SystemTime(), RetryDelayMs),
                                  std::make_unique<TemplateReleaseEvent>(std::move(textures_), std::move(lightmaps_)));
        return;
    }
    ReleaseTemplateLists(*renderer, textures_.get(), lightmaps_.get());
    // The token goes out of scope after these resets, so the lists are deleted while it is still
    // held.
    textures_.reset();
    lightmaps_.reset();
}

RenderTokenHold::RenderTokenHold(AutoResetEvent& token) : token_(token), held_(token.Wait(0))
{
}

RenderTokenHold::~RenderTokenHold()
{
    // After a failed poll the token belongs to someone else, and setting it would let two holders
    // in.
    if (held_)
        token_.Set();
}

bool OnRenderThread(const AppContext& app)
{
    return std::this_thread::get_id() == app.RenderThread();
}

void ReleaseTemplateLists(Renderer& renderer, TextureNameList* textures, ObjectList* lightmaps)
{
    if (textures) {
        // Without a texture manager the textures are skipped, but the lightmaps are still
        // released.
        if (TextureManager* manager = renderer.App().Textures())
            textures->ReleaseAll(*manager);
    }
    if (lightmaps)
        lightmaps->ReleaseAll(renderer);
}
