#pragma once
// Text dumps print some names by address; two equal objects differ only there.
#include <cstddef>
#include <string>

// The dump with every run of 16 upper-case hex digits (an address) replaced by "<id>".
inline std::string MaskedDump(const std::string& dump)
{
    // By hand: std::regex trips gcc 12's maybe-uninitialized warning in optimised sanitizer builds.
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::string masked;
    for (std::size_t i = 0; i < dump.size();) {
        std::size_t n = 0;
        while (n < 16 && i + n < dump.size() && isHex(dump[i + n]))
            ++n;
        if (n == 16) {
            masked += "<id>";
            i += 16;
        } else {
            masked += dump[i++];
        }
    }
    return masked;
}
