/*
 * Turns the process arguments and environment strings into a level name and a registry path, then
 * carries one Application from construction to destruction. RunGame initialises it, attaches an
 * InputScriptDriver when there is a script, runs the loop and returns the exit status. The
 * driver's callbacks hold references to the application, so the driver has to go first.
 * WaitForFrames is the callback with which a script waits for progress, and it only reads the
 * application.
 */
#include "app/GameEntry.h"

#include "app/Application.h"
#include "app/GameRunner.h"
#include "app/RecordControlEvent.h"
#include "platform/InputScript.h"
#include "platform/MessageBox.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

std::string LevelNameFromArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    if (line.empty())
        return "default.lev";
    // Only the first character is tested. A quoted "a.lev" has 7 characters, of which the 5 from
    // index 1 stay; a lone quote gives an empty name.
    if (line.front() == '"')
        return line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
    return line;
}

std::string RegistryFilePath(const char* kivRegistry, const char* xdgConfigHome, const char* home)
{
    // The pointer is tested before its first character is read, and a variable set to an empty
    // string counts as unset, so the next source gets its turn.
    if (kivRegistry && *kivRegistry)
        return kivRegistry;
    if (xdgConfigHome && *xdgConfigHome)
        return std::string(xdgConfigHome) + "/kiv/registry.ini";
    if (home && *home)
        return std::string(home) + "/.config/kiv/registry.ini";
    return {};
}

bool WaitForFrames(const Application& app, std::int32_t frames, std::int32_t timeoutMs, bool playing,
                   const std::function<bool()>& stopped)
{
    // Polled: the frames come from the game thread, which waits for no one.
    constexpr auto Poll = std::chrono::milliseconds(5);
    // Frames presented before the call do not count: with 120 on entry and 3 asked for, the wait
    // ends at 123.
    const std::int64_t since = app.FramesPresented();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if ((!playing || app.RunnerState() == GameRunner::Playing) && app.FramesPresented() - since >= frames)
            return true;
        if (std::chrono::steady_clock::now() >= deadline || (stopped && stopped()))
            return false;
        std::this_thread::sleep_for(Poll);
    }
}

int RunGame(const std::string& levelName, const std::string& registryFile, std::ostream& startupLog,
            const std::vector<ScriptStep>* script)
{
    // Declared outside the try so that the handler can still destroy it; an exception from the
    // constructor leaves it null, and the reset there does nothing.
    std::unique_ptr<Application> application;
    try {
        application = std::make_unique<Application>(registryFile, startupLog);
        int status = 1;
        if (application->Init(levelName)) {
            std::unique_ptr<InputScriptDriver> driver;
            if (script) {
                const Application& app = *application;
                driver = std::make_unique<InputScriptDriver>(
                    *script,
                    [&app](std::int32_t frames, std::int32_t timeoutMs, bool playing,
                           const std::function<bool()>& stopped) {
                        return WaitForFrames(app, frames, timeoutMs, playing, stopped);
                    },
                    [&startupLog](const std::string& text) { startupLog << "kiv: input script " << text << std::endl; },
                    [&app](InputScriptDriver::Status which) {
                        return which == InputScriptDriver::Status::RunnerState ? app.RunnerState()
                                                                               : app.LevelLoadStatus();
                    });
                driver->SetRecordRequest([&game = *application](ScriptStep::RecordMode mode) {
                    game.PostRecordControl(mode == ScriptStep::RecordStart      ? RecordControlEvent::Start
                                               : mode == ScriptStep::RecordStop ? RecordControlEvent::Stop
                                                                                : RecordControlEvent::Play);
                });
                driver->SetScreenshotRequest([&game = *application] { game.PostScreenshot(); });
                driver->Start();
            }
            application->Run();
            // The driver's callbacks refer to the application, so it goes while the application
            // still stands. On an exception, unwinding destroys it before the handler runs.
            driver.reset();
            status = application->ExitStatus();
        }
        application.reset();
        return status;
    } catch (const std::exception& e) {
        application.reset();
        ShowMessageBox(EngineCaption, e.what());
        return 1;
    }
}
