/*
 * Sleeps until a deadline that moves on one period per frame, and sets it afresh from the clock
 * after a late frame.
 */
#include "platform/FramePacer.h"

#include <algorithm>
#include <thread>

// 60 a second gives 16,666,666 ns; 0 or less counts as 1.
FramePacer::FramePacer(std::int32_t framesPerSecond, Clock now, Sleep sleep)
    : period_(std::chrono::nanoseconds(std::chrono::seconds(1)) / std::max(framesPerSecond, 1)), now_(std::move(now)),
      sleep_(std::move(sleep))
{
    if (!now_) {
        now_ = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
    }
    if (!sleep_) {
        sleep_ = [](std::chrono::nanoseconds span) { std::this_thread::sleep_for(span); };
    }
}

void FramePacer::FrameShown()
{
    const std::chrono::nanoseconds now = now_();
    if (started_ && now < next_) {
        sleep_(next_ - now);
        // Stepped from the deadline, not the clock, so oversleeping does not add up.
        next_ += period_;
        return;
    }
    started_ = true;
    next_ = now + period_;
}
