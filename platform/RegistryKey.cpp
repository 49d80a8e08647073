/*
 * Settles at construction whether the key's section exists; each later query on a closed key gives
 * no value.
 */
#include "platform/RegistryKey.h"

// open_ is computed from file_ and keyPath_, so those two must stay declared before it.
RegistryKey::RegistryKey(const std::string& registryFile, std::string_view keyPath)
    : file_(registryFile, true), keyPath_(keyPath), open_(file_.HasSection(keyPath_))
{
}

std::optional<std::string> RegistryKey::Query(std::string_view name) const
{
    if (!open_)
        return std::nullopt;
    return file_.FindString(keyPath_, name);
}
