#pragma once
// The objects a level's placement file puts in the world. The entry's object file gives the
// description, whose class decides the kind; the kind's creator builds the object and the event
// that brings it into its room when the game thread runs it. A kind without a creator places
// nothing.
#include <cstdint>
#include <memory>
#include <string>

class ActiveObject;
class AddObjectEvent;
class GameWorld;
class KivAnchor;
class Mover;

// The arrival of the entry's object, placed as the mover says (its room, time and matrix) or, with
// an anchor, at the frame the description mounts on the anchor (the mover's time kept). Null when
// the file describes nothing or a kind without a creator. Errors of the description's loading pass.
std::unique_ptr<AddObjectEvent> CreateObject(GameWorld& world, const std::string& objectFile, Mover placement,
                                             const KivAnchor* anchor, std::int32_t targetId);
