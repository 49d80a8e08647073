#pragma once
// The text of the KivError that a call throws, so a test compares it in one line:
//   EXPECT_EQ(KivErrorText([&] { reader.ReadObject(); }), "Unknown block ID.");
#include "core/KivError.h"

#include <gmock/gmock.h> // the matchers a text is compared by: HasSubstr, StartsWith

#include <string>

inline constexpr const char* NothingThrown = "(nothing thrown)";

// "(nothing thrown)" when the call returns; any other exception passes through.
template <class F> std::string KivErrorText(F&& call)
{
    try {
        call();
    } catch (const KivError& e) {
        return e.what();
    }
    return NothingThrown;
}
