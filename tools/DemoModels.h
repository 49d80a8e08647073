#pragma once
// The demo game's models: the room files that the object files in data/ name as their sub-models,
// built in feet like the rooms and written beside them. The animated ones are skinned meshes found
// from key-framed pools (one key every FrameMs), their frames in runs that the object files'
// animations name:
// - Soldier.kiv: a soldier facing +x, feet at the origin, 6.1 feet tall. Frames 0-1 stand,
//   2-5 walk, 6-9 run, 10-11 kneel, 12-13 prone, 14-15 fire, 16-17 block, 18-19 hit, 20-23 die
//   (ending on the back), 24-26 die from the kneel (ending as 23), 27-28 die prone (face down).
// - Rifle.kiv: the rifle in first-person view (x right, y up, looking along -z). Frames 0-1
//   ready, 2-3 fire (with the muzzle flash), 4-5 lift, 6-7 drop, 8-11 reload, 12-13 lowered.
// - Door.kiv: a slab in a doorway's frame (x down, y across, z out of the opening, origin at its
//   middle, as a portal's frame), 4 by 8 feet, hinged at y = -2, with an anchor of identity frame.
//   Frames 0 closed, 0-3 opening, 3 open, 3-6 closing.
// - Plate.kiv: a pressure plate on the floor. Frames 0 released, 0-2 triggering, 2 triggered,
//   2-4 releasing.
// - Crate.kiv: a 3-foot crate in three damage stages, frames 0 to 2, then falling apart, 3 to 5,
//   the last the wreck.
// - Bullet.kiv (a tracer trailing back along +x), Spark.kiv, Splinter.kiv and Medkit.kiv: still
//   meshes; the tracer and the spark light themselves, full white, so they glow in any room.
// - menuscene.kiv: the soldier's frames once through, with a camera in front of it, for the main
//   menu.
// Each animated pool ends in one spare frame: a one-shot that ended on a pool's last frame would
// wrap to its first.
#include "tools/DemoRooms.h"

#include <cstdint>
#include <vector>

inline constexpr std::int32_t DemoFrameMs = 100;

std::vector<DemoRoom> BuildDemoModels();
