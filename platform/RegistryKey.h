#pragma once
// The registry as the game reads it: one text file of our own in which a key is a section named by
// its full path ("HKLM\SOFTWARE\...\1.1", any case) and its values are the section's lines. The
// game only reads it; a player who never made the file gets the "key cannot be opened" answer.
#include "core/IniFile.h"

#include <optional>
#include <string>
#include <string_view>

class RegistryKey {
public:
    // Opens the key in the registry file; a missing file or section leaves the key closed.
    RegistryKey(const std::string& registryFile, std::string_view keyPath);

    bool IsOpen() const { return open_; }
    // The named value, whole whatever its length; none when the key is closed or lacks it.
    std::optional<std::string> Query(std::string_view name) const;

private:
    IniFile file_;
    std::string keyPath_;
    bool open_ = false;
};
