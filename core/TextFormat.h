#pragma once
// printf-style composition of message texts ("%s: Can't read TGA file %s.") into an owned string,
// so no message lives in a fixed buffer.
#include <string>
#include <string_view>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ASCII case folding, as data names compare whatever the locale: 'a' to 'z' become 'A' to 'Z'.
char AsciiUpper(char c);
std::string AsciiUpper(std::string text);
// Equal but for ASCII case: how section, key and file names match.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
