// The game program. Its environment sets up headless runs: KIV_REGISTRY names the registry file,
// KIV_MSGBOX=log:FILE sends message boxes to FILE, KIV_TEST_SCRIPT=FILE plays an input script
// (platform/InputScript.h; one that cannot be read or has a bad line ends the program with status
// 3 at once); SDL_VIDEODRIVER and SDL_AUDIODRIVER pick SDL's drivers.
#include "app/GameEntry.h"
#include "core/KivError.h"
#include "core/ObjectPool.h"
#include "platform/EventPump.h"
#include "platform/InputScript.h"
#include "platform/MessageBox.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The steps of the script file; none when it cannot be read or a line is bad (told on stderr).
std::optional<std::vector<ScriptStep>> ReadScript(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "kiv: input script " << path << ": can't read it" << std::endl;
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return ParseInputScript(text);
    } catch (const KivError& e) {
        std::cerr << "kiv: input script " << path << ": " << e.what() << std::endl;
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // From here on SIGINT and SIGTERM close the window like its close box.
    StartPlatform();
    constexpr std::string_view LogPrefix = "log:";
    if (const char* boxes = std::getenv("KIV_MSGBOX"); boxes && std::string_view(boxes).starts_with(LogPrefix))
        SetMessageBoxLog(boxes + LogPrefix.size());

    std::optional<std::vector<ScriptStep>> script;
    if (const char* path = std::getenv("KIV_TEST_SCRIPT"); path && *path) {
        script = ReadScript(path);
        if (!script)
            return InputScriptDriver::FailureStatus;
    }

    const std::string registryFile =
        RegistryFilePath(std::getenv("KIV_REGISTRY"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const int status =
        RunGame(LevelNameFromArguments(argc, argv), registryFile, std::cerr, script ? &*script : nullptr);

    ActiveObjectPool::Instance().Purge();
    ObjectPool::Instance().Purge();
    return status;
}
