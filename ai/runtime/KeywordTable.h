#pragma once
// A locked map from a code to a text: keyword names, display names, canned responses and speakers.
// Codes are ordered ascending; a code is stored once, with the first text given for it. Any
// thread may look up at any time; each table has its own lock, and no call takes a second lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class KeywordTable {
public:
    // Stores the pair unless the code is present already (the first text stays).
    void Insert(std::int32_t code, std::string text);
    // The text stored for the code; none when absent.
    std::optional<std::string> Lookup(std::int32_t code) const;
    // The smallest code whose text equals the text byte for byte (case counts); 0 when none does,
    // so codes are non-zero by convention.
    std::int32_t FindKey(std::string_view text) const;
    // Read without the lock.
    std::size_t Size() const { return size_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::string> texts_;
    std::atomic<std::size_t> size_{0};
};
