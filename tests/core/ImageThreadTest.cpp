#include "core/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>

// Two renderers asking for different gammas at once: each picture must be mapped through the
// tables of its own gamma, never through half-built or foreign ones.
TEST(GammaTables, ApplyGammaFromTwoThreadsUsesEachThreadsOwnGamma)
{
    Image source(16, 16, 24);
    for (std::size_t i = 0; i < source.Pixels().ByteSize(); ++i)
        source.Data()[i] = static_cast<std::uint8_t>(i);
    const auto bright = source.ApplyGamma(2.0f);
    const auto dark = source.ApplyGamma(0.5f);

    auto run = [&](float gamma, const Image& want, bool& same) {
        same = true;
        for (int i = 0; i < 200; ++i) {
            const auto out = source.ApplyGamma(gamma);
            same = same && std::equal(out->Data(), out->Data() + out->Pixels().ByteSize(), want.Data());
        }
    };
    bool sameBright = false;
    bool sameDark = false;
    std::thread a(run, 2.0f, std::cref(*bright), std::ref(sameBright));
    std::thread b(run, 0.5f, std::cref(*dark), std::ref(sameDark));
    a.join();
    b.join();
    EXPECT_TRUE(sameBright);
    EXPECT_TRUE(sameDark);
}
