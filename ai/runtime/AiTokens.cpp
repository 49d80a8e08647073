#include "ai/runtime/AiTokens.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// A token's number: past leading white space, an optional sign and the digits up to the first
// other character; held in the int32 range; 0 without digits.
std::int32_t TokenNumber(std::string_view text)
{
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos)
        return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    const char* first = text.data() + i;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), magnitude);
    if (end == first)
        return 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (error == std::errc::result_out_of_range || magnitude > limit)
        magnitude = limit;
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

void SplitTokens(std::string_view text, TokenList& list)
{
    if (text.empty())
        return;
    std::string token;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            list.push_back(std::move(token));
            token.clear();
            continue;
        }
        if (token.size() == MaxTokenLength) {
            // The character that would make the token too long ends it and is lost.
            list.push_back(std::move(token));
            token.clear();
            continue;
        }
        token.push_back(c);
    }
    list.push_back(std::move(token));
}

std::vector<std::int32_t> TokensToInts(TokenList& list, std::int32_t count)
{
    std::vector<std::int32_t> values(static_cast<std::size_t>(std::max(count, 0)), 0);
    const std::size_t used = std::min(values.size(), list.size());
    for (std::size_t i = 0; i < used; ++i)
        values[i] = TokenNumber(list[i]);
    list.clear();
    return values;
}
