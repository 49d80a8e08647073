#pragma once
// The deferred upload of a texture. Uploads need the rendering context, so they run on the render
// thread from the real-time queue, and only while that thread holds the render token, so that an
// upload never interleaves with a frame being drawn.
//
// An event never holds a bare texture pointer: textures are deleted (purge after a level load,
// the manager's destruction, a room's lightmaps going with it) while their uploads are queued.
// The event holds the texture's TextureUploadLink, which the texture detaches when it goes.
#include "core/Event.h"

#include <memory>
#include <mutex>

class Renderer;
class Texture;

class TextureUploadLink {
public:
    explicit TextureUploadLink(Texture& texture) : texture_(&texture) { }
    TextureUploadLink(const TextureUploadLink&) = delete;
    TextureUploadLink& operator=(const TextureUploadLink&) = delete;

    bool Attached() const;
    // Runs the texture's Upload under the link's lock; false when the texture is gone.
    bool Upload(Renderer& renderer);
    // Waits for an upload in progress, then cuts the link.
    void Detach();
    // Keeps uploads out while the texture changes what they read.
    std::unique_lock<std::mutex> Hold();

private:
    mutable std::mutex lock_;
    Texture* texture_;
};

class TextureUploadEvent final : public Event {
public:
    // Delay of the retry when a frame is being drawn, in system milliseconds.
    static constexpr std::int32_t RetryDelayMs = 100;

    explicit TextureUploadEvent(std::shared_ptr<TextureUploadLink> link) : link_(std::move(link)) { }

    // Tests the render token without waiting. When a frame holds it, the same upload is queued
    // again on the real-time queue 100 ms later; otherwise the texture uploads with the
    // application's renderer and the token is given back. An upload whose texture is gone ends.
    void Execute() override;

    const std::shared_ptr<TextureUploadLink>& Link() const { return link_; }

private:
    std::shared_ptr<TextureUploadLink> link_;
};
