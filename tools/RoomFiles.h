#pragma once
// Reading and printing room files outside the game: the block types a room file may hold, the
// whole-file reader and the full dump that kivroom prints.
#include <iosfwd>
#include <memory>
#include <string>

class RoomTemplate;
class TypeRegistry;

// The world's and the renderer's types, and the stored image that a lightmap holds.
void RegisterRoomFileTypes(TypeRegistry& registry);

// The room file at path (data-name spelling or an OS path). A first block of another type is a
// KivError "Not a kiv room file."; read errors pass unchanged. The template keeps path as its name.
std::unique_ptr<RoomTemplate> ReadRoomFile(const std::string& path, const TypeRegistry& registry);

// The template's own dump, a line break, then the dump of each part in the order object list,
// lights, camera, texture list, portals, lightmaps, anchors.
void DumpRoomFile(const RoomTemplate& room, std::ostream& out);
