#pragma once
// Every block type id of the block stream, by name. Files store these numbers, so they never
// change; a new type takes a free id here, then a line in its folder's registration function.
#include <cstdint>

namespace BlockType {

inline constexpr std::int32_t TriMesh = 3;
inline constexpr std::int32_t Camera = 4;
inline constexpr std::int32_t AmbientLight = 5;
inline constexpr std::int32_t OmniLight = 6;
inline constexpr std::int32_t DirLight = 7;
inline constexpr std::int32_t SpotLight = 8;
inline constexpr std::int32_t TextureNameList = 9;
inline constexpr std::int32_t RoomTemplate = 10;
// Input events of the player and the troops, which recordings replay.
inline constexpr std::int32_t InputSampleEvent = 11;
inline constexpr std::int32_t MoveInputEvent = 12;
inline constexpr std::int32_t YawRateEvent = 13;
inline constexpr std::int32_t PitchRateEvent = 15;
// Where the player stood when a recording started; a recording starts by replaying it.
inline constexpr std::int32_t PlayerSnapshotEvent = 16;
// The plain event: never written, never recorded.
inline constexpr std::int32_t Event = 17;
// Starts, stops and plays recordings; mode 5 marks a recording's end.
inline constexpr std::int32_t RecordControlEvent = 18;
inline constexpr std::int32_t Image = 19;
// Read as a pool and kept as the bone-animated mesh built from it.
inline constexpr std::int32_t VertexPool = 20;
inline constexpr std::int32_t BoneAnim = 21;
inline constexpr std::int32_t DrawableList = 22;
inline constexpr std::int32_t EventList = 23;
inline constexpr std::int32_t LightList = 24;
inline constexpr std::int32_t BoneList = 25;
inline constexpr std::int32_t MatrixBone = 26;
inline constexpr std::int32_t KeyBone = 27;
inline constexpr std::int32_t StaticBone = 28;
// Active objects, and the kind of a plain object's snapshot for the AI.
inline constexpr std::int32_t ActiveObject = 29;
inline constexpr std::int32_t DoorMesh = 30;
// Troops, and the kind of a troop's snapshot.
inline constexpr std::int32_t Troop = 31;
// The AI library's velocity and heading changes.
inline constexpr std::int32_t SetVelocityEvent = 32;
inline constexpr std::int32_t SetHeadingEvent = 33;
inline constexpr std::int32_t ObjectList = 35;
// An AI stance order for a troop.
inline constexpr std::int32_t AiStanceEvent = 34;
// A line for the text-to-speech engine.
inline constexpr std::int32_t SpeakEvent = 38;
// Projectiles, and the type of their descriptions.
inline constexpr std::int32_t Projectile = 39;
// A troop's condition back from its hit or death animation.
inline constexpr std::int32_t ConditionRestoreEvent = 41;
inline constexpr std::int32_t Lightmap = 36;
inline constexpr std::int32_t NavNode = 48;
inline constexpr std::int32_t Portal = 49;
// Doors, and the type of their descriptions; doors are rebuilt from the level files, never read.
inline constexpr std::int32_t Door = 50;
// Destroyables, and the kind of their snapshot (pickups and triggers make it too).
inline constexpr std::int32_t Destroyable = 54;
inline constexpr std::int32_t Anchor = 55;
// The type of weapon descriptions.
inline constexpr std::int32_t Weapon = 56;
inline constexpr std::int32_t TroopMoveInputEvent = 57;
// The type of shard descriptions (bursts of projectiles).
inline constexpr std::int32_t Shard = 64;
// Pickups: only the player's troop collides with them.
inline constexpr std::int32_t Pickup = 66;
inline constexpr std::int32_t ProximityTrigger = 67;
// A saved-game slot's record.
inline constexpr std::int32_t SaveInfo = 68;
inline constexpr std::int32_t CharacterInfo = 70;
inline constexpr std::int32_t Mover = 71;
// Vehicles: parts turned by named inputs.
inline constexpr std::int32_t ControlObject = 72;
// Level actions: an id of their own, but no block form (they write nothing), so not registered.
inline constexpr std::int32_t LevelAction = 65;

} // namespace BlockType
