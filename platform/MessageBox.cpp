#include "platform/MessageBox.h"

#include "platform/EventPump.h"

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// Boxes come from the main, game and AI threads alike; records are appended one at a time. The
// lock is not held while a box on the screen waits for its OK.
std::mutex logMutex;
std::string logPath;

bool AppendToLog(const std::string& caption, const std::string& text)
{
    std::ofstream log(logPath, std::ios::binary | std::ios::app);
    log << caption << '\t' << text << '\n';
    log.flush();
    return static_cast<bool>(log);
}

} // namespace

void SetMessageBoxLog(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(logMutex);
    logPath = path;
}

void ShowMessageBox(const std::string& caption, const std::string& text)
{
    bool headless = false;
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        headless = !logPath.empty();
        if (headless && AppendToLog(caption, text))
            return;
    }
    if (!headless && !OnMainThread()) {
        // A box waits for its click on the main thread; the thread that raised it goes on.
        PostToMainThread([caption, text] { ShowMessageBox(caption, text); });
        return;
    }
    if (!headless && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}
