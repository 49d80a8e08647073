#pragma once
// The game clock: milliseconds of play, the system millisecond timer scaled by the time scale.
// Scaling runs from the last rebase, which is moved up to the present once more than 100 ms of
// system time have passed, so a change of the scale applies at most 100 ms back.
//
// Every thread reads it (game, loading, main and AI threads stamp with it). The base and the game
// time reached there are one 64-bit atomic, replaced by compare-and-swap, so no reader ever pairs
// one rebase's base with another's time.
#include <atomic>
#include <cstdint>
#include <functional>

class GameClock {
public:
    using Timer = std::function<std::int32_t()>;

    static constexpr std::int32_t RebaseAfterMs = 100;

    // scale is read on every call; timer is the system millisecond timer (tests give their own).
    explicit GameClock(const std::atomic<double>& scale);
    GameClock(const std::atomic<double>& scale, Timer timer);
    GameClock(const GameClock&) = delete;
    GameClock& operator=(const GameClock&) = delete;

    // The game time now. The first reading starts the clock and gives 0. Beyond the int32 range
    // the result saturates; a scale that is no number counts as 0.
    std::int32_t GetTime();
    // The game time at system time t, from the last rebase, without rebasing (recording and
    // playback). Starts the clock at t, giving 0, when it has not started.
    std::int32_t GetTimeAt(std::int32_t systemTime);

private:
    // The base as the system timer gave it (NotStarted before the first reading) and the game time
    // reached there.
    static constexpr std::int32_t NotStarted = -1;

    std::int32_t Read(std::int32_t now, bool rebase);

    const std::atomic<double>& scale_;
    Timer timer_;
    std::atomic<std::uint64_t> state_;
};
