#pragma once
// The object-file cache and loader: turns an object file's name into the shared description of
// the kind its [Info] Type names, read once, and keeps the room files used as models. The
// application owns one for the whole run behind GameWorld::LoadObjectFile and LoadRoomTemplate;
// descriptions and models are never reloaded and live until the loader goes.
//
// The loading and game threads both load: each cache has a lock of its own, held for a whole
// load and re-entered by the loads nested in it (a troop's weapons, a shard's types). A
// description's load may load models, never the other way round.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class Archive;
class GameWorld;
class InputStream;
class ObjDesc;
class Renderer;
class RoomTemplate;
class TypeRegistry;

// Where the loader reads files from.
class ObjectFileSource {
public:
    virtual ~ObjectFileSource() = default;
    // An object file; KivError "Can't open file for input: " and the name when there is none.
    virtual std::unique_ptr<InputStream> OpenObjectFile(const std::string& name) = 0;
    // A room file used as a model; the same KivError when there is none.
    virtual std::unique_ptr<InputStream> OpenRoomFile(const std::string& name) = 0;

protected:
    ObjectFileSource() = default;
    ObjectFileSource(const ObjectFileSource&) = default;
    ObjectFileSource& operator=(const ObjectFileSource&) = default;
};

// The game's files: object files from the level archive, then the object archive (and those
// chained behind it), then the disk; room files from the level archive, then the main archive
// (and its chain), then the disk. Any archive may be null. The owner sets them while nothing loads.
class ArchiveFileSource : public ObjectFileSource {
public:
    std::unique_ptr<InputStream> OpenObjectFile(const std::string& name) override;
    std::unique_ptr<InputStream> OpenRoomFile(const std::string& name) override;

    // Not owned.
    Archive* levelArchive = nullptr;
    Archive* objectArchive = nullptr;
    Archive* mainArchive = nullptr;

private:
    // The level archive's own member when it holds one, else through the chain from archive.
    std::unique_ptr<InputStream> Open(const std::string& name, Archive* archive) const;
};

class ObjectFileLoader {
public:
    // Names longer than this are cut before they are normalised.
    static constexpr std::size_t MaxNameLength = 255;

    // Descriptions are built for world, files read from files and room files read through
    // registry; all three outlive the loader.
    ObjectFileLoader(GameWorld& world, ObjectFileSource& files, const TypeRegistry& registry);
    ~ObjectFileLoader();
    ObjectFileLoader(const ObjectFileLoader&) = delete;
    ObjectFileLoader& operator=(const ObjectFileLoader&) = delete;

    // The cache's name of an object file: at most 255 characters, upper-cased, extension "KOF".
    static std::string NormalisedName(const std::string& name);

    // The description of the named object file, from the cache or read now and kept. Null, and
    // nothing kept, when its Type names no kind the loader knows (TROOP, LASER, WEAPON, IMPACT, DESTROYABLE).
    // A file that does not open fails with its stream's KivError, an empty one with the name and
    // ": The object file is empty."; a description whose reading fails, with "%s: %s" (the
    // normalised name and the inner text). A name asked for again while it loads (a file that
    // names itself, directly or through others) is a KivError, as that load would never end.
    ObjDesc* LoadObjectFile(const std::string& name);
    // The room file of that name (exactly as given), from the cache or read now and kept; its
    // textures are uploaded when there is a renderer. Anything that fails, including a file that
    // holds no room template, is KivError "Can't open KIV file: " and the name, and keeps nothing.
    RoomTemplate* LoadRoomTemplate(const std::string& name);

    // Every model read so far lets go of its textures and lightmaps, before the renderer goes.
    void ReleaseRoomResources(Renderer& renderer);

    std::size_t DescriptionCount() const;
    std::size_t RoomCount() const;

private:
    GameWorld& world_;
    ObjectFileSource& files_;
    const TypeRegistry& registry_;
    // Rooms before descriptions, so the descriptions that point at them go first.
    mutable std::recursive_mutex roomsMutex_;
    std::map<std::string, std::unique_ptr<RoomTemplate>> rooms_;
    mutable std::recursive_mutex descriptionsMutex_;
    std::map<std::string, std::unique_ptr<ObjDesc>> descriptions_;
    // The names being read, held under the descriptions' lock.
    std::set<std::string> loading_;
};
