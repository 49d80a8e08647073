/*
 * Finds the engine's module through the registry, opens it and fills the table of function
 * pointers that the header's forwarders call through. The names, the table and the look-ups all
 * expand from one macro list. A load fills a fresh table and takes it over only when every name
 * was found, so a failed load leaves nothing bound. With a scripted table, loading and unloading
 * just switch the bound flag.
 */
#include "app/speech/SmapiLibrary.h"

#include "platform/RegistryKey.h"
#include "platform/SharedLibrary.h"

const std::array<const char*, 34> SmapiLibrary::EntryNames = {
#define KIV_SMAPI_NAME(name) #name,
    KIV_SMAPI_ENTRIES(KIV_SMAPI_NAME)
#undef KIV_SMAPI_NAME
};

SmapiLibrary::SmapiLibrary() = default;

SmapiLibrary::SmapiLibrary(const SmapiEntries& scripted) : entries_(scripted), scripted_(true)
{
}

SmapiLibrary::~SmapiLibrary()
{
    Unload();
}

bool SmapiLibrary::Load(const std::string& registryFile)
{
    if (scripted_) {
        bound_ = true;
        return true;
    }
    // Drops an earlier binding first, so a failure further down cannot leave old pointers in use.
    Unload();
    const RegistryKey key(registryFile, EngineKey);
    if (!key.IsOpen())
        return false;
    const std::string path = key.Query("Bin").value_or("") + "\\smapi.dll";
    module_ = SharedLibrary::Open(PlatformLibraryPath(path));
    if (!module_)
        return false;
    SmapiEntries found;
// Expands inside Load, so its return leaves Load itself at the first missing name, before entries_
// is touched.
#define KIV_SMAPI_LOOKUP(name)                                                                                         \
    found.name = reinterpret_cast<decltype(found.name)>(module_->Find(#name));                                         \
    if (!found.name) {                                                                                                 \
        module_.reset();                                                                                               \
        return false;                                                                                                  \
    }
    KIV_SMAPI_ENTRIES(KIV_SMAPI_LOOKUP)
#undef KIV_SMAPI_LOOKUP
    entries_ = found;
    bound_ = true;
    return true;
}

void SmapiLibrary::Unload()
{
    bound_ = false;
    // The scripted table stays in place, so a later Load can bind it again.
    if (scripted_)
        return;
    // The pointers lead into the module's code, so they are cleared before it is let go.
    entries_ = SmapiEntries{};
    module_.reset();
}

std::string SmapiLibrary::SmReturnRcDescription(std::int32_t rc) const
{
    if (!bound_ || rc == NotInstalled)
        return NotInstalledText;
    // A std::string must not be built from a null pointer, so a null answer becomes an empty text.
    const char* text = entries_.SmReturnRcDescription(rc);
    return text ? text : "";
}
