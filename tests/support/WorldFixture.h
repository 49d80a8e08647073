#pragma once
// A headless world for motion tests: rooms built in code inside one level over the fake game
// world, a test clock advanced in 40 ms world ticks that update every object in id order (as the
// registry does, under the world lock) with the game-time events run as they fall due, sounds
// recorded, and object files held in memory (world.files).
//
// Troops of the kinds of TroopKinds.h stand in for the player when the test makes one the player's.
//
// The level's rooms, all with a floor at z = 0 unless said otherwise (soldier-sized walkers are
// 2 wide, 6 high and step 2):
//   FlatRoom      a floor from -50 to 50 in x and y;
//   StepsRoom     a ledge 1.5 high over x 10..20, y -20..0 and one 2.5 high over x 10..20, y 5..25,
//                 each with its front wall at x = 10;
//   CornerRoom    walls at x = 10 (facing -x) and y = 10 (facing -y) meeting in a corner;
//   CorridorRoom  a corridor one walker wide: walls at x = -1 and x = 1 along y;
//   GalleryRoom   no floor; walls at x = -10 and x = 10 facing each other, 20 wide and high;
//   PortalRoomA   a floor over x -10..10, y -10..10, its portal 1 at x = 10 facing -x;
//   PortalRoomB   turned a quarter: a floor over x -10..10, y -15..5, its portal 1 at y = 5
//                 facing -y; A.1 and B.1 are linked. Both portals are 4 wide and 8 high.
#include "tests/support/FakeGameWorld.h"
#include "tests/support/FixtureWalker.h"
#include "tests/support/TroopKinds.h"

#include "core/EventQueue.h"
#include "objects/CharacterDesc.h"
#include "objects/Troop.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldLock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::int32_t TickMs = 40;

// A flat quad from corners given counter-clockwise as seen from the side it faces.
inline std::unique_ptr<TriMesh> QuadOf(const std::array<Vertex3, 4>& corners)
{
    auto mesh = std::make_unique<TriMesh>(4, 0, 2);
    for (std::size_t k = 0; k < 4; ++k)
        mesh->vertices[k] = corners[k];
    mesh->triangles[0].vertices = {0, 1, 2};
    mesh->triangles[1].vertices = {0, 2, 3};
    for (Triangle& t : mesh->triangles)
        t.textureNumber = -1;
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

// Facing up at height z.
inline std::unique_ptr<TriMesh> FloorOf(float x0, float y0, float x1, float y1, float z = 0.0f)
{
    return QuadOf({Vertex3{x0, y0, z}, Vertex3{x1, y0, z}, Vertex3{x1, y1, z}, Vertex3{x0, y1, z}});
}

// An upright wall standing on z = 0 up to height, centred on foot, halfWidth to each side.
inline std::unique_ptr<TriMesh> WallOf(const Vertex3& foot, const Vertex3& normal, float halfWidth, float height)
{
    return UprightQuad(foot + Up * (height * 0.5f), normal.Normalized(), halfWidth, height * 0.5f);
}

// A sound request the world was asked for.
struct SoundCall {
    enum Kind { At, Stop, Listener, OnObject };
    Kind kind;
    Sound* sound = nullptr;
    Vertex3 point;
    std::int32_t flags = 0;
    float range = 0.0f;
    std::int32_t room = 0;
    // The object a sound follows (OnObject).
    std::int32_t objectId = 0;
};

class FixtureGameWorld : public FakeGameWorld {
public:
    void PlaySoundAt(Sound* sound, const Vertex3& point, std::int32_t flags, float range) override
    {
        sounds.push_back({SoundCall::At, sound, point, flags, range, 0});
    }
    void PlaySoundOnObject(Sound* sound, std::int32_t objectId, std::int32_t, std::int32_t flags, float range) override
    {
        sounds.push_back({SoundCall::OnObject, sound, {}, flags, range, 0, objectId});
    }
    void StopSound(Sound* sound) override { sounds.push_back({SoundCall::Stop, sound, {}, 0, 0.0f, 0}); }
    void SetListener(const Vertex3& position, const Vertex3& facing, std::int32_t roomIndex, std::int32_t) override
    {
        listenerFacing = facing;
        sounds.push_back({SoundCall::Listener, nullptr, position, 0, 0.0f, roomIndex});
    }
    std::int32_t ViewRoom() const override { return viewRoom; }
    ActiveObject* PlayerObject() override { return playerObject; }
    // The HUD values the test sets, read when the getter is called.
    ValueGetter FindValue(const std::string& name) override
    {
        if (!hudValues.contains(name))
            return {};
        return [this, name] { return hudValues[name]; };
    }
    void TakeOverPlayer(ActiveObject& object) override
    {
        playerObject = &object;
        player = &object;
    }

    // The sound requests with those flags played at a point.
    std::vector<SoundCall> PlayedWith(std::int32_t flags) const
    {
        std::vector<SoundCall> found;
        for (const SoundCall& call : sounds) {
            if (call.kind == SoundCall::At && call.flags == flags)
                found.push_back(call);
        }
        return found;
    }

    // Saved games: the player's troop copied as the application copies it, the carried troop
    // kept, the level loads asked for written down.
    std::string LevelFileName() const override { return levelFile; }
    std::unique_ptr<GameObject> CopyPlayerTroop() override
    {
        auto* troop = dynamic_cast<Troop*>(playerObject);
        if (!troop)
            return nullptr;
        auto copy = std::make_unique<Troop>();
        copy->CopyFrom(*troop);
        return copy;
    }
    void CarryOver(const GameObject* troop) override
    {
        carried = std::make_unique<Troop>();
        if (const auto* saved = dynamic_cast<const Troop*>(troop))
            carried->CopyFrom(*saved);
    }
    void LoadLevelFile(const std::string& name) override { levelsLoaded.push_back(name); }
    LoaderContext* RecordContext() override { return &recordSource; }

    // The sound requests that follow the object.
    std::vector<SoundCall> PlayedOn(std::int32_t objectId) const
    {
        std::vector<SoundCall> found;
        for (const SoundCall& call : sounds) {
            if (call.kind == SoundCall::OnObject && call.objectId == objectId)
                found.push_back(call);
        }
        return found;
    }

    std::vector<SoundCall> sounds;
    std::map<std::string, float> hudValues;
    Vertex3 listenerFacing;
    std::int32_t viewRoom = 0;
    ActiveObject* playerObject = nullptr;
    std::string levelFile;
    std::unique_ptr<Troop> carried;
    std::vector<std::string> levelsLoaded;
    WorldDescriptionSource recordSource{*this};
};

class WorldFixture {
public:
    enum Rooms : std::int32_t {
        FlatRoom = 1,
        StepsRoom,
        CornerRoom,
        CorridorRoom,
        GalleryRoom,
        PortalRoomA,
        PortalRoomB,
        RoomCount = PortalRoomB
    };

    // The rooms above, then the extra ones numbered from RoomCount + 1 in order.
    explicit WorldFixture(std::vector<std::unique_ptr<RoomTemplate>> extraRooms = {})
        : WorldFixture(OwnRooms{}, StandardRooms(std::move(extraRooms)))
    {
        Link(PortalRoomA, 1, PortalRoomB, 1);
    }
    // Only the rooms given, numbered from 1 in order and left unlinked.
    struct OwnRooms { };
    WorldFixture(OwnRooms, std::vector<std::unique_ptr<RoomTemplate>> rooms)
    {
        level = std::make_unique<Level>(world, static_cast<std::int32_t>(rooms.size()));
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const auto index = static_cast<std::int32_t>(i + 1);
            RoomTemplate& shared = level->AddTemplate("Room" + std::to_string(index), std::move(rooms[i]));
            level->SetRoom(std::make_unique<Room>(shared, index, world.GetWorldLock()));
        }
        level->SetStartRoom(1);
        AddTroopFiles(world.files);
        world.level = level.get();
        world.currentLevel = level.get();
    }
    ~WorldFixture()
    {
        // Queued events name the world's objects: they go before the objects do.
        world.app.gameTime.Flush();
        world.app.realTime.Flush();
    }
    WorldFixture(const WorldFixture&) = delete;
    WorldFixture& operator=(const WorldFixture&) = delete;

    Room& RoomAt(std::int32_t index) { return *level->GetRoom(index); }
    // The portal of one room leads through the other's, and back.
    void Link(std::int32_t room, std::int32_t portal, std::int32_t otherRoom, std::int32_t otherPortal)
    {
        RoomAt(room).LinkPortal(portal, &RoomAt(otherRoom), otherRoom, otherPortal);
        RoomAt(otherRoom).LinkPortal(otherPortal, &RoomAt(room), room, portal);
    }

    // A soldier standing at the position, facing +x, in the world under the next id.
    FixtureWalker& AddWalker(std::int32_t room, const Vertex3& position, std::int32_t team = 0)
    {
        return Add(std::make_unique<FixtureWalker>(&walkerDesc, room, position, team));
    }
    // A troop of a kind of TroopKinds.h standing at the position, heading along +x (so facing -y),
    // in the world under the next id.
    Troop& AddTroop(std::int32_t room, const Vertex3& position, const std::string& kind = "Grunt.kof")
    {
        Mover start;
        start.room = room;
        start.startTime = now;
        start.SetTranslation(position);
        auto& description = dynamic_cast<CharacterDesc&>(*world.LoadObjectFile(kind));
        return Add(std::make_unique<Troop>(description, nullptr, start, world, now));
    }
    // Any object, into its mover's room.
    template <class Kind> Kind& Add(std::unique_ptr<Kind> object)
    {
        Kind& added = *object;
        world.AddObject(added.mover.room, std::move(object));
        return added;
    }

    // The clock moves on by ticks of 40 ms; each tick runs the events due by then, updates every
    // object from the tick's start, then runs what the updates posted for that time.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            now += TickMs;
            world.gameTime = now;
            world.app.systemTime = now;
            RunDueEvents();
            {
                const std::scoped_lock lock(world.GetWorldLock());
                for (const std::int32_t id : world.ObjectIds()) {
                    if (ActiveObject* object = world.FindObject(id))
                        object->Update(world, now - TickMs, TickMs, false);
                }
            }
            RunDueEvents();
        }
    }
    // Every game-time event due by now, in time order.
    void RunDueEvents()
    {
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(now + 1)) {
            event->Execute();
            if (executed)
                executed(std::move(event));
        }
    }
    // Handed each event RunDueEvents executed, as the game runner hands them to the recording.
    std::function<void(std::unique_ptr<Event>)> executed;

    // The objects point to it, so it outlives them.
    WalkerDesc walkerDesc;
    FixtureGameWorld world;
    std::unique_ptr<Level> level;
    std::int32_t now = 0;

private:
    static std::vector<std::unique_ptr<RoomTemplate>> StandardRooms(std::vector<std::unique_ptr<RoomTemplate>> extra)
    {
        std::vector<std::unique_ptr<RoomTemplate>> rooms;
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-50, -50, 50, 50)), {}));
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-50, -50, 50, 50), WallOf({10, -10, 0}, {-1, 0, 0}, 10, 1.5f),
                                               FloorOf(10, -20, 20, 0, 1.5f), WallOf({10, 15, 0}, {-1, 0, 0}, 10, 2.5f),
                                               FloorOf(10, 5, 20, 25, 2.5f)),
                                     {}));
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-50, -50, 50, 50), WallOf({10, -5, 0}, {-1, 0, 0}, 15, 10),
                                               WallOf({-5, 10, 0}, {0, -1, 0}, 15, 10)),
                                     {}));
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-1, -50, 1, 50), WallOf({-1, 0, 0}, {1, 0, 0}, 50, 10),
                                               WallOf({1, 0, 0}, {-1, 0, 0}, 50, 10)),
                                     {}));
        rooms.push_back(MakeTemplate(
            Drawables(WallOf({-10, 0, -10}, {1, 0, 0}, 10, 20), WallOf({10, 0, -10}, {-1, 0, 0}, 10, 20)), {}));
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-10, -10, 10, 10)),
                                     Portals(MakePortal(1, {10, 0, 0}, {-1, 0, 0}, 2.0f, 8.0f))));
        rooms.push_back(MakeTemplate(Drawables(FloorOf(-10, -15, 10, 5)),
                                     Portals(MakePortal(1, {0, 5, 0}, {0, -1, 0}, 2.0f, 8.0f))));
        for (auto& room : extra)
            rooms.push_back(std::move(room));
        return rooms;
    }
};
