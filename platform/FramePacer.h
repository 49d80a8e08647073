#pragma once
// Keeps shown frames at most one period apart: after each frame it sleeps out what is left of the
// period since the frame before. A frame that comes late starts the schedule afresh, so the frames
// after it do not rush to catch up. The clock and the sleep are the caller's to give, so that
// tests run it on a clock of their own.
#include <chrono>
#include <cstdint>
#include <functional>

class FramePacer {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;
    using Sleep = std::function<void(std::chrono::nanoseconds)>;

    // At most framesPerSecond frames a second (at least 1); the steady clock and a real sleep
    // unless others are given.
    explicit FramePacer(std::int32_t framesPerSecond, Clock now = {}, Sleep sleep = {});

    // Called just after a frame is shown: waits until the next one may be.
    void FrameShown();
    std::chrono::nanoseconds Period() const { return period_; }

private:
    std::chrono::nanoseconds period_;
    Clock now_;
    Sleep sleep_;
    std::chrono::nanoseconds next_{0};
    bool started_ = false;
};
