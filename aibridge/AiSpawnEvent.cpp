/*
 * Carries out two AI orders when their game time comes: bringing in a troop and playing up to two
 * speech sounds. Results go back into the game-time queue as follow-up events. A spawn checks
 * level and room, loads the description and only then builds the troop, so a step that fails posts
 * no arrival. Speech events share one busy time, which places a later line after an earlier one.
 */
#include "aibridge/AiSpawnEvent.h"

#include "aibridge/Roster.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/GameWorld.h"
#include "objects/PlaySoundEvent.h"
#include "objects/Troop.h"

#include <exception>
#include <memory>

namespace {

constexpr Color4 DebugColour{1.0f, 1.0f, 0.0f, -1.0f};
constexpr std::int32_t DebugTimeMs = 10000;

void ShowDebug(GameWorld& world, const std::string& text)
{
    if (world.App().Prefs().misc.actionDebug)
        world.ShowMessage(text, DebugColour, DebugTimeMs);
}

} // namespace

void AiSpawnEvent::Execute()
{
    if (!world_.CurrentLevel())
        return;
    const std::int32_t room = order_.placement.room;
    if (!world_.GetRoom(room)) {
        ShowDebug(world_, "AI spawn: no room " + std::to_string(room) + ".");
        return;
    }
    CharacterInfo info;
    const bool listed = Roster::Load(world_.App().InstallDir(), order_.rosterName, info);
    // A name the roster does not yield still spawns a troop, of the default type; info then only
    // supplies the file name and is not passed to the constructor.
    if (!listed)
        info.typeFile = Roster::DefaultType;
    CharacterDesc* description = nullptr;
    try {
        // The cast gives null for an object of another class, so that case is told apart from a
        // load that throws.
        description = dynamic_cast<CharacterDesc*>(world_.LoadObjectFile(info.typeFile));
    } catch (const std::exception& e) {
        ShowDebug(world_, e.what());
        return;
    }
    if (!description) {
        ShowDebug(world_, info.typeFile + ": describes no character.");
        return;
    }
    info.team = order_.team;
    info.squad = order_.squad;
    info.allowedStances = description->allowedStances;
    auto troop = std::make_unique<Troop>(*description, listed ? &info : nullptr, order_.placement, world_, time,
                                         order_.controlValue);
    // Without a roster entry the troop keeps its default person, but still the order's side.
    troop->info.team = order_.team;
    troop->info.squad = order_.squad;
    troop->info.allowedStances = description->allowedStances;
    world_.App().GameTimeQueue().Post(time,
                                      std::make_unique<AddObjectEvent>(world_, std::move(troop), room,
                                                                       order_.insertionFlags, order_.aiId,
                                                                       AddObjectEvent::NoRemoval));
}

void AiSpeechEvent::Execute()
{
    std::int32_t start = time;
    const std::int32_t busy = busyUntil_.load();
    // With time 1000 and busy 3000, sounds of 800 and 600 ms start at 3500 and 4300, leaving the
    // busy time at 4900.
    if (start < busy)
        start = busy + PauseMs;
    for (const std::string* name : {&first_, &second_}) {
        if (name->empty())
            continue;
        Sound* sound = world_.GetSound(*name);
        // A sound not found takes up no time, so the next one moves into its place.
        if (!sound)
            continue;
        const std::int32_t length = world_.SoundLengthMs(sound);
        world_.App().GameTimeQueue().Post(start, std::make_unique<PlaySoundEvent>(world_, sound));
        start += length;
        busyUntil_.store(start);
    }
}
