// A level description's room keys over the demo rooms: whatever rooms, portals, angles, doors and
// switches it names, building the rooms, linking them, drawing through the portals (with the portal
// preferences of its [Portals] section) and taking the level down end without a fault, and
// drawing never nests deeper than the room-depth limit.
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TextFormat.h"
#include "tools/DemoRooms.h"
#include "world/Contact.h"
#include "world/Level.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/View.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Enough rooms for every link to find one, few enough to keep a run short.
constexpr std::int32_t MaxRooms = 8;

// A door whose kind and state its object-file name gives.
class FuzzDoor : public WorldDoor {
public:
    // The length of the name picks both values, so the input can reach different door kinds
    // without a real object file. A name of 7 characters is odd and 7 % 5 is 2, giving a closed
    // door of type 2; an empty name gives an open door of type 0.
    explicit FuzzDoor(const std::string& name)
        : state_(name.size() % 2 ? StateClosed : StateOpen), type_(static_cast<std::int32_t>(name.size() % 5))
    {
    }

    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 50; }
    std::int32_t GetState() const override { return state_; }
    std::int32_t DoorType() const override { return type_; }
    std::int32_t MoveType() const override { return 1; }
    std::int32_t TriggerType() const override { return 0; }
    std::int32_t KeyId() const override { return 0; }
    bool Locked() const override { return false; }
    float Range() const override { return 5.0f; }
    // Opening and closing are always refused, so after construction the state changes only through
    // SetState.
    bool Open(WorldContext&, std::int32_t) override { return false; }
    bool Close(WorldContext&, std::int32_t) override { return false; }
    void SetState(WorldContext&, std::int32_t state) override { state_ = state; }
    void OnLockedTouch(WorldContext&, WorldObject&, std::int32_t) override { }
    std::optional<Vertex3> SegmentHit(std::int32_t, const Vertex3&, const Vertex3&, const Portal&, bool) override
    {
        return std::nullopt;
    }
    bool CollectContacts(std::int32_t, const ContactProbe&, ContactList& contacts, const Portal&, bool) override
    {
        // Adds no contact of its own and answers only whether the list already held some.
        return contacts.count > 0;
    }
    void Draw(Renderer&, const ::Light*, const Portal&, bool) override { }

private:
    std::int32_t state_;
    std::int32_t type_;
};

class FuzzWorld : public WorldContext {
public:
    AppContext& App() override { return app; }
    std::int32_t GameTime() const override { return 0; }
    WorldLock& GetWorldLock() override { return lock; }
    const WorldObject* Player() const override { return nullptr; }
    // Names starting with 'x' are missing files; the rest are doors.
    std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
    {
        // An empty name is allowed here: indexing a std::string at its size yields the null
        // character, so it falls through and becomes a door.
        if (objectFile[0] == 'x')
            throw KivError("Can't open object file: " + objectFile);
        return std::make_unique<FuzzDoor>(objectFile);
    }
    Sound* GetSound(const std::string&) override { return nullptr; }

    TestAppContext app;
    WorldLock lock;
};

class FuzzWindow : public ViewWindow {
public:
    explicit FuzzWindow(Renderer& renderer) : renderer_(renderer) { }
    Renderer* GetRenderer() override { return &renderer_; }

private:
    Renderer& renderer_;
};

// Built on the first call and kept for the whole process, so every input works on the same
// templates and anything changed in one stays changed for the next run.
std::vector<DemoRoom>& DemoRooms()
{
    static std::vector<DemoRoom> rooms = BuildDemoRooms();
    return rooms;
}

// The pointer is borrowed from the static list, and a name that no demo room bears gives null,
// which the caller must test.
RoomTemplate* FindTemplate(const std::string& name)
{
    for (DemoRoom& room : DemoRooms()) {
        if (room.fileName == name)
            return room.room.get();
    }
    return nullptr;
}

// Keeps a running count over the recorded calls and returns its peak: push, push, pop, push counts
// 1, 2, 1, 2 and gives 2. The text must match the recorder's spelling exactly, as any other call
// counts as 0.
int DeepestNesting(const std::vector<std::string>& calls)
{
    int depth = 0;
    int deepest = 0;
    for (const std::string& call : calls) {
        depth += call == "PushMatrix()" ? 1 : call == "PopMatrix()" ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream stream(data, size, "fuzz.lev");
    const IniFile description(stream, "");

    FuzzWorld world;
    Preferences& prefs = world.app.prefs;
    prefs.portals.culling = description.GetBool("Portals", "Culling", true);
    prefs.portals.bounding = description.GetBool("Portals", "Bounding", true);
    prefs.portals.clipping = description.GetBool("Portals", "Clipping", true);
    prefs.portals.zBuffer = description.GetBool("Portals", "ZBuffer", true);
    prefs.portals.clipFlip = description.GetBool("Portals", "ClipFlip", false);
    // Passed on unclamped, so the input can ask for far more than the limit; the check after
    // drawing compares with Room::MaxRoomDepth, not with this value.
    prefs.portals.roomDepth = description.GetInt("Portals", "RoomDepth", 3);
    RecordingRenderer renderer(world.app);
    world.app.renderer = &renderer;
    renderer.Resize(64, 48);

    // Clamped at both ends: -5 becomes 0 and 100 becomes 8. With 0 the room loops do nothing, but
    // the level is still linked and drawn.
    const std::int32_t roomCount = std::clamp(description.GetInt("Level", "NumRooms", 3), 0, MaxRooms);
    {
        // The inner block ends the level's life before the renderer and the world it was built on,
        // so taking it down is part of every run.
        Level level(world, roomCount);
        try {
            for (std::int32_t i = 1; i <= roomCount; ++i) {
                RoomTemplate* roomTemplate =
                    FindTemplate(description.GetString(FormatText("Room%d", i), "Template", "NONAME"));
                // An unknown template leaves this number without a room, which is why the later
                // loop tests for null.
                if (roomTemplate)
                    level.SetRoom(std::make_unique<Room>(description, *roomTemplate, level, i));
            }
        } catch (const KivError&) {
            // A missing door file fails the room; the rooms made so far still come down cleanly.
        }
        // Linking waits until the loop is over, since a room may name one with a higher number. It
        // also runs after a failed door has cut the loop short.
        level.RelinkPortals();
        level.SetStartRoom(description.GetInt("Level", "StartRoom", 1));

        for (std::int32_t i = 1; i <= roomCount; ++i) {
            Room* room = level.GetRoom(i);
            // Portal ids start at 1 and may have gaps, so each look-up is tested.
            for (std::int32_t id = 1; room && id <= room->MaxPortalId(); ++id) {
                if (PortalLink* link = room->GetPortal(id)) {
                    const Matrix34 transform = link->GetTransform();
                    // The results are dropped; the calls are made only to bring out faults in the
                    // link's geometry and target look-up.
                    link->IsNear(transform.TransformPoint(link->Centre()));
                    link->GetTargetRoom();
                }
            }
        }

        FuzzWindow window(renderer);
        View view(&window, &level);
        view.Draw();
        // The peak covers all calls recorded since the renderer was made, and one matrix push
        // beyond the room limit is accepted. Aborting makes the fuzzer keep the input as a crash.
        if (DeepestNesting(renderer.calls) > Room::MaxRoomDepth + 1)
            std::abort();
    }
    return 0;
}
