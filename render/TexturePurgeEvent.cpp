/*
 * Runs the purge through the event's owner; without an owner or a texture manager it does nothing.
 */
#include "render/TexturePurgeEvent.h"

#include "core/AppContext.h"
#include "render/TextureManager.h"

void TexturePurgeEvent::Execute()
{
    if (TextureManager* textures = owner ? owner->Textures() : nullptr)
        textures->Purge();
}
