#include "app/GameEntry.h"

#include "app/Application.h"
#include "platform/MessageBox.h"

#include <exception>
#include <memory>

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
    if (line.front() == '"')
        return line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
    return line;
}

std::string RegistryFilePath(const char* kivRegistry, const char* xdgConfigHome, const char* home)
{
    if (kivRegistry && *kivRegistry)
        return kivRegistry;
    if (xdgConfigHome && *xdgConfigHome)
        return std::string(xdgConfigHome) + "/kiv/registry.ini";
    if (home && *home)
        return std::string(home) + "/.config/kiv/registry.ini";
    return {};
}

int RunGame(const std::string& levelName, const std::string& registryFile, std::ostream& startupLog)
{
    std::unique_ptr<Application> application;
    try {
        application = std::make_unique<Application>(registryFile, startupLog);
        int status = 1;
        if (application->Init(levelName)) {
            application->Run();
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
