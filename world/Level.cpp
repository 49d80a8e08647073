/*
 * Builds a level from its description and runs what spans its rooms: portal links, doors, shared
 * templates, message targets, the count-down and the objectives. Load reads the settings, then the
 * rooms in index order, then links the portals and reads the objectives, as links need finished
 * rooms and actions register themselves on the level's target list. Much is tied together by plain
 * pointers (rooms to templates, links to doors and partners, the target list to objects it does
 * not own), so removing or replacing something starts with clearing or moving whatever points to
 * it.
 */
#include "world/Level.h"

#include "core/AppContext.h"
#include "core/BlockReader.h"
#include "core/GameObject.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "objects/Mover.h"
#include "world/KivAnchor.h"
#include "world/LevelObjectives.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// A room's idle doors close once nobody has been in it for longer than this.
constexpr std::int64_t IdleAfterMs = 1000;

// Reads one object from the stream and prepares it as a template. Load and ReloadRoomTemplate
// share it, so a file read again gets the same floor regions and trees as at loading, and any
// error is thrown before the caller has stored a template.
std::unique_ptr<RoomTemplate> ReadRoomTemplate(InputStream& file, const std::string& name, WorldContext& world,
                                               const TypeRegistry& registry)
{
    std::unique_ptr<GameObject> object;
    try {
        BlockReader reader(file, registry);
        object = reader.ReadObject();
    } catch (const KivError& error) {
        // A block's own texts ("Bad Kiv file (no camera)") name no file, so the file's name goes in
        // front; the stream's texts start with it already.
        const std::string text = error.what();
        // The prefix test keeps the name from appearing twice: for a file "a.kiv", the text "Bad
        // Kiv file" becomes "a.kiv: Bad Kiv file", while "a.kiv: Bad Kiv file" passes unchanged.
        throw KivError(text.starts_with(name + ": ") ? text : name + ": " + text);
    }
    auto* roomTemplate = dynamic_cast<RoomTemplate*>(object.get());
    // The cast also accepts classes derived from RoomTemplate, so the type id narrows it to the
    // exact block type. A null object fails here too, since casting null gives null. object still
    // owns what was read and frees it on the throw.
    if (!roomTemplate || roomTemplate->TypeId() != RoomTemplate::BlockTypeId)
        throw KivError(name + ": Not a kiv room file.");
    // Ownership passes to the pointer of the derived type. Nothing between release and the new
    // owner can throw, so the template cannot leak.
    object.release();
    std::unique_ptr<RoomTemplate> made(roomTemplate);
    made->fileName = name;
    made->EnsureFloorRegions(world.App().Prefs().floorCos);
    made->BuildTriangleTrees();
    return made;
}

constexpr float RadiansPerDegree = 0.017453293f;

// Whether the text at pos (past white space and a sign) spells an infinity or a NaN.
bool SpellsNonFinite(std::string_view text, std::size_t pos)
{
    // The cast to unsigned char matters: std::isspace and std::tolower are undefined for negative
    // char values, which bytes above 127 can be.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    // Three letters decide it, in either case: "-Infinity" gives "inf" and "nan(1)" gives "nan". A
    // shorter remainder such as "in" matches neither.
    std::string word;
    for (; pos < text.size() && word.size() < 3; ++pos)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    return word == "nan" || word == "inf";
}

// The four numbers "x y z heading" of a Pos value; those missing are 0, as a scan that stops early
// leaves them. None when one of them is not finite: an infinity, a NaN, or a number beyond the
// float range (which the C reader makes infinite).
std::optional<Vertex4> ReadPlacement(std::string_view text)
{
    // Zeroed up front, so "5 2" yields x 5, y 2, z 0 and heading 0.
    float numbers[4] = {};
    std::size_t pos = 0;
    for (float& number : numbers) {
        // Tested before the scan, so the outcome does not depend on how ScanFloat treats such
        // words. Were one merely left unparsed, the loop would stop and the object would stand at
        // 0 instead of being refused.
        if (SpellsNonFinite(text, pos))
            return std::nullopt;
        if (!IniFile::ScanFloat(text, pos, number))
            break;
        // The largest float itself is refused along with infinity, so a reading clamped to the end
        // of the range counts as out of range too.
        if (!std::isfinite(number) || std::fabs(number) >= FLT_MAX)
            return std::nullopt;
    }
    return Vertex4{numbers[0], numbers[1], numbers[2], numbers[3]};
}

} // namespace

// One entry more than the rooms, because indexes start at 1: a roomCount of 3 makes four entries.
// A negative count is taken as 0 and leaves just entry 0, so NumRooms is 0.
Level::Level(WorldContext& world, std::int32_t roomCount)
    : world_(&world), rooms_(static_cast<std::size_t>(std::max(roomCount, 0)) + 1)
{
}

Level::Level(WorldContext& world, std::unique_ptr<RoomTemplate> roomTemplate, const std::string& name)
    : levelId(1), fileName(name), levelName(Path::GetBaseName(name)), world_(&world), rooms_(2), startRoom_(1)
{
    // The template enters the map before the room is made, so that the room refers to the object
    // the level owns.
    RoomTemplate& shared = AddTemplate(name, std::move(roomTemplate));
    auto room = std::make_unique<Room>(shared, 1, world.GetWorldLock());
    room->name = name;
    rooms_[1] = std::move(room);
}

// Objectives go while targets_ still exists, because each LevelAction takes itself off that list
// as it is destroyed. After the rooms are cleared, doors_ and templates_ follow as members in
// reverse order of declaration, so links and rooms are gone before what they point to.
Level::~Level()
{
    DropObjectives();
    // Links may lead one way only; with every partner forgotten first, no link outlives one that
    // points to it.
    for (const auto& room : rooms_) {
        // The test of room inside the loop condition passes over null entries: entry 0 and rooms
        // not made yet.
        for (std::int32_t id = 1; room && id <= room->MaxPortalId(); ++id) {
            if (PortalLink* link = room->GetPortal(id))
                link->partner = nullptr;
        }
    }
    rooms_.clear();
}

std::unique_ptr<Level> Level::Load(InputStream& stream, WorldContext& world, const TypeRegistry& registry,
                                   const std::string& fileName, const std::string& statsName)
{
    const IniFile description(stream, "");
    auto level = std::make_unique<Level>(world, 0);
    level->fileName = fileName;
    level->statsName = statsName;
    level->levelId = description.GetInt("Level", "LevelID", 0);
    level->song = description.GetInt("Level", "Song", DefaultSong);
    level->startRoom_ = description.GetInt("Level", "StartRoom", 0);
    // Not trusted as a size: the table grows as rooms are read, and a count without its sections
    // ends at the first missing one.
    const std::int32_t roomCount = std::max(description.GetInt("Level", "NumRooms", 0), 0);
    level->initialCountDown_ = description.GetInt("Level", "CountDown", DefaultCountDown);
    level->countDown_ = level->initialCountDown_;
    // Kept apart from the number itself, since a description that spells out 2000000 has set a
    // count-down although it equals the default.
    level->hasCountDown_ = description.FindString("Level", "CountDown").has_value();
    level->forceJpg = description.GetBool("Level", "ForceJPG", false);
    level->winBrief = description.GetString("Level", "WinBrief", "");
    level->loseBrief = description.GetString("Level", "LoseBrief", "");
    level->levelName = description.GetString("Level", "LevelName", "");
    if (const std::int32_t track = world.App().Prefs().sounds.cdTrack; track != 0)
        world.PlayCdTrack(track);
    if (level->levelName.empty())
        level->levelName = Path::GetBaseName(fileName);

    // A NumRooms larger than the sections present ends in the missing-template error, whose throw
    // destroys the partly built level.
    for (std::int32_t i = 1; i <= roomCount; ++i) {
        const std::string section = FormatText("Room%d", i);
        const std::string name = description.GetString(section, "Template", "NONAME");
        if (name == "NONAME")
            throw KivError(fileName + ": Missing template name in level ini.");
        // Looked up before the file is opened: ten rooms on one template read it once.
        RoomTemplate* roomTemplate = level->FindTemplate(name);
        if (!roomTemplate) {
            InputFileStream file(name, world.App().Archives());
            roomTemplate = &level->AddTemplate(name, ReadRoomTemplate(file, name, world, registry));
        }
        // The empty entry comes before the Room is constructed, since the constructor receives the
        // level: NumRooms already includes i there, and GetRoom(i) gives null rather than a
        // half-made room.
        level->rooms_.emplace_back();
        auto room = std::make_unique<Room>(description, *roomTemplate, *level, i);
        room->name = description.GetString(section, "Name", name);
        level->rooms_.back() = std::move(room);
        // Leaves before ++i would overflow, which is undefined for a signed integer.
        if (i == std::numeric_limits<std::int32_t>::max())
            break;
    }
    // Linking waits for the loop to end because a portal of room 1 may lead to room 5, which does
    // not exist while room 1 is being read.
    level->RelinkPortals();
    level->ReloadObjectives();
    return level;
}

void Level::PlaceObjects(const IniFile& file, const std::string& placementName, std::int32_t roomCount)
{
    for (std::int32_t r = 1; r <= roomCount; ++r) {
        const std::string section = FormatText("Room%d", r);
        // A missing or negative ObjCount makes the loop below run no times.
        const std::int32_t count = file.GetInt(section, "ObjCount", 0);
        if (count > MaxPlacements)
            throw KivError(FormatText("%s: ObjCount %d of %s is more than %d.", placementName.c_str(), count,
                                      section.c_str(), MaxPlacements));
        // A null room does not end the section: entries with a Pos can still be placed, and only
        // those with an Anchor need the room's template.
        const Room* room = GetRoom(r);
        for (std::int32_t n = 1; n <= count; ++n) {
            const std::string type = file.GetString(section, FormatText("Type%d", n), "");
            if (type.empty())
                continue;
            Mover placement;
            placement.room = r;
            placement.startTime = world_->GameTime();
            const KivAnchor* anchor = nullptr;
            bool placed = false;
            // A non-zero Anchor decides the entry by itself: if the template lacks it, a Pos on
            // the same entry is not tried. For a found anchor, placement carries just the room and
            // start time, and the anchor goes to PlaceObject alongside it.
            if (const std::int32_t anchorId = file.GetInt(section, FormatText("Anchor%d", n), 0); anchorId != 0) {
                anchor = room ? room->GetTemplate().FindAnchor(anchorId) : nullptr;
                placed = anchor != nullptr;
            } else if (const auto pos = file.FindString(section, FormatText("Pos%d", n))) {
                if (const std::optional<Vertex4> numbers = ReadPlacement(*pos)) {
                    placement.SetTranslation({numbers->x, numbers->y, numbers->z});
                    // The file's heading turns the opposite way to SetHeading's angle, hence the
                    // sign: 90 degrees becomes about -1.5708 radians.
                    placement.SetHeading(-numbers->w * RadiansPerDegree);
                    placed = true;
                }
            }
            const std::int32_t targetId = file.GetInt(section, FormatText("TargetID%d", n), 0);
            if (placed)
                world_->PlaceObject(type, placement, anchor, targetId);
        }
    }
}

Room* Level::GetRoom(std::int32_t index) const
{
    if (index < 1 || index > NumRooms())
        return nullptr;
    return rooms_[static_cast<std::size_t>(index)].get();
}

bool Level::SetRoom(std::unique_ptr<Room> room)
{
    // Read before the move below empties the pointer; room must not be null. A room already at the
    // index is destroyed, and relinking portals is left to RelinkPortals.
    const std::int32_t index = room->Index();
    if (index < 1 || index > NumRooms())
        return false;
    rooms_[static_cast<std::size_t>(index)] = std::move(room);
    return true;
}

void Level::RelinkPortals()
{
    for (const auto& room : rooms_) {
        if (room)
            room->RelinkPortals(*this);
    }
}

RoomTemplate* Level::FindTemplate(const std::string& name) const
{
    const auto found = templates_.find(name);
    return found == templates_.end() ? nullptr : found->second.get();
}

RoomTemplate& Level::AddTemplate(const std::string& name, std::unique_ptr<RoomTemplate> roomTemplate)
{
    // Indexing creates an empty slot for a new name, which is filled next. For a name already held
    // the slot is kept, so references handed out earlier stay valid.
    auto& slot = templates_[name];
    if (!slot)
        slot = std::move(roomTemplate);
    return *slot;
}

WorldDoor& Level::AddDoor(std::unique_ptr<WorldDoor> door)
{
    door->doorId = ++lastDoorId_;
    doors_.push_back(std::move(door));
    // The reference survives later growth of doors_, since the vector moves the owning pointers
    // and not the doors.
    return *doors_.back();
}

WorldDoor* Level::FindDoor(std::int32_t doorId) const
{
    const auto found = std::ranges::find_if(doors_, [&](const auto& door) { return door->doorId == doorId; });
    return found == doors_.end() ? nullptr : found->get();
}

bool Level::RemoveDoor(std::int32_t doorId)
{
    const auto found = std::ranges::find_if(doors_, [&](const auto& door) { return door->doorId == doorId; });
    if (found == doors_.end())
        return false;
    WorldDoor& door = **found;
    // Every link, not only the recorded sides: a link holds its door before relinking records it.
    for (const auto& room : rooms_) {
        for (std::int32_t id = 1; room && id <= room->MaxPortalId(); ++id) {
            if (PortalLink* link = room->GetPortal(id); link && link->door == &door)
                link->door = nullptr;
        }
    }
    // Done while the door still exists. If a send is under way, this also records the door as
    // removed, so the walk passes over it after it has been deleted.
    RemoveTarget(&door);
    doors_.erase(found);
    return true;
}

void Level::AddTarget(ActiveObjectBase* object)
{
    if (std::ranges::find(targets_, object) == targets_.end())
        targets_.push_back(object);
}

bool Level::RemoveTarget(ActiveObjectBase* object)
{
    const auto found = std::ranges::find(targets_, object);
    if (found == targets_.end())
        return false;
    targets_.erase(found);
    // Needed only during a send, when a walk holds a copy of the list. The pointer is kept for
    // comparison and not dereferenced, as its object may be gone. An object listed again meanwhile
    // stays skipped until the outermost send ends.
    if (sendDepth_ > 0)
        removedDuringSend_.push_back(object);
    return true;
}

bool Level::SendToTargets(std::int32_t timeMs, std::int32_t key, std::int32_t value, std::int32_t target)
{
    // A message may take objects off the list (or free them) while the walk goes on.
    const std::vector<ActiveObjectBase*> walk = targets_;
    // Counts nested sends, since OnEvent may send again. The record of removals is cleared only
    // when the outermost send ends; clearing it after an inner one would let the outer walk reach
    // an object already freed. Being a destructor, this also runs when OnEvent throws.
    struct Depth {
        Level& level;
        explicit Depth(Level& l) : level(l) { ++level.sendDepth_; }
        ~Depth()
        {
            if (--level.sendDepth_ == 0)
                level.removedDuringSend_.clear();
        }
    } depth(*this);
    bool addressed = false;
    for (ActiveObjectBase* object : walk) {
        // The removal test must come first, because reading targetId of a removed object could
        // touch freed memory.
        if (std::ranges::find(removedDuringSend_, object) != removedDuringSend_.end() || object->targetId != key)
            continue;
        object->OnEvent(world_->App(), timeMs, value, target);
        addressed = true;
    }
    return addressed;
}

void Level::CountDown(std::int32_t n)
{
    // Worked out in 64 bits and clamped, so an extreme n cannot overflow. With 5 left, subtracting
    // 5 gives 0 and play goes on; subtracting 1 more gives -1 and asks for the restart.
    const std::int64_t left = std::int64_t{countDown_} - n;
    countDown_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, std::numeric_limits<std::int32_t>::min(),
                                                                    std::numeric_limits<std::int32_t>::max()));
    if (countDown_ < 0)
        world_->RestartLevel();
}

void Level::IdlePass()
{
    const std::int64_t now = world_->GameTime();
    for (std::int32_t i = 1; i <= NumRooms(); ++i) {
        Room* room = GetRoom(i);
        // A room last occupied at 5000 is passed over at 6000 and gets its update from 6001 on.
        if (room && now - room->lastOccupied > IdleAfterMs)
            room->IdleUpdate(*world_);
    }
}

void Level::ResetDoors()
{
    for (const auto& room : rooms_) {
        if (room)
            room->ResetDoors(*world_);
    }
}

void Level::DropObjectives()
{
    objectives_.reset();
}

void Level::ReloadObjectives()
{
    // The old actions leave the target list before new ones join it; otherwise a message could
    // reach both sets. If the file cannot be opened, the level is left without objectives.
    DropObjectives();
    objectivesStarted_ = false;
    // A level of one room file has no statistics file.
    if (statsName.empty())
        return;
    const std::string name = Path::ReplaceExtension(statsName, "KAF");
    InputFileStream stream(name);
    const IniFile file(stream, "");
    objectives_ = std::make_unique<LevelObjectives>(*world_, *this, file, name);
}

bool Level::StartObjectives(std::int32_t timeMs)
{
    if (objectivesStarted_)
        return true;
    // Set before the actions run, and set even when there are no objectives: the first call then
    // returns false and later ones true. ReloadObjectives clears it.
    objectivesStarted_ = true;
    return objectives_ && objectives_->RunAutoActions(timeMs) != 0;
}

bool Level::ReloadRoomTemplate(const std::string& name, const TypeRegistry& registry, Renderer* renderer)
{
    InputFileStream file(name);
    // Everything that can fail in reading happens before the slot is touched, which is what keeps
    // the old template in place on an error.
    std::unique_ptr<RoomTemplate> made = ReadRoomTemplate(file, name, *world_, registry);
    std::unique_ptr<RoomTemplate>& slot = templates_[name];
    // old keeps the replaced template alive until the function returns, because rooms still refer
    // to it while the loop below moves them over. For a name not held before it is null, and no
    // room changes.
    std::unique_ptr<RoomTemplate> old = std::exchange(slot, std::move(made));
    for (const auto& room : rooms_) {
        if (room && old && &room->GetTemplate() == old.get())
            room->ReplaceTemplate(*slot);
    }
    RelinkPortals();
    // The outlines were the old template's markers; the load draws them under these switches.
    const GraphicsPreferences& graphics = world_->App().Prefs().graphics;
    if (graphics.createNodes && graphics.showFloors)
        slot->DrawFloorRegions();
    if (old && renderer)
        old->ReleaseResources(*renderer);
    return true;
}

std::int32_t Level::LinkPortalToNext(std::int32_t room, std::int32_t portal, std::int32_t targetRoom,
                                     std::int32_t& startId)
{
    Room* from = GetRoom(room);
    Room* target = GetRoom(targetRoom);
    if (!from || !target || !from->GetPortal(portal))
        return -1;
    const std::int32_t highest = target->MaxPortalId();
    // Ids 0..highest once each, and a start beyond them.
    std::int32_t id = std::max(startId, 0);
    // Makes highest + 2 tries. With highest 3, a start of 9 goes 9, 0, 1, 2, 3, so the extra try
    // covers a start outside the range; a start of 2 goes 2, 3, 0, 1 and then 2 again, which finds
    // nothing new.
    for (std::int32_t tries = 0; tries <= highest + 1; ++tries) {
        if (target->GetPortal(id)) {
            startId = id;
            from->LinkPortal(portal, target, targetRoom, id);
            return 0;
        }
        id = id >= highest ? 0 : id + 1;
    }
    return -1;
}

void Level::UploadTemplates(Renderer& renderer)
{
    RoomTemplate::lastUploadMs.store(0);
    for (const auto& [name, roomTemplate] : templates_)
        roomTemplate->UploadResources(renderer);
}

void Level::ReleaseTemplates(Renderer& renderer)
{
    for (const auto& [name, roomTemplate] : templates_)
        roomTemplate->ReleaseResources(renderer);
}
