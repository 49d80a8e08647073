#pragma once
// Posted after every level load: the textures no longer used go, on the render thread. The
// texture manager is looked up when the event runs.
#include "core/Event.h"

class TexturePurgeEvent final : public Event {
public:
    // TextureManager::Purge of the owner's textures, when there are any.
    void Execute() override;
};
