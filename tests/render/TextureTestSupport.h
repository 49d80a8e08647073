#pragma once
// The application and a recording renderer as the texture tests see them, and the render thread's
// share of the real-time queue: running the uploads that are due.
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "core/EventQueue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RenderContext {
public:
    RenderContext() { app.renderer = &renderer; }
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Runs every queued event stamped before now (retries they post included when due); returns
    // how many ran.
    int RunDue(std::int32_t now)
    {
        int ran = 0;
        while (auto event = app.realTime.PopDue(now)) {
            event->Execute();
            ++ran;
        }
        return ran;
    }

    // The renderer calls logged since the last look, which forgets them.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> taken;
        taken.swap(renderer.calls);
        return taken;
    }

    TestAppContext app;
    RecordingRenderer renderer{app};
};
