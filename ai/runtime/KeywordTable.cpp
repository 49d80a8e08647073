/*
 * Keeps one text per code in an ordered map; each call here holds the table's mutex while it
 * touches the map.
 */
#include "ai/runtime/KeywordTable.h"

#include <utility>

void KeywordTable::Insert(std::int32_t code, std::string text)
{
    const std::scoped_lock hold(mutex_);
    if (texts_.try_emplace(code, std::move(text)).second)
        size_.store(texts_.size(), std::memory_order_relaxed);
}

std::optional<std::string> KeywordTable::Lookup(std::int32_t code) const
{
    const std::scoped_lock hold(mutex_);
    const auto found = texts_.find(code);
    if (found == texts_.end())
        return std::nullopt;
    // Returned as a copy, so it stays valid after the lock is released.
    return found->second;
}

std::int32_t KeywordTable::FindKey(std::string_view text) const
{
    const std::scoped_lock hold(mutex_);
    // Ascending code order makes the first match the smallest code.
    for (const auto& [code, stored] : texts_) {
        if (stored == text)
            return code;
    }
    return 0;
}
