// Two threads drawing text at once, each into its own bitmaps, with fonts made and freed all the
// while: the shared FreeType library, fontconfig and the font caches are the only meeting points.
#include "render/TextBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> DrawTimes(const std::string& text, std::int32_t height, int rounds)
{
    std::vector<std::uint8_t> last;
    for (int i = 0; i < rounds; ++i) {
        auto bitmap = TextBitmap::Create(120, 40);
        bitmap->CreateFont(i % 2 ? "Arial" : "Liberation Serif", height + i % 3);
        bitmap->DrawText(text, false, i % 2 == 0, 0);
        bitmap->CreateFont("Arial", height);
        bitmap->DrawText(text, false, false, 0);
        last.assign(bitmap->Pixels().begin(), bitmap->Pixels().end());
    }
    return last;
}

TEST(TextBitmapThreadTest, TwoThreadsDrawAlike)
{
    const std::vector<std::uint8_t> alone = DrawTimes("Squad 1\nReady", 14, 1);
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::thread a([&] { first = DrawTimes("Squad 1\nReady", 14, 30); });
    std::thread b([&] { second = DrawTimes("Squad 1\nReady", 14, 30); });
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

} // namespace
