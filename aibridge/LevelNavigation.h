#pragma once
// The navigation pass of a level load, on the loading thread once the rooms are linked: every room
// gets its net (CreateNodes), its portal nodes linked by their paths (CreateTopLinks), and the nets
// and floors drawn as markers (ShowNodes, ShowFloors).
#include "aibridge/NavNode.h"

class AppContext;
class Level;

// Holds the nav mutex throughout, and the world lock only while markers are swapped (nav mutex
// first). Every room's net carries the mutex afterwards, built or not. Errors of the builds (a room
// too large) pass on and fail the load.
void BuildLevelNavigation(Level& level, AppContext& app, NavMutex& mutex);
