#pragma once
// The hand-over of a room template's renderer work to the render thread. Uploads and releases
// touch the rendering context, so they run on the render thread while it holds the render token;
// from any other thread, or while a frame holds the token, they travel as events on the real-time
// queue.
//
// A queued upload never holds a bare template: a level may delete its templates while an upload
// waits. It holds the template's TemplateUploadLink, which the template cuts when it goes.
#include "core/Event.h"

#include <cstdint>
#include <memory>
#include <mutex>

class AppContext;
class AutoResetEvent;
class ObjectList;
class Renderer;
class RoomTemplate;
class TextureNameList;

class TemplateUploadLink {
public:
    explicit TemplateUploadLink(RoomTemplate& room) : room_(&room) { }
    TemplateUploadLink(const TemplateUploadLink&) = delete;
    TemplateUploadLink& operator=(const TemplateUploadLink&) = delete;

    // The template's UploadResourcesNow under the link's lock; false when the template is gone.
    bool Upload(Renderer& renderer);
    // Waits for an upload in progress, then cuts the link.
    void Detach();
    // Keeps queued uploads out while the template lets go of its resources from another thread.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock_); }

private:
    std::mutex lock_;
    RoomTemplate* room_;
};

// A template's end of its link: cuts it when the template goes.
class TemplateUploadAnchor {
public:
    explicit TemplateUploadAnchor(RoomTemplate& room);
    ~TemplateUploadAnchor();
    TemplateUploadAnchor(const TemplateUploadAnchor&) = delete;
    TemplateUploadAnchor& operator=(const TemplateUploadAnchor&) = delete;

    const std::shared_ptr<TemplateUploadLink>& Link() const { return link_; }

private:
    std::shared_ptr<TemplateUploadLink> link_;
};

class TemplateUploadEvent final : public Event {
public:
    explicit TemplateUploadEvent(std::shared_ptr<TemplateUploadLink> link) : link_(std::move(link)) { }

    // The template's UploadResourcesNow with the application's renderer; nothing once the template
    // or the renderer is gone.
    void Execute() override;

private:
    std::shared_ptr<TemplateUploadLink> link_;
};

// A template's texture and lightmap lists, detached by a release made where the renderer could
// not be touched.
class TemplateReleaseEvent final : public Event {
public:
    static constexpr std::int32_t RetryDelayMs = 100;

    TemplateReleaseEvent(std::unique_ptr<TextureNameList> textures, std::unique_ptr<ObjectList> lightmaps);
    ~TemplateReleaseEvent() override;

    // With the render token, releases both lists as the template does and deletes them; a frame
    // holding the token makes it try again 100 ms later. Without a renderer the lists are only
    // deleted.
    void Execute() override;

private:
    std::unique_ptr<TextureNameList> textures_;
    std::unique_ptr<ObjectList> lightmaps_;
};

// The render token taken without waiting, and given back when this goes.
class RenderTokenHold {
public:
    explicit RenderTokenHold(AutoResetEvent& token);
    ~RenderTokenHold();
    RenderTokenHold(const RenderTokenHold&) = delete;
    RenderTokenHold& operator=(const RenderTokenHold&) = delete;

    bool Held() const { return held_; }

private:
    AutoResetEvent& token_;
    bool held_;
};

bool OnRenderThread(const AppContext& app);

// The texture list gives back its textures, then the lightmaps release their renderer textures:
// on the render thread with the token held. Either list may be null.
void ReleaseTemplateLists(Renderer& renderer, TextureNameList* textures, ObjectList* lightmaps);
