#pragma once
// printf-style composition of message texts ("%s: Can't read TGA file %s.") into an owned string,
// so no message lives in a fixed buffer.
#include <string>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
