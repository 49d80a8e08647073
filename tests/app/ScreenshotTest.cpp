// Screenshots through a recording renderer: a shot is the next frame presented, written byte for
// byte as a TGA file numbered from 1; no frame read is no shot; a file that cannot be made or
// closed is the error of the frame.
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAppContext.h"

#include "app/ScreenshotEvent.h"
#include "core/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override { app.renderer = &renderer; }

    // A shot asked for now, on the real-time queue as the key posts it.
    void Shoot()
    {
        app.realTime.Post(0, std::make_unique<ScreenshotEvent>(counter));
        app.realTime.PopDue(1)->Execute();
    }
    // A 2 x 1 frame of two colours, red first in memory.
    static Image Frame(std::uint32_t left, std::uint32_t right)
    {
        Image image(2, 1, 32);
        image.Pixels().SetPixel(0, 0, left);
        image.Pixels().SetPixel(1, 0, right);
        return image;
    }
    // The file of such a frame: type 2, 32 bits, rows from the top, blue first.
    static std::string FileOf(std::uint32_t left, std::uint32_t right)
    {
        const auto pixel = [](std::uint32_t rgba) {
            return std::string{static_cast<char>(rgba >> 16 & 0xFF), static_cast<char>(rgba >> 8 & 0xFF),
                               static_cast<char>(rgba & 0xFF), static_cast<char>(rgba >> 24 & 0xFF)};
        };
        const std::string header{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x20};
        return header + pixel(left) + pixel(right);
    }
    std::string Shot(int n) const { return ReadWholeFile(cwd.Dir().Path() / ("KivScr" + std::to_string(n) + ".tga")); }

    WorkingDirectory cwd;
    TestAppContext app;
    RecordingRenderer renderer{app};
    ScreenshotCounter counter;
};

TEST_F(ScreenshotTest, EachShotIsTheNextFramePresentedNumberedFromOne)
{
    const Image first = Frame(0xFF0000FF, 0x80336699);
    const Image second = Frame(0x00000000, 0xFFFFFFFF);
    renderer.frame = &first;
    Shoot();
    // Nothing is read between frames.
    EXPECT_FALSE(fs::exists(cwd.Dir().Path() / "KivScr1.tga"));
    renderer.Present();
    EXPECT_EQ(Shot(1), FileOf(0xFF0000FF, 0x80336699));

    renderer.frame = &second;
    renderer.Present();
    EXPECT_FALSE(fs::exists(cwd.Dir().Path() / "KivScr2.tga"));
    Shoot();
    renderer.Present();
    EXPECT_EQ(Shot(2), FileOf(0x00000000, 0xFFFFFFFF));
    EXPECT_EQ(Shot(1), FileOf(0xFF0000FF, 0x80336699));
    EXPECT_EQ(std::count(renderer.calls.begin(), renderer.calls.end(), "ReadPixels(0,0,0,0)"), 2);
}

TEST_F(ScreenshotTest, AnOlderFileOfTheNameIsReplaced)
{
    cwd.Dir().Write("kivscr1.TGA", std::string(100, 'x'));
    const Image frame = Frame(1, 2);
    renderer.frame = &frame;
    Shoot();
    renderer.Present();
    EXPECT_EQ(ReadWholeFile(cwd.Dir().Path() / "kivscr1.TGA"), FileOf(1, 2));
}

TEST_F(ScreenshotTest, AFrameThatCannotBeReadIsNoShot)
{
    Shoot();
    renderer.Present();
    EXPECT_TRUE(fs::is_empty(cwd.Dir().Path()));
    const Image frame = Frame(1, 2);
    renderer.frame = &frame;
    Shoot();
    renderer.Present();
    EXPECT_EQ(Shot(1), FileOf(1, 2));
}

TEST_F(ScreenshotTest, WithoutARendererNothingIsAsked)
{
    app.renderer = nullptr;
    Shoot();
    const Image frame = Frame(1, 2);
    renderer.frame = &frame;
    renderer.Present();
    EXPECT_TRUE(fs::is_empty(cwd.Dir().Path()));
}

TEST_F(ScreenshotTest, AFileThatCannotBeMadeOrClosedIsAnError)
{
    const Image frame = Frame(1, 2);
    renderer.frame = &frame;
    fs::create_directory(cwd.Dir().Path() / "KivScr1.tga");
    Shoot();
    EXPECT_EQ(KivErrorText([&] { renderer.Present(); }), "Can't open file for output: KivScr1.tga");

    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to fill";
    // The few bytes of the shot wait in the stream's buffer until the close, which fails.
    fs::create_symlink("/dev/full", cwd.Dir().Path() / "KivScr2.tga");
    Shoot();
    EXPECT_EQ(KivErrorText([&] { renderer.Present(); }), "Write failed: Can't write TGA file KivScr2.tga.");
}

} // namespace
