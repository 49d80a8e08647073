/*
 * Follows textures from a picture file to the renderer's calls, using a recording renderer and a
 * working folder filled by each test. TextureManager loads and counts by name and queues an
 * upload; the upload event runs from the real-time queue, needs the render token, and gives the
 * texture the handle that Bind passes on. The tests move the clock and the queue by hand, so the
 * order of Get, RunDue, Bind and Purge matters in them. Animated textures, their ini files and the
 * choice between TGA and JPEG are covered as well.
 */
#include "TextureTestSupport.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/JpegTestSupport.h"
#include "tests/support/KivErrorText.h"

#include "core/Image.h"
#include "core/KivError.h"
#include "core/TgaFile.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/TextureUploadEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A 24-bit TGA of that size.
std::vector<std::uint8_t> TgaPicture(int width, int height)
{
    // The pixels are not set, as the tests look only at sizes.
    Image image(width, height, 24);
    std::ostringstream out;
    WriteTga(out, image);
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

// A grey JPEG of that size.
std::vector<std::uint8_t> JpegPicture(int width, int height)
{
    // Three bytes of 128 for each pixel. The cast comes first so that the whole product is
    // computed as size_t.
    return EncodeJpeg(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128));
}

// Pictures under "tga" in a working folder of their own, and the render thread's queue.
class TextureTest : public testing::Test {
protected:
    void Picture(const std::string& file, int width, int height)
    {
        cwd_.Dir().Write("tga/" + file, TgaPicture(width, height));
    }
    void Ini(const std::string& file, const std::string& text) { cwd_.Dir().Write("tga/" + file, text); }

    WorkingDirectory cwd_;
    RenderContext render_;
    // Refers into render_ and so has to be declared after it.
    RecordingRenderer& renderer_ = render_.renderer;
};

TEST_F(TextureTest, StaticTextureUploadsOnItsEventThenBindsItsHandle)
{
    Picture("WALL.TGA", 4, 2);
    render_.app.systemTime = 5000;
    const std::int32_t memoryBefore = TextureMemory();
    TextureManager manager(renderer_);

    Texture* texture = manager.Get("wall.tga", true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Handle(), 0);
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_EQ(texture->GetHeight(), 2);
    EXPECT_EQ(texture->Name(), "wall.tga");
    EXPECT_TRUE(texture->UsesLights());
    // Counted at Get, before any upload: two bytes a texel give 16, whatever the 24 bits of the
    // file.
    EXPECT_EQ(TextureMemory() - memoryBefore, 4 * 2 * 2);
    // Nothing reaches the renderer before the upload runs, stamped with the system timer.
    EXPECT_TRUE(render_.TakeCalls().empty());
    ASSERT_EQ(render_.app.realTime.Size(), 1u);
    // An event is due only once the time has passed its stamp: at 5000 it still waits, at 5001 it
    // runs.
    EXPECT_EQ(render_.RunDue(5000), 0);
    EXPECT_EQ(render_.RunDue(5001), 1);

    EXPECT_EQ(render_.TakeCalls(), (Calls{"CreateTexture(4x2x24,1)"}));
    EXPECT_EQ(texture->Handle(), 1);
    // The picture is dropped once the renderer has it; from here on only the handle is left.
    EXPECT_FALSE(static_cast<StaticTexture*>(texture)->HasPendingImage());
    texture->Bind(renderer_);
    texture->BindSecond(renderer_);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"BindTexture(1)", "BindSecondTexture(1)"}));
    // The token was given back.
    EXPECT_TRUE(render_.app.renderToken.Wait(0));
}

TEST_F(TextureTest, MissingPictureIsKeptQuietlyOnlyWithSkipNoTexture)
{
    TextureManager manager(renderer_);
    EXPECT_THAT(KivErrorText([&] { manager.Get("nothing.tga", false); }), ::testing::HasSubstr("Can't read TGA file"));
    // The failed load threw before anything was kept under the name, so a later Get tries again.
    EXPECT_EQ(manager.Find("nothing.tga"), nullptr);

    render_.app.prefs.graphics.skipNoTexture = true;
    Texture* texture = manager.Get("nothing.tga", false);
    ASSERT_NE(texture, nullptr);
    // -1 marks a picture that could not be loaded, as against 0 for one not uploaded yet. No
    // upload is queued for it, and Bind passes the -1 on.
    EXPECT_EQ(texture->Handle(), -1);
    EXPECT_EQ(texture->GetWidth(), 0);
    EXPECT_EQ(texture->Name(), "");
    EXPECT_EQ(render_.app.realTime.Size(), 0u);
    texture->Bind(renderer_);
    // A failed load has no handle to delete.
    texture->Release(renderer_);
    EXPECT_EQ(texture->Handle(), 0);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"BindTexture(-1)"}));
}

TEST_F(TextureTest, ReferenceCountsDecideWhatPurgeDeletesInNameOrder)
{
    Picture("B.TGA", 1, 1);
    Picture("A.TGA", 1, 1);
    Picture("C.TGA", 1, 1);
    TextureManager manager(renderer_);
    // Distinct stamps upload them in this order: b 1, a 2, c 3.
    render_.app.systemTime = 1;
    Texture* b = manager.Get("b", false);
    // A second Get of the same name loads nothing new; it returns the same object and raises the
    // count to 2.
    EXPECT_EQ(manager.Get("b", false), b);
    EXPECT_EQ(b->ReferenceCount(), 2);
    render_.app.systemTime = 2;
    manager.Get("a", false);
    render_.app.systemTime = 3;
    manager.Get("c", false);
    render_.RunDue(4);
    render_.TakeCalls();

    manager.Release("b");
    // Releasing a name the manager does not hold is ignored.
    manager.Release("missing");
    // b was taken twice and released once, so its count of 1 keeps it, along with a and c.
    manager.Purge();
    EXPECT_EQ(manager.Find("b"), b);
    EXPECT_EQ(b->ReferenceCount(), 1);

    // Counts at or below 0 go; their handles are deleted in name order.
    manager.Release("b");
    manager.Release("c");
    // Released once more than it was taken: a goes to -1 and must be purged like a count of 0.
    manager.Release("a");
    manager.Release("a");
    manager.Purge();
    EXPECT_EQ(manager.Count(), 0u);
    // The order is a, b, c by name, which is 2, 1, 3 by handle. Uploading in another order than
    // the names is what makes the two tell apart.
    EXPECT_EQ(render_.TakeCalls(), (Calls{"DeleteTexture(2)", "DeleteTexture(1)", "DeleteTexture(3)"}));
}

TEST_F(TextureTest, DestroyingTheManagerReleasesEveryTextureWhateverItsCount)
{
    Picture("A.TGA", 1, 1);
    {
        TextureManager manager(renderer_);
        manager.Get("a", false);
        manager.Get("a", false);
        render_.RunDue(1);
        render_.TakeCalls();
    }
    // The count was still 2. It guards against Purge only, not against the end of the manager.
    EXPECT_EQ(render_.TakeCalls(), (Calls{"DeleteTexture(1)"}));
}

// The mend: a queued upload must not reach a texture deleted before it ran.
TEST_F(TextureTest, UploadQueuedForADeletedTextureDoesNothing)
{
    Picture("A.TGA", 2, 2);
    Picture("ANIM_FIRE.TGA", 2, 2);
    Ini("anim_fire.ini", "[Frames]\nNumFrames=1\n");

    {
        TextureManager manager(renderer_);
        manager.Get("a", false);
        manager.Get("anim_fire", false);
        ASSERT_EQ(render_.app.realTime.Size(), 2u);
        manager.Release("a");
        manager.Release("anim_fire");
        // Both textures go while their uploads are still queued. The animated one has no frame
        // uploaded and makes no delete call, unlike the static one.
        manager.Purge();
        EXPECT_EQ(manager.Count(), 0u);
    }
    // Purged before upload: the static one deletes its handle 0, as it always does.
    EXPECT_EQ(render_.TakeCalls(), (Calls{"DeleteTexture(0)"}));
    // The two events are still taken from the queue and run, but neither may touch its deleted
    // texture or create a handle.
    EXPECT_EQ(render_.RunDue(1), 2);
    EXPECT_TRUE(render_.TakeCalls().empty());

    // Gone while the token is busy: no retry either.
    auto manager = std::make_unique<TextureManager>(renderer_);
    manager->Get("a", false);
    manager.reset();
    // Holds the token as a frame would. An upload for a living texture would queue itself again
    // here; this one must leave the queue empty.
    ASSERT_TRUE(render_.app.renderToken.Wait(0));
    EXPECT_EQ(render_.RunDue(1), 1);
    EXPECT_EQ(render_.app.realTime.Size(), 0u);
    render_.app.renderToken.Set();
}

TEST_F(TextureTest, UploadWhileAFrameHoldsTheTokenRetriesOnce100msLater)
{
    Picture("A.TGA", 2, 2);
    TextureManager manager(renderer_);
    Texture* texture = manager.Get("a", false);
    render_.app.systemTime = 1000;
    // Wait(0) takes the token without waiting and tells whether it got it; Set gives it back.
    ASSERT_TRUE(render_.app.renderToken.Wait(0));

    // The event runs but finds the token taken, so it queues a retry stamped 1000 + 100 = 1100.
    // Being due only after its stamp, that one waits at 1100 and runs at 1101.
    EXPECT_EQ(render_.RunDue(1001), 1);
    EXPECT_EQ(texture->Handle(), 0);
    EXPECT_TRUE(render_.TakeCalls().empty());
    ASSERT_EQ(render_.app.realTime.Size(), 1u);
    // Not due before system time + 100.
    EXPECT_EQ(render_.RunDue(1100), 0);

    render_.app.renderToken.Set();
    EXPECT_EQ(render_.RunDue(1101), 1);
    EXPECT_EQ(texture->Handle(), 1);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"CreateTexture(2x2x24,0)"}));
    EXPECT_EQ(render_.app.realTime.Size(), 0u);
}

// Near the end of the timer's range the retry waits at the limit; a sum wrapped into the past
// would be due at once, on every pass.
TEST_F(TextureTest, ARetryNearTheTimersLimitWaitsAtTheLimit)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    Picture("A.TGA", 2, 2);
    TextureManager manager(renderer_);
    // 50 before the limit, so adding the 100 of a retry would overflow by 50; the stamp has to
    // stop at Max.
    render_.app.systemTime = Max - 50;
    manager.Get("a", false);
    ASSERT_TRUE(render_.app.renderToken.Wait(0));

    // Stamped Max - 50, the upload is due one later. It finds the token taken and queues its
    // retry.
    auto upload = render_.app.realTime.PopDue(Max - 49);
    ASSERT_NE(upload, nullptr);
    upload->Execute();
    ASSERT_EQ(render_.app.realTime.Size(), 1u);
    // A stamp of Max is not due even at Max, since the time would have to be later than it.
    EXPECT_EQ(render_.app.realTime.PopDue(Max), nullptr);
    render_.app.renderToken.Set();
}

TEST_F(TextureTest, AnimNameWithoutUsableAnimationIsAStaticTexture)
{
    Picture("ANIM_LAVA.TGA", 2, 2);
    Picture("ANIM_HUGE.TGA", 2, 2);
    // The number fits in 32 bits and can be read; it is refused as a count of frames, and the
    // plain picture of that name is used instead.
    Ini("anim_huge.ini", "[Frames]\nNumFrames=2000000000\n");
    render_.app.prefs.graphics.skipNoTexture = true;
    TextureManager manager(renderer_);

    // No ini file; an impossible frame count.
    for (const char* name : {"anim_lava", "anim_huge"}) {
        SCOPED_TRACE(name);
        Texture* texture = manager.Get(name, true);
        ASSERT_NE(dynamic_cast<StaticTexture*>(texture), nullptr);
        EXPECT_EQ(texture->GetWidth(), 2);
    }
    // A name that merely contains "anim_" never tries the animation.
    Ini("xanim_.ini", "[Frames]\nNumFrames=1\n");
    // There is no picture for this name either, but skipNoTexture keeps a static texture for it.
    // With the ini file present, only the place of "anim_" in the name can have ruled out the
    // animation.
    EXPECT_NE(dynamic_cast<StaticTexture*>(manager.Get("xanim_", true)), nullptr);
}

TEST_F(TextureTest, AnimatedTextureReadsItsIniAndFrames)
{
    Picture("ANIM_WATER.TGA", 4, 4);
    // The first frame has no number and the later ones count from 2, so this is the third; the
    // second is left out on purpose.
    Picture("ANIM_WATER3.TGA", 2, 2);
    Ini("ANIM_WATER.INI",
        "[Frames]\nNumFrames=3\nFrameRate=250\nTimeBetween=40\n"
        "[Game]\nDamage=2.5\nDamageFlags=2\nDamageValue=7\n[Graphics]\nLights=false\n");
    // Without this the missing second frame could not be passed over.
    render_.app.prefs.graphics.skipNoTexture = true;
    const std::int32_t memoryBefore = TextureMemory();
    TextureManager manager(renderer_);

    auto* texture = dynamic_cast<AnimatedTexture*>(manager.Get("anim_water.tga", false));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->FrameCount(), 3);
    EXPECT_EQ(texture->FrameRate(), 250);
    EXPECT_EQ(texture->TimeBetween(), 40);
    EXPECT_FLOAT_EQ(texture->Damage(), 2.5f);
    EXPECT_EQ(texture->GetDamageFlags(), 2);
    EXPECT_EQ(texture->GetDamageValue(), 7);
    EXPECT_FALSE(texture->UsesLights());
    EXPECT_EQ(texture->GetWidth(), 4);
    // The missing second frame counts nothing and stays empty; one upload for all frames.
    EXPECT_EQ(TextureMemory() - memoryBefore, (16 + 4) * 2);
    // Frames are counted from 0 here, so 1 is the missing second one.
    EXPECT_FALSE(texture->HasPendingImage(1));
    ASSERT_EQ(render_.app.realTime.Size(), 1u);
    render_.RunDue(1);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"CreateTexture(4x4x24,1)", "CreateTexture(2x2x24,1)"}));
    EXPECT_FALSE(texture->HasPendingImage(0));

    // Handles 1 and 2 belong to the first and third frames. The empty one between them has none
    // and adds no delete call.
    texture->Release(renderer_);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"DeleteTexture(1)", "DeleteTexture(2)"}));
}

TEST_F(TextureTest, AnimationShowsEachFrameForItsRateAndTheLastOneForTheGapToo)
{
    for (const char* file : {"ANIM_A.TGA", "ANIM_A2.TGA", "ANIM_A3.TGA"})
        Picture(file, 1, 1);
    Ini("anim_a.ini", "[Frames]\nNumFrames=3\nFrameRate=500\nTimeBetween=1000\n");
    // Set before the texture is loaded, so the first frame's wait is counted from 10000 and not
    // from 0.
    renderer_.frameTime = 10000;
    TextureManager manager(renderer_);
    Texture* texture = manager.Get("anim_a", false);
    render_.RunDue(1);
    render_.TakeCalls();

    // Each switch happens at the first bind after the wait; the clock standing still holds it.
    const struct {
        std::int32_t time;
        std::int32_t handle;
    } binds[] = {{10000, 1}, {10500, 1}, {10501, 2}, {10501, 2}, {11001, 2},
                 {11002, 3}, {11503, 3}, {12503, 3}, {12504, 1}, {13005, 2}};
    // A wait must be exceeded, and it is counted anew from the bind that ended the last one: 10500
    // holds and 10501 switches, 11001 holds and 11002 switches. The last frame waits twice. Its
    // 500 end at the bind at 11503, and the gap of 1000 starts there, so 12503 holds and 12504
    // returns to the first. One wait of 1500 from 11002 would have switched at 12503.
    for (const auto& b : binds) {
        SCOPED_TRACE(b.time);
        renderer_.frameTime = b.time;
        texture->Bind(renderer_);
        EXPECT_EQ(renderer_.boundTexture, b.handle);
    }
}

TEST_F(TextureTest, AnimationDamageFollowsItsFlags)
{
    Picture("ANIM_D.TGA", 1, 1);
    const struct {
        std::int32_t flags;
        std::int32_t value;
        float ifTrue;
        float ifFalse;
    } cases[] = {{1, 0, 3.0f, 0.0f}, {2, 0, 0.0f, 0.0f}, {2, 1, 3.0f, 3.0f},
                 {4, 0, 0.0f, 3.0f}, {0, 0, 3.0f, 3.0f}, {8, 0, 3.0f, 3.0f}};
    // Flag 1 gives damage only when the second argument is true, 4 only when it is false. Flag 2
    // ignores that argument and goes by DamageValue: nothing at 0, the full 3 at 1. With 0 or 8
    // the damage is given either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << "/" << c.value);
        Ini("anim_d.ini",
            "[Game]\nDamage=3\nDamageFlags=" + std::to_string(c.flags) + "\nDamageValue=" + std::to_string(c.value) +
                "\n");
        // A new manager for each case, because one that already held the texture would return it
        // with the values of the former ini file.
        TextureManager manager(renderer_);
        Texture* texture = manager.Get("anim_d", false);
        EXPECT_FLOAT_EQ(texture->GetDamage(0, true), c.ifTrue);
        EXPECT_FLOAT_EQ(texture->GetDamage(0, false), c.ifFalse);
    }
    // Other kinds carry none.
    Picture("PLAIN.TGA", 1, 1);
    TextureManager manager(renderer_);
    EXPECT_EQ(manager.Get("plain", false)->GetDamage(0, true), 0.0f);
}

TEST_F(TextureTest, AnimationWithoutItsFirstFrameBindsNothing)
{
    Ini("anim_gone.ini", "[Frames]\nNumFrames=0\n");
    render_.app.prefs.graphics.skipNoTexture = true;
    TextureManager manager(renderer_);
    auto* texture = dynamic_cast<AnimatedTexture*>(manager.Get("anim_gone", false));
    ASSERT_NE(texture, nullptr);
    // No frames at all is accepted, unlike an impossible count: the texture stays an animated one,
    // without an upload.
    EXPECT_EQ(texture->FrameCount(), 0);
    EXPECT_EQ(render_.app.realTime.Size(), 0u);
    // Far past any wait, so the bind also has to cope with moving on when there is no frame to
    // move to; it passes handle 0.
    renderer_.frameTime = 100000;
    texture->Bind(renderer_);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"BindTexture(0)"}));
}

TEST_F(TextureTest, PictureReaderFollowsForceJpgAndTheExtension)
{
    // The TGA of each base name is 1 wide, the JPEG 3 wide.
    Picture("BOTH.TGA", 1, 1);
    cwd_.Dir().Write("tga/BOTH.JPG", JpegPicture(3, 2));
    Picture("ONLYTGA.TGA", 1, 1);
    cwd_.Dir().Write("tga/LOWER.JPG", JpegPicture(3, 2));
    Picture("LOWER.TGA", 1, 1);
    const struct {
        const char* name;
        bool forceJpg;
        int width;
    } cases[] = {
        {"both.tga", true, 3},
        {"both.tga", false, 1},
        {"onlytga.tga", true, 1},
        // Only an upper-case extension selects the JPEG reader.
        {"lower.JPG", false, 3},
        {"lower.jpg", false, 1},
    };
    // The width tells which file was read. Forcing JPEG takes BOTH.JPG even for a .tga name, but
    // falls back to the TGA when there is no JPEG. Without it, lower.jpg reads LOWER.TGA: the base
    // name counts and the extension is replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.forceJpg);
        auto image = LoadTextureImage(c.name, false, nullptr, c.forceJpg);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), c.width);
    }
    // The second argument decides what a missing picture does: true returns null, false throws,
    // even when JPEG is forced.
    EXPECT_EQ(LoadTextureImage("none.tga", true, nullptr, true), nullptr);
    EXPECT_THROW(LoadTextureImage("none.tga", false, nullptr, true), KivError);
}

TEST_F(TextureTest, LevelForceJpgReachesTheManagersLoads)
{
    Picture("ROCK.TGA", 1, 1);
    cwd_.Dir().Write("tga/ROCK.JPG", JpegPicture(3, 2));
    render_.app.forceJpg = true;
    TextureManager manager(renderer_);
    // The name says .tga and a TGA exists, so a width of 3 can come only from the JPEG, chosen by
    // the flag set on the app.
    EXPECT_EQ(manager.Get("rock.tga", false)->GetWidth(), 3);
}

} // namespace
