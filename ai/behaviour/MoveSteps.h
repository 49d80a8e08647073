#pragma once
// The point operations shared by the move steps and the behaviours that plan where an NPC goes.
#include "core/Vertex3.h"

class NpcRecord;
class TaskRecord;

// Divides the vector in place by the divisor (in double precision) and copies it to out; a divisor
// of exactly 0 leaves the vector as it is.
void DivideVector(Vertex3& vector, Vertex3& out, float divisor);
// Whether a troop at b stands within the game's arrival reach of a: the game ends a move within
// 2 feet (on the ground) of its point, and one ordered that near is neither moved nor reported as
// arrived.
bool WithinGameArrivalReach(const Vertex3& a, const Vertex3& b);
// The point halfway between the NPC's position and (x, y, z).
void MidpointOf(const NpcRecord& npc, float x, float y, float z, Vertex3& out);
// The objective point of the task's goal (its OBJECTIVES task's point, or the midpoint of its two
// points) into out, kUnsetPoint when it holds none; nothing is written without such a task. A task
// with at least 18 parameters in use also takes the OBJECTIVES task's room (TaskSlot::Room).
Vertex3& StoreTaskPoint(NpcRecord& npc, TaskRecord& task, Vertex3& out);
