/*
 * Hands the renderer a callback that numbers and writes the next frame.
 */
#include "app/ScreenshotEvent.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"
#include "render/Renderer.h"

#include <memory>

void ScreenshotEvent::Execute()
{
    Renderer* renderer = owner ? owner->GetRenderer() : nullptr;
    if (!renderer)
        return;
    // Captures the counter, not this: the event may be deleted before the frame arrives.
    renderer->CaptureNextFrame([&counter = counter_](std::unique_ptr<Image> frame) {
        if (!frame)
            return;
        WriteTgaFileAs(FormatText("KivScr%d.tga", counter.Next()), *frame);
    });
}
