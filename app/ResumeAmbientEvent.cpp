/*
 * Plays the ambient sound of the player's room again, provided there is a runner, sound, a fitting
 * state, a player and a room.
 */
#include "app/ResumeAmbientEvent.h"

#include "app/Application.h"
#include "app/GameRunner.h"
#include "objects/ActiveObject.h"
#include "world/Room.h"
#include "world/WorldLock.h"

#include <mutex>

void ResumeAmbientEvent::Execute()
{
    const GameRunner* runner = app_.GetGameRunner();
    if (!runner || !app_.Sound())
        return;
    const std::int32_t state = runner->GetState();
    if (state != GameRunner::Playing && state != GameRunner::MenuScreen && state != GameRunner::Briefing)
        return;
    // Held across the look-ups and PlayAmbient, so the room stays valid until the call returns.
    const std::scoped_lock hold(app_.GetWorldLock());
    const ActiveObject* player = app_.PlayerObject();
    if (const Room* room = player ? app_.GetRoom(player->RoomIndex()) : nullptr)
        room->PlayAmbient(app_);
}
