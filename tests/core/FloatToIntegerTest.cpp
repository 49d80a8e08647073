/*
 * Pins down two ways of turning a double into an integer, both dropping the fraction toward zero.
 * The checked form gives no value when the result does not fit, while the saturating form gives
 * the nearest end of the range. NaN has no nearest end, so it yields a fallback that is 0 unless
 * the caller passes another.
 */
#include "core/FloatToInteger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

} // namespace

// At and just past each end of the range, where a plain cast stops being defined.
TEST(FloatToInteger, ChecksAndSaturatesAtTheEndsOfTheRange)
{
    struct Case {
        double value;
        std::optional<std::int32_t> checked;
        std::int32_t saturated;
    };
    // The fraction is dropped before the range counts: 2147483647.9 still fits as Max, while
    // 2147483648.0 does not. The low end reaches one further, so -2147483648.9 gives Min.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.9, 0, 0},
        {2.99, 2, 2},
        {-2.99, -2, -2},
        {2147483647.0, Max, Max},
        {2147483647.9, Max, Max},
        {2147483648.0, std::nullopt, Max},
        {-2147483648.0, Min, Min},
        {-2147483648.9, Min, Min},
        {-2147483649.0, std::nullopt, Min},
        {1e30, std::nullopt, Max},
        {-3e38, std::nullopt, Min},
        {Inf, std::nullopt, Max},
        {-Inf, std::nullopt, Min},
        {Nan, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckedInteger<std::int32_t>(c.value), c.checked) << c.value;
        EXPECT_EQ(SaturatingInteger<std::int32_t>(c.value), c.saturated) << c.value;
    }
    EXPECT_EQ(SaturatingInteger<std::int32_t>(Nan, 7), 7);
}

TEST(FloatToInteger, HoldsOtherWidthsAndUnsignedTypes)
{
    EXPECT_EQ(CheckedInteger<std::uint8_t>(255.5), 255);
    EXPECT_EQ(CheckedInteger<std::uint8_t>(256.0), std::nullopt);
    // Negative values above -1 truncate to 0 and so fit even an unsigned type.
    EXPECT_EQ(CheckedInteger<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(CheckedInteger<std::uint8_t>(-1.0), std::nullopt);
    EXPECT_EQ(SaturatingInteger<std::uint8_t>(-7.0), 0);
    EXPECT_EQ(SaturatingInteger<std::uint8_t>(1e9), 255);
    // The signed 64-bit limit is about 9.223e18, so 9.2e18 fits and 9.3e18 does not; the unsigned
    // limit used below is about 1.845e19.
    EXPECT_EQ(CheckedInteger<std::int64_t>(9.2e18), std::int64_t{9200000000000000000});
    EXPECT_EQ(CheckedInteger<std::int64_t>(9.3e18), std::nullopt);
    EXPECT_EQ(SaturatingInteger<std::int64_t>(1e19), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(SaturatingInteger<std::uint64_t>(1.8e19), std::uint64_t{18000000000000000000u});
    EXPECT_EQ(SaturatingInteger<std::uint64_t>(1.9e19), std::numeric_limits<std::uint64_t>::max());
}
