#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/PathResolver.h"
#include "core/SystemClock.h"
#include "core/TypeRegistry.h"
#include "platform/RegistryKey.h"
#include "render/RenderTypes.h"
#include "world/WorldTypes.h"

#include <filesystem>
#include <locale>
#include <ostream>
#include <sstream>

namespace {

// The archive at path, its members shadowed by the loose files; null when it does not open.
std::unique_ptr<Archive> OpenArchive(const std::string& path, const DirectoryFileList& looseFiles,
                                     std::ostream& startupLog)
{
    const std::string osPath = ResolveForRead(path);
    std::unique_ptr<Archive> archive;
    try {
        archive = std::make_unique<Archive>(path);
    } catch (const std::exception& e) {
        if (std::filesystem::exists(osPath))
            startupLog << "kiv: archive " << osPath << ": not opened (" << e.what() << ")\n";
        else
            startupLog << "kiv: archive " << osPath << ": missing\n";
        return nullptr;
    }
    archive->HideFilesOnDisk(looseFiles);
    std::size_t members = 0;
    std::size_t hidden = 0;
    for (const ArchiveEntry& entry : archive->Entries()) {
        members += entry.versionEntry ? 0 : 1;
        hidden += entry.hidden ? 1 : 0;
    }
    startupLog << "kiv: archive " << osPath << ": opened, " << members << " members, " << hidden
               << " hidden by loose files\n";
    return archive;
}

} // namespace

Application::Application(const std::string& registryFile, std::ostream& startupLog) : installDir_(".")
{
    realTimeQueue_.SetOwner(this);
    gameTimeQueue_.SetOwner(this);

    if (const RegistryKey key(registryFile, InstallKey); key.IsOpen())
        installDir_ = key.Query("Dir").value_or(PresetInstallDir);
    startupLog << "kiv: install directory " << installDir_ << "\n";

    OpenArchives(startupLog);
    ResetPreferences();

    TypeRegistry& registry = TypeRegistry::Instance();
    try {
        RegisterBlockTypes(registry);
        ReadPreferences(startupLog);
        aiBinding_ = std::make_unique<AiInterface>();
        aiBinding_->Bind(prefs_.ai.dll, *this);
    } catch (...) {
        // No destructor runs for a half-built object; the registry must not keep our factories.
        aiBinding_.reset();
        registry.Clear();
        throw;
    }
}

Application::~Application()
{
    realTimeQueue_.Flush();
    aiBinding_.reset();
    TypeRegistry::Instance().Clear();
}

void Application::OpenArchives(std::ostream& startupLog)
{
    const DirectoryFileList looseFiles(".");
    const std::string mainPath = Path::ReplaceDirectory("KIV.rx", installDir_);
    mainArchive_ = OpenArchive(mainPath, looseFiles, startupLog);
    objectArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "KOF"), looseFiles, startupLog);
    hudArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "HUD"), looseFiles, startupLog);
    textArchive_ = OpenArchive(Path::ReplaceBaseName(mainPath, "Txt"), looseFiles, startupLog);
}

void Application::ReadPreferences(std::ostream& startupLog)
{
    // A plain name: an install directory with blanks is still one file name.
    const std::string path = Path::ReplaceDirectory("Preferences.ini", installDir_);
    const IniFile file(path, true);
    prefs_.Read(file);
    startupLog << "kiv: preferences " << ResolveForRead(path) << (file.IsLoaded() ? ": read" : ": not found, defaults")
               << "\n";
}

void Application::RegisterBlockTypes(TypeRegistry& registry)
{
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);
}

bool Application::Init(const std::string& levelName)
{
    levelName_ = levelName;
    return true;
}

void Application::Run()
{
    // The level loader starts from here; until it does, the level file must at least open.
    const InputFileStream level(levelName_);
}

std::int32_t Application::SystemTime() const
{
    return SystemMilliseconds();
}

void Application::WritePreferenceBool(std::string_view section, std::string_view key, bool value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, value ? "true" : "false");
}

void Application::WritePreferenceInt(std::string_view section, std::string_view key, std::int32_t value)
{
    prefs_.Store(section, key, value);
    WritePreferenceString(section, key, std::to_string(value));
}

void Application::WritePreferenceDouble(std::string_view section, std::string_view key, float value)
{
    const double widened = value;
    prefs_.Store(section, key, widened);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << widened;
    WritePreferenceString(section, key, text.str());
}
