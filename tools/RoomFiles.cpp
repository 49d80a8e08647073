/*
 * Turns one room file into a RoomTemplate and prints it with its parts. The registry has to be
 * filled by RegisterRoomFileTypes before ReadRoomFile uses it to build objects from the stream's
 * blocks.
 */
#include "tools/RoomFiles.h"

#include "core/BlockReader.h"
#include "core/CoreTypes.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TypeRegistry.h"
#include "render/KivCamera.h"
#include "render/RenderTypes.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/WorldTypes.h"

#include <ostream>

void RegisterRoomFileTypes(TypeRegistry& registry)
{
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);
}

std::unique_ptr<RoomTemplate> ReadRoomFile(const std::string& path, const TypeRegistry& registry)
{
    InputFileStream stream(path);
    BlockReader reader(stream, registry);
    std::unique_ptr<GameObject> object = reader.ReadObject();
    auto* room = dynamic_cast<RoomTemplate*>(object.get());
    // The cast alone would also let through a class derived from RoomTemplate, so the type id must
    // match too.
    if (!room || room->TypeId() != RoomTemplate::BlockTypeId)
        throw KivError("Not a kiv room file.");
    // Ownership moves only after the check, so a rejected object is still freed by its unique_ptr
    // when the error is thrown.
    object.release();
    std::unique_ptr<RoomTemplate> result(room);
    result->fileName = path;
    return result;
}

void DumpRoomFile(const RoomTemplate& room, std::ostream& out)
{
    room.Dump(out);
    out << '\n';
    const GameObject* parts[] = {room.objects.get(), room.lights.get(),    room.camera.get(), room.textures.get(),
                                 room.portals.get(), room.lightmaps.get(), room.anchors.get()};
    for (const GameObject* part : parts) {
        if (part)
            part->Dump(out);
    }
}
