/*
 * Carries a queued upload to its texture through a shared link, whose mutex covers both the
 * pointer and the upload itself. Execute checks the link, then tries the render token. Without the
 * token it posts a new event with the same link; with it, it uploads and gives the token back.
 */
#include "render/TextureUploadEvent.h"

#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "render/Texture.h"

bool TextureUploadLink::Attached() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return texture_ != nullptr;
}

bool TextureUploadLink::Upload(Renderer& renderer)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!texture_)
        return false;
    texture_->Upload(renderer);
    return true;
}

void TextureUploadLink::Detach()
{
    std::lock_guard<std::mutex> hold(lock_);
    texture_ = nullptr;
}

std::unique_lock<std::mutex> TextureUploadLink::Hold()
{
    // The lock moves out to the caller and lasts as long as the returned object. The mutex is not
    // recursive, so the holder must not call the link's other methods meanwhile.
    return std::unique_lock<std::mutex>(lock_);
}

void TextureUploadEvent::Execute()
{
    AppContext* app = owner;
    // A texture that went while its upload waited needs nothing more, not even a retry.
    if (!app || !link_ || !link_->Attached())
        return;
    AutoResetEvent& token = app->RenderToken();
    if (!token.Wait(0)) {
        app->RealTimeQueue().Post(SaturatingAddMs(app->SystemTime(), RetryDelayMs),
                                  std::make_unique<TextureUploadEvent>(link_));
        return;
    }
    // The token goes back on every way out, also when there is no renderer or the upload throws.
    struct GiveBack {
        AutoResetEvent& token;
        ~GiveBack() { token.Set(); }
    } giveBack{token};
    if (Renderer* renderer = app->GetRenderer())
        link_->Upload(*renderer);
}
