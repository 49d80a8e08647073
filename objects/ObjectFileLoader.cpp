/*
 * Turns file names into shared descriptions and model rooms, each kept in a map that owns it, so
 * callers hold plain pointers. An object file is opened through the file source, its Type is
 * looked up in a table of kinds, and the maker found there builds the description, which may come
 * back here for further files. Rooms take a separate path through the block reader and the type
 * registry. An entry is stored only once it is fully read.
 */
#include "objects/ObjectFileLoader.h"

#include "core/AppContext.h"
#include "core/Archive.h"
#include "core/BlockReader.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/TextFormat.h"
#include "objects/CharacterDesc.h"
#include "objects/ControlObjectDesc.h"
#include "objects/DestroyableDesc.h"
#include "objects/DoorDesc.h"
#include "objects/GameWorld.h"
#include "objects/PickupDesc.h"
#include "objects/ProjectileDesc.h"
#include "objects/ProximityDesc.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

// The kinds an object file's [Info] Type names; any other Type describes nothing.
using Maker = std::unique_ptr<ObjDesc> (*)(const IniFile&, const std::string&, GameWorld&);

// Gives the constructors of all kinds one function type, so that the table can hold them as plain
// pointers.
template <class Kind> std::unique_ptr<ObjDesc> Make(const IniFile& file, const std::string& name, GameWorld& world)
{
    return std::make_unique<Kind>(file, name, world);
}

struct KindRow {
    const char* type;
    Maker make;
};

// Names are in capitals because the file's Type is upper-cased before the comparison.
constexpr KindRow Kinds[] = {
    {"TROOP", &Make<CharacterDesc>}, {"LASER", &Make<ProjectileDesc>},        {"WEAPON", &Make<WeaponDesc>},
    {"IMPACT", &Make<ShardDesc>},    {"DESTROYABLE", &Make<DestroyableDesc>}, {"DOOR", &Make<DoorDesc>},
    {"PICKUP", &Make<PickupDesc>},   {"PROXIMITY", &Make<ProximityDesc>},     {"CONTROLOBJ", &Make<ControlObjectDesc>},
};

// Removes the name from the set of names being read when the read ends, however it ends.
class LoadingMark {
public:
    LoadingMark(std::set<std::string>& loading, const std::string& name) : loading_(loading), name_(name)
    {
        loading_.insert(name_);
    }
    ~LoadingMark() { loading_.erase(name_); }
    // A copy would erase the name while the first mark still needs it.
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

private:
    std::set<std::string>& loading_;
    // A reference, so the string must outlive the mark; LoadObjectFile's normalised name does.
    const std::string& name_;
};

} // namespace

// ---- ArchiveFileSource ----

std::unique_ptr<InputStream> ArchiveFileSource::Open(const std::string& name, Archive* archive) const
{
    if (levelArchive && levelArchive->Holds(name))
        return std::make_unique<InputFileStream>(name, levelArchive);
    return std::make_unique<InputFileStream>(name, archive);
}

std::unique_ptr<InputStream> ArchiveFileSource::OpenObjectFile(const std::string& name)
{
    return Open(name, objectArchive);
}

std::unique_ptr<InputStream> ArchiveFileSource::OpenRoomFile(const std::string& name)
{
    return Open(name, mainArchive);
}

// ---- ObjectFileLoader ----

ObjectFileLoader::ObjectFileLoader(GameWorld& world, ObjectFileSource& files, const TypeRegistry& registry)
    : world_(world), files_(files), registry_(registry)
{
}

// Defined here, where the room and description types are complete, as the maps' unique_ptrs need
// to delete them.
ObjectFileLoader::~ObjectFileLoader() = default;

std::string ObjectFileLoader::NormalisedName(const std::string& name)
{
    // "gun.ini" and "Gun.kof" both become "GUN.KOF" and so share one cache entry.
    return Path::ReplaceExtension(AsciiUpper(name.substr(0, MaxNameLength)), "KOF");
}

ObjDesc* ObjectFileLoader::LoadObjectFile(const std::string& name)
{
    const std::string normalised = NormalisedName(name);
    // Building a description may take the rooms' lock while this one is held. Code that took them
    // in the opposite order could deadlock with it.
    const std::lock_guard lock(descriptionsMutex_);
    if (const auto found = descriptions_.find(normalised); found != descriptions_.end())
        return found->second.get();
    // If A names B and B names A, the second request for A ends here. The cache cannot catch it,
    // because A is stored only after it is built.
    if (loading_.contains(normalised))
        throw KivError(FormatText("%s is asked for while it loads: it names itself", normalised.c_str()));

    const std::unique_ptr<InputStream> stream = files_.OpenObjectFile(normalised);
    // The position at the end gives the length; the stream must go back to the start before the
    // parser reads it.
    stream->Seek(0, SeekDirection::End);
    const bool empty = stream->Tell() <= 0;
    stream->Seek(0, SeekDirection::Begin);
    if (empty)
        throw KivError(normalised + ": The object file is empty.");
    const IniFile file(*stream, "");
    const std::string type = AsciiUpper(file.GetString("Info", "Type", "").substr(0, MaxNameLength));

    const auto kind = std::ranges::find_if(Kinds, [&](const KindRow& row) { return type == row.type; });
    // Nothing is remembered for an unknown or missing Type, so the next request reads the file
    // again.
    if (kind == std::end(Kinds))
        return nullptr;
    std::unique_ptr<ObjDesc> description;
    {
        const LoadingMark mark(loading_, normalised);
        try {
            description = kind->make(file, normalised, world_);
        } catch (const std::exception& e) {
            // Nested failures collect the names on the way out, as in "A.KOF: B.KOF: reason".
            throw KivError(FormatText("%s: %s", normalised.c_str(), e.what()));
        }
    }
    // The name that objects write thus equals the cache key, and a saved object finds this same
    // entry again.
    description->name = normalised;
    ObjDesc* kept = description.get();
    descriptions_.emplace(normalised, std::move(description));
    return kept;
}

RoomTemplate* ObjectFileLoader::LoadRoomTemplate(const std::string& name)
{
    // The name is the key unchanged, so two spellings of one file are read and kept as two rooms.
    const std::lock_guard lock(roomsMutex_);
    if (const auto found = rooms_.find(name); found != rooms_.end())
        return found->second.get();
    std::unique_ptr<RoomTemplate> room;
    try {
        const std::unique_ptr<InputStream> stream = files_.OpenRoomFile(name);
        BlockReader reader(*stream, registry_);
        std::unique_ptr<GameObject> object = reader.ReadObject();
        // Both the type id and the real class must match. The release comes after the tests, so a
        // refused object is still deleted by its unique_ptr.
        if (object && object->TypeId() == RoomTemplate::BlockTypeId && dynamic_cast<RoomTemplate*>(object.get()))
            room.reset(static_cast<RoomTemplate*>(object.release()));
    } catch (const std::exception&) {
        room.reset();
    }
    // Callers draw and light what they get as a room: anything else must not reach them.
    if (!room)
        throw KivError("Can't open KIV file: " + name);
    room->fileName = name;
    room->BuildTriangleTrees();
    RoomTemplate* kept = room.get();
    rooms_.emplace(name, std::move(room));
    if (Renderer* renderer = world_.App().GetRenderer())
        kept->UploadResources(*renderer);
    return kept;
}

void ObjectFileLoader::ReleaseRoomResources(Renderer& renderer)
{
    const std::lock_guard lock(roomsMutex_);
    // The rooms themselves stay in the cache, and pointers to them stay valid.
    for (const auto& [name, room] : rooms_)
        room->ReleaseResources(renderer);
}

std::size_t ObjectFileLoader::DescriptionCount() const
{
    // Waits while another thread loads, as a load holds this lock from start to end.
    const std::lock_guard lock(descriptionsMutex_);
    return descriptions_.size();
}

std::size_t ObjectFileLoader::RoomCount() const
{
    const std::lock_guard lock(roomsMutex_);
    return rooms_.size();
}
