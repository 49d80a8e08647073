/*
 * Turns system timer readings into scaled game time, with the base and the time reached there held
 * in one atomic word. Both public readings go through Read: the first of either kind sets the base
 * and gives 0, and later ones scale the time since the base and add the stored game time. GetTime
 * may then move the base, while GetTimeAt leaves a started clock as it is.
 */
#include "app/GameClock.h"

#include "core/FloatToInteger.h"
#include "core/SystemClock.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

std::uint64_t Pack(std::int32_t base, std::int32_t accumulated)
{
    // The cast to uint32 keeps a negative accumulated time from sign-extending over the base in
    // the upper half.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(base)) << 32) |
        static_cast<std::uint32_t>(accumulated);
}

std::int32_t BaseOf(std::uint64_t state)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state >> 32));
}

std::int32_t AccumulatedOf(std::uint64_t state)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state));
}

// scale x elapsed + accumulated, truncated toward zero into the int32 range.
std::int32_t Scaled(double scale, std::int32_t elapsed, std::int32_t accumulated)
{
    return SaturatingInteger<std::int32_t>(scale * elapsed + accumulated, accumulated);
}

} // namespace

GameClock::GameClock(const std::atomic<double>& scale) : GameClock(scale, SystemMilliseconds)
{
}

GameClock::GameClock(const std::atomic<double>& scale, Timer timer)
    : scale_(scale), timer_(std::move(timer)), state_(Pack(NotStarted, 0))
{
}

std::int32_t GameClock::GetTime()
{
    return Read(timer_(), true);
}

std::int32_t GameClock::GetTimeAt(std::int32_t systemTime)
{
    return Read(systemTime, false);
}

std::int32_t GameClock::Read(std::int32_t now, bool rebase)
{
    std::uint64_t state = state_.load(std::memory_order_acquire);
    for (;;) {
        const std::int32_t base = BaseOf(state);
        if (base == NotStarted) {
            // A failed exchange loads the current state, so a thread that loses the race to start
            // goes round again and measures from the winner's base.
            if (state_.compare_exchange_weak(state, Pack(now, 0), std::memory_order_acq_rel)) {
                return 0;
            }
            continue;
        }
        // Unsigned subtraction stays right when the timer wraps: base 2147483647 and now
        // -2147483648 give 1.
        const auto elapsed =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(base));
        const std::int32_t result = Scaled(scale_.load(std::memory_order_relaxed), elapsed, AccumulatedOf(state));
        // At scale 0.5 with base 1000 and nothing accumulated, now 1200 gives 100 and goes on to
        // store 1200 with 100. A reading at 1240 then gives 120.
        if (!rebase || elapsed <= RebaseAfterMs) {
            return result;
        }
        // A rebase only ever moves the base forward: a reader with an older now that lost the
        // race sees the newer base and finds nothing to rebase.
        if (state_.compare_exchange_weak(state, Pack(now, result), std::memory_order_acq_rel)) {
            return result;
        }
    }
}
