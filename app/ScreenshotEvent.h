#pragma once
// A screenshot asked for by a key, carried to the game thread: the next frame presented is read
// just before it is shown and written to "KivScr<n>.tga" in the working directory, n counting from
// 1 in each run and replacing an older file of that name. A frame that cannot be read is no shot.
#include "core/Event.h"

#include <atomic>
#include <cstdint>

// The numbers of one run's screenshots.
class ScreenshotCounter {
public:
    std::int32_t Next() { return count_.fetch_add(1) + 1; }

private:
    std::atomic<std::int32_t> count_{0};
};

class ScreenshotEvent final : public Event {
public:
    // The counter outlives the renderer, which drops the shots still waiting when it goes.
    explicit ScreenshotEvent(ScreenshotCounter& counter) : counter_(counter) { }

    // Without a renderer nothing is asked. A file that cannot be written is a KivError of the
    // frame that was read.
    void Execute() override;

private:
    ScreenshotCounter& counter_;
};
