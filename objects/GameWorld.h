#pragma once
// What active objects and the events that name them ask of the world: the objects by id and the
// rooms. The application implements it; tests use a fake. Deferred work keeps an object's id,
// never a pointer alone, and looks it up here when it runs: ids are never reused in a run, so an
// object that left the world (even one whose pool block now holds another) resolves to nothing.
#include "world/WorldContext.h"

#include <cstdint>

class ActiveObject;
class Room;

class GameWorld : public WorldContext {
public:
    // The object of that id while it is in the world; null otherwise.
    virtual ActiveObject* FindObject(std::int32_t objectId) = 0;
    // The room of that 1-based index; null without a level or outside its rooms.
    virtual Room* GetRoom(std::int32_t index) = 0;
};
