// The game program. Its environment sets up headless runs: KIV_REGISTRY names the registry file,
// KIV_MSGBOX=log:FILE sends message boxes to FILE; SDL_VIDEODRIVER and SDL_AUDIODRIVER pick SDL's
// drivers.
#include "app/GameEntry.h"
#include "core/ObjectPool.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    // From here on SIGINT and SIGTERM close the window like its close box.
    StartPlatform();
    constexpr std::string_view LogPrefix = "log:";
    if (const char* boxes = std::getenv("KIV_MSGBOX"); boxes && std::string_view(boxes).starts_with(LogPrefix))
        SetMessageBoxLog(boxes + LogPrefix.size());

    const std::string registryFile =
        RegistryFilePath(std::getenv("KIV_REGISTRY"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const int status = RunGame(LevelNameFromArguments(argc, argv), registryFile, std::cerr);

    ActiveObjectPool::Instance().Purge();
    ObjectPool::Instance().Purge();
    return status;
}
