#pragma once
// One loaded sound file, shared by every user of its name and counted: GetSound raises the count,
// an owner that drops the sound lowers it, and SoundSystem::PurgeUnused frees what reached 0. A
// sound plays in up to its slot count of voices at once: plainly, from a fixed point, or following
// an object. Plays asked for on another thread than the game thread are posted to it.
#include "core/Vertex3.h"
#include "platform/audio/AudioMixer.h"

#include <cstdint>
#include <vector>

class SoundSystem;

// The play flags, combined.
namespace SoundFlag {
// Never take a busy voice or slot.
inline constexpr std::int32_t NeverSteal = 0x01;
// Take a busy one when the new play is at least as loud as the quietest.
inline constexpr std::int32_t StealIfLouder = 0x02;
// Take a busy one whenever none is free.
inline constexpr std::int32_t AlwaysSteal = 0x04;
// Later plays may not take this voice.
inline constexpr std::int32_t Keep = 0x08;
// Loop without end.
inline constexpr std::int32_t Loop = 0x10;
// The play holds one count of the sound, given back when it ends.
inline constexpr std::int32_t AutoRelease = 0x20;
// Pan by the direction from the listener.
inline constexpr std::int32_t Directional = 0x40;
// A random playback rate of 22050 to 24097 Hz.
inline constexpr std::int32_t RandomPitch = 0x80;
} // namespace SoundFlag

class Sound {
public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // The results: the voice that plays, negative when nothing plays, 0 when the play was posted
    // to the game thread.
    // Plain, at volume 127 and pan 63.
    std::int32_t Play(std::int32_t flags);
    // From a fixed point, fading with distance to nothing at range.
    std::int32_t PlayAt(const Vertex3& point, std::int32_t flags, double range);
    // Following the object of that id from where it is at timeMs; only with a player, and only
    // when the object is in the listener's room or the player sees it (checked on the game thread,
    // when a posted play runs).
    std::int32_t PlayAtObject(std::int32_t objectId, std::int32_t timeMs, std::int32_t flags, double range);
    // Stops every play of this sound; returns the slot count.
    std::int32_t StopAll();
    // The same for a missing sound, which answers 0.
    static std::int32_t StopAll(Sound* sound);

    // The count, under the mixer's lock: plays posted from other threads and auto-release plays
    // hold counts too.
    void AddRef();
    void Release();
    std::int32_t RefCount() const;

    std::int32_t SlotCount() const { return static_cast<std::int32_t>(slots_.size()); }
    // -1 when the library could not measure it.
    std::int32_t LengthMs() const { return lengthMs_; }
    SoundSystem& Owner() const { return owner_; }

private:
    friend class SoundSystem;

    Sound(SoundSystem& owner, std::vector<std::uint8_t> image, std::int32_t slots);

    // A slot for a play of that volume; negative when none may be had. The lock is held.
    std::int32_t ChooseSlot(std::int32_t volume, std::int32_t flags);

    SoundSystem& owner_;
    std::vector<std::uint8_t> image_;
    // The sample of each slot's play; 0 for a free slot.
    std::vector<SampleHandle> slots_;
    std::int32_t refCount_ = 1;
    std::int32_t lengthMs_ = -1;
};
