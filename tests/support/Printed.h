#pragma once
// The text and bytes of a value that prints and writes itself (value.Print(out), value.Write(out))
// rather than through operator<<.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

template <typename T> std::string Printed(const T& value)
{
    std::ostringstream out;
    value.Print(out);
    return out.str();
}

template <typename T> std::vector<std::uint8_t> Written(const T& value)
{
    std::ostringstream out;
    value.Write(out);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}
