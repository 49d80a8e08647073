#pragma once
// A sound the AI library asks for, played plainly (not positional) on the game thread. The event
// holds one count of the sound, given back when it goes, whether it ran or not.
#include "core/Event.h"

#include <cstdint>

class GameWorld;
class Sound;

class PlaySoundEvent final : public Event {
public:
    // Never takes a playing voice.
    static constexpr std::int32_t PlayFlags = 1;

    // The sound's count, which the caller raised, passes to the event; a null sound plays nothing.
    PlaySoundEvent(GameWorld& world, Sound* sound) : world_(world), sound_(sound) { }
    ~PlaySoundEvent() override;
    PlaySoundEvent(const PlaySoundEvent&) = delete;
    PlaySoundEvent& operator=(const PlaySoundEvent&) = delete;

    void Execute() override;

private:
    GameWorld& world_;
    Sound* sound_;
};
