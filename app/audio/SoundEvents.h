#pragma once
// The events that carry a sound request from another thread to the game thread: the three plays
// (game-time queue, so they wait while play is paused) and a CD track (real-time queue). A posted
// play holds a count of its sound, so a purge cannot free it while the event waits; the count goes
// back when the event is deleted, after Execute or a flush. Events whose system has gone do nothing.
#include "core/Event.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <memory>

class Sound;
class SoundSystem;

// A counted hold on a sound for as long as its holder lives.
class SoundHold {
public:
    explicit SoundHold(Sound& sound);
    ~SoundHold();
    SoundHold(const SoundHold&) = delete;
    SoundHold& operator=(const SoundHold&) = delete;

    // The sound while its system is there, else null.
    Sound* Get() const;

private:
    Sound* sound_;
    std::weak_ptr<SoundSystem> system_;
};

class SoundPlayEvent : public Event {
public:
    SoundPlayEvent(Sound& sound, std::int32_t flags) : sound_(sound), flags_(flags) { }
    void Execute() override;

private:
    SoundHold sound_;
    std::int32_t flags_;
};

class SoundPlayAtEvent : public Event {
public:
    SoundPlayAtEvent(Sound& sound, const Vertex3& point, std::int32_t flags, float range)
        : sound_(sound), point_(point), flags_(flags), range_(range)
    {
    }
    void Execute() override;

private:
    SoundHold sound_;
    Vertex3 point_;
    std::int32_t flags_;
    float range_;
};

class SoundPlayAtObjectEvent : public Event {
public:
    SoundPlayAtObjectEvent(Sound& sound, std::int32_t objectId, std::int32_t flags, std::int32_t timeMs, float range)
        : sound_(sound), objectId_(objectId), flags_(flags), timeMs_(timeMs), range_(range)
    {
    }
    void Execute() override;

private:
    SoundHold sound_;
    std::int32_t objectId_;
    std::int32_t flags_;
    std::int32_t timeMs_;
    float range_;
};

class PlayCdTrackEvent : public Event {
public:
    PlayCdTrackEvent(SoundSystem& system, std::int32_t track, std::int32_t offsetMs);
    void Execute() override;

private:
    std::weak_ptr<SoundSystem> system_;
    std::int32_t track_;
    std::int32_t offsetMs_;
};
