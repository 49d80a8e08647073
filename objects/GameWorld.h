#pragma once
// What active objects, their descriptions and the events that name them ask of the world: the
// objects by id, the rooms, and the shared descriptions and models of object files. The
// application implements it; tests use a fake. Deferred work keeps an object's id,
// never a pointer alone, and looks it up here when it runs: ids are never reused in a run, so an
// object that left the world (even one whose pool block now holds another) resolves to nothing.
#include "core/AppContext.h"
#include "core/Preferences.h"
#include "objects/ObjDesc.h"
#include "world/WorldContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ActiveObject;
class ObjDesc;
class Room;
class RoomTemplate;
struct SweepStats;

// The current number of a named value of the HUD's value table, read each time it is called.
using ValueGetter = std::function<float()>;

class GameWorld : public WorldContext {
public:
    // The object of that id while it is in the world; null otherwise.
    virtual ActiveObject* FindObject(std::int32_t objectId) = 0;
    // The room of that 1-based index; null without a level or outside its rooms.
    virtual Room* GetRoom(std::int32_t index) = 0;
    // The shared description of an object file, read once (ObjectFileLoader); null when the file
    // describes no kind the game knows. A file that cannot be loaded is a KivError.
    virtual ObjDesc* LoadObjectFile(const std::string& name) = 0;
    // A room file used as a model, read once; a KivError when it is no room file.
    virtual RoomTemplate* LoadRoomTemplate(const std::string& name) = 0;
    // Into the world and the room of that index, under the next id, which it returns.
    virtual std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) = 0;
    // Out of its room and the world, and freed; false when no object has the id.
    virtual bool RemoveObject(std::int32_t objectId) = 0;
    // The room the camera is in; 0 without a view.
    virtual std::int32_t ViewRoom() const { return 0; }
    // The counters of this world's motion sweeps.
    virtual SweepStats& GetSweepStats() = 0;

    // The player's troop as an object that input moves; null when there is none.
    virtual ActiveObject* PlayerObject() { return nullptr; }
    // The object, just added, becomes the player's troop and the one the view follows.
    virtual void TakeOverPlayer(ActiveObject& /*object*/) { }
    // The HUD's main screen a troop opens when it becomes the player's (with the world's overlay);
    // nothing without a HUD.
    virtual void OpenMainScreen(const std::string& /*name*/) { }
    // The game clock at a moment of the system timer (a key's time); the clock now without one.
    virtual std::int32_t GameTimeAt(std::int32_t /*systemMs*/) { return GameTime(); }
    // The HUD value of that name (vehicles' inputs); empty when the table lacks it, as without a HUD.
    virtual ValueGetter FindValue(const std::string& /*name*/) { return {}; }
    // Whether game messages ("Troop %s %d is killed.") are shown.
    virtual bool OnScreenText() const { return false; }
    // While set, the jump key does not jump.
    virtual bool JumpLock() const { return false; }
    // Scales a gait's speed to the movement input of one tick: the drag, so the input's terminal
    // speed is the gait's speed.
    double TickLength() { return App().Prefs().physics.drag; }

    // The add-object hook: told of each object that entered the world, at the entry's time.
    virtual void ObjectAdded(std::int32_t /*objectId*/, std::int32_t /*timeMs*/) { }
    // Carries out the navigation-node deletions the AI library queued, then sets done (when
    // given), which the AI thread waits on. Without a navigation bridge there are none.
    virtual void FlushNavDeletions(AiSignal* done)
    {
        if (done)
            done->Set();
    }

    // Ends the game with the error text without waiting for the game thread (the AI thread's
    // crash report); nothing in a world without a game to end.
    virtual void FailAtOnce(const std::string& /*text*/) { }
    // Whether the AI library is bound and not closed: its timed calls run only then.
    virtual bool AiOpen() const { return true; }

    // The entry's object made (CreateObject) and its arrival posted on the real-time queue now.
    void PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                     std::int32_t targetId) override;
};

// The world's object files as a reader's context, so records read back (saved troops) find their
// descriptions and their world.
class WorldDescriptionSource final : public DescriptionSource {
public:
    explicit WorldDescriptionSource(GameWorld& world) : world_(world) { }
    ObjDesc* LoadObjectFile(const std::string& fileName) override { return world_.LoadObjectFile(fileName); }
    GameWorld& World() const { return world_; }

private:
    GameWorld& world_;
};
