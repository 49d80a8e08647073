#pragma once
// Golden files: a test's output compared with a file kept beside the test, or, with the environment
// variable KIV_UPDATE_GOLDENS=1, written to it instead (review the difference before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

inline bool UpdatingGoldens()
{
    const char* value = std::getenv("KIV_UPDATE_GOLDENS");
    return value && std::string_view(value) == "1";
}

inline ::testing::AssertionResult MatchesGolden(const std::filesystem::path& path, const std::string& actual)
{
    if (UpdatingGoldens()) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        return out ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot write " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "no golden " << path << " (KIV_UPDATE_GOLDENS=1 writes it)";
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " differs; got:\n" << actual;
}
