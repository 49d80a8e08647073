#pragma once
// The list values of the AI's data files (mission files, "AI.rsp"): comma-separated tokens, and
// the int arrays made of tokens that hold numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TokenList = std::vector<std::string>;

// The longest token; a 51st character without a comma before it is dropped and ends the token.
inline constexpr std::size_t MaxTokenLength = 50;

// Appends the text's tokens to the list in order. Only a comma separates (blanks stay inside a
// token); the last token is always appended, also when empty; an empty text appends nothing.
void SplitTokens(std::string_view text, TokenList& list);

// count numbers (0 for none) from the list's first tokens, each read as the ini reader reads an
// integer (leading blanks, sign, digits; 0 without digits); missing tokens leave 0 and tokens
// beyond count are dropped. The list is consumed: it is empty afterwards.
std::vector<std::int32_t> TokensToInts(TokenList& list, std::int32_t count);
