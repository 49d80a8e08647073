/*
 * Turns the screenshot key into an event on the real-time queue, for the Play table only.
 */
#include "app/StandInCommands.h"

#include "app/ScreenshotEvent.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"

#include <memory>

void StandInCommands::KeyDown(std::int32_t value, GameWindow&)
{
    if (kind_ == Play && value == ScreenShotKey)
        app_.RealTimeQueue().Post(app_.SystemTime(), std::make_unique<ScreenshotEvent>(screenshots_));
}
