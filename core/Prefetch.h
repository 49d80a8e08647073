#pragma once
// Hints that ask the caches for memory a loop is about to read, so that the misses of data that
// other work left out of the caches overlap instead of stalling the loop one after another. A hint
// never faults, whatever the address, and changes no result.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t CacheLineBytes = 64;

// The cache lines of [from, to).
inline void PrefetchSpan(const void* from, const void* to)
{
    const auto end = reinterpret_cast<std::uintptr_t>(to);
    for (auto at = reinterpret_cast<std::uintptr_t>(from); at < end; at += CacheLineBytes)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// The first `lines` cache lines from `start`.
inline void PrefetchLines(const void* start, std::size_t lines)
{
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    PrefetchSpan(start, reinterpret_cast<const void*>(at + lines * CacheLineBytes));
}
