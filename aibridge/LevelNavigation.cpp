/*
 * Builds the nets room by room under one hold of the nav mutex, then draws them in a second loop
 * once the last room is done. Room numbers run from 1, and numbers without a room are skipped. The
 * node preference gates building only; drawing has its own.
 */
#include "aibridge/LevelNavigation.h"

#include "aibridge/NavNet.h"
#include "core/AppContext.h"
#include "core/Preferences.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

#include <mutex>
#include <set>

void BuildLevelNavigation(Level& level, AppContext& app, NavMutex& mutex)
{
    const std::scoped_lock hold(mutex);
    const Preferences& prefs = app.Prefs();
    // Rooms share templates: each template's floors are outlined once.
    std::set<const RoomTemplate*> outlined;
    for (std::int32_t index = 1; index <= level.NumRooms(); ++index) {
        Room* room = level.GetRoom(index);
        if (!room)
            continue;
        NavNet& net = room->GetNavNet();
        net.SetMutex(&mutex);
        if (!prefs.graphics.createNodes)
            continue;
        RoomTemplate& roomTemplate = room->GetTemplate();
        // Comes before the build: the edge builder takes its box from the template's floor regions
        // and makes no nodes when there are none.
        roomTemplate.EnsureFloorRegions(prefs.floorCos);
        if (prefs.graphics.showFloors && outlined.insert(&roomTemplate).second)
            roomTemplate.DrawFloorRegions();
        net.Build(*room, app);
        if (prefs.graphics.createTopLinks)
            net.LinkPortalNodes();
    }
    if (!prefs.graphics.showNodes)
        return;
    for (std::int32_t index = 1; index <= level.NumRooms(); ++index) {
        if (Room* room = level.GetRoom(index))
            room->GetNavNet().ShowMarkers(app);
    }
}
