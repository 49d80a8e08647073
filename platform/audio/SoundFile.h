#pragma once
// Sound files are read whole from disk (never from the archives), by their data name through the
// path resolver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Larger files count as unreadable.
inline constexpr std::uint64_t MaxSoundFileBytes = 64ull << 20;

// Every byte of the file; none when it cannot be read or is larger than MaxSoundFileBytes.
std::optional<std::vector<std::uint8_t>> ReadSoundFile(const std::string& dataName);
