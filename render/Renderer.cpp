/*
 * Holds what the back ends share: the software transform preference, and the counting and
 * capturing of presented frames.
 */
#include "render/Renderer.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/Preferences.h"

#include <exception>
#include <utility>

Renderer::~Renderer() = default;

bool Renderer::UsesSoftwareTransform() const
{
    return app_.Prefs().graphics.softwareXForm;
}

void Renderer::FramePresenting()
{
    ++presentedFrames_;
    if (captures_.empty())
        return;
    // A capture may ask for the next frame again.
    std::vector<FrameCapture> waiting = std::exchange(captures_, {});
    // Only the first error is kept; later captures still run, and their errors are dropped.
    std::exception_ptr failure;
    for (FrameCapture& capture : waiting) {
        try {
            // Each capture owns its image, so the frame is read anew for each one.
            capture(ReadPixels(0, 0, 0, 0));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
