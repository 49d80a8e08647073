/*
 * Runs the run-time and the stored lightmap against a recording renderer and compares the calls it
 * took down as text. Asking for an upload only puts an event on the app's real-time queue; RunDue
 * carries it out, and the handle to bind or delete appears then. TakeCalls hands over the calls
 * made so far, so a test asks, runs the queue, binds or releases, and then looks. A camera and the
 * size check of stored lightmap blocks are covered too.
 */
#include "RenderTestSupport.h"
#include "TextureTestSupport.h"

#include "core/Image.h"
#include "core/KivError.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"
#include "render/Texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class LightmapTextureTest : public testing::Test {
protected:
    RenderContext render_;
    RecordingRenderer& renderer_ = render_.renderer;
};

TEST_F(LightmapTextureTest, RunTimeLightmapKeepsItsPictureAcrossUploads)
{
    LightmapTexture texture(4, 2);
    EXPECT_EQ(texture.GetImage().Bits(), 8);
    EXPECT_EQ(texture.GetWidth(), 4);
    EXPECT_EQ(texture.Handle(), 0);
    EXPECT_EQ(render_.app.realTime.Size(), 0u);

    texture.GetImage().Pixels().SetPixel(3, 1, 200);
    const std::int32_t memoryBefore = TextureMemory();
    EXPECT_TRUE(texture.RequestUpload(renderer_));
    // Memory is counted when the upload is asked for, at two bytes a texel: 4 * 2 * 2 = 16,
    // although the picture has 8 bits a pixel.
    EXPECT_EQ(TextureMemory() - memoryBefore, 4 * 2 * 2);
    render_.RunDue(1);
    EXPECT_EQ(texture.Handle(), 1);
    EXPECT_EQ(texture.GetImage().Pixels().GetPixel(3, 1), 200u);

    // Changed and uploaded again: unbound meanwhile, and the first handle is deleted on the render
    // thread rather than lost.
    texture.GetImage().Pixels().Clear();
    // The request sets the old handle aside at once, so the bind before RunDue passes 0; the event
    // then deletes handle 1 and creates handle 2.
    texture.RequestUpload(renderer_);
    texture.Bind(renderer_);
    render_.RunDue(1);
    texture.Bind(renderer_);
    texture.Release(renderer_);
    EXPECT_EQ(texture.Handle(), 0);
    // A second release finds handle 0 and adds no call, so the list ends with a single
    // DeleteTexture(2).
    texture.Release(renderer_);
    EXPECT_EQ(render_.TakeCalls(),
              (Calls{"CreateAlphaTexture(4x2x8)", "BindTexture(0)", "DeleteTexture(1)", "CreateAlphaTexture(4x2x8)",
                     "BindTexture(2)", "DeleteTexture(2)"}));
}

TEST_F(LightmapTextureTest, SetImageCopiesAndQueues)
{
    Image picture(2, 3, 8);
    picture.Pixels().SetPixel(1, 2, 9);
    LightmapTexture texture(1, 1);
    EXPECT_TRUE(texture.SetImage(renderer_, picture));
    // The source changes after the hand-over; the 9 read back shows that the texture holds its own
    // copy.
    picture.Pixels().SetPixel(1, 2, 0);
    EXPECT_EQ(texture.GetImage().Pixels().GetPixel(1, 2), 9u);
    EXPECT_EQ(texture.GetHeight(), 3);
    render_.RunDue(1);
    EXPECT_EQ(render_.TakeCalls(), (Calls{"CreateAlphaTexture(2x3x8)"}));

    const LightmapTexture copy(picture);
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(render_.app.realTime.Size(), 0u);
}

TEST_F(LightmapTextureTest, ImpossibleSizesAreRefused)
{
    for (const auto& [w, h] : {std::pair{-1, 4}, std::pair{4, -1}, std::pair{MaxImageSide + 1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_THROW(LightmapTexture(w, h), KivError);
    }
}

TEST_F(LightmapTextureTest, StoredLightmapUploadsAsRgbAndBindsBothStages)
{
    Lightmap lightmap(std::make_unique<Image>(3, 2, 24));
    const std::int32_t memoryBefore = TextureMemory();
    EXPECT_TRUE(lightmap.RequestUpload(renderer_));
    EXPECT_EQ(TextureMemory() - memoryBefore, 3 * 2 * 2);
    EXPECT_EQ(lightmap.Handle(), 0);
    render_.RunDue(1);
    lightmap.Bind(renderer_);
    lightmap.BindSecond(renderer_);
    lightmap.Release(renderer_);
    EXPECT_EQ(lightmap.Handle(), 0);
    EXPECT_EQ(render_.TakeCalls(),
              (Calls{"CreateRgbTexture(3x2x24)", "BindTexture(1)", "BindSecondTexture(1)", "DeleteTexture(1)"}));
    // The picture stays for the next upload.
    EXPECT_EQ(lightmap.GetImage().Width(), 3);
}

TEST_F(LightmapTextureTest, LightmapsGoneBeforeTheirUploadAreLeftAlone)
{
    auto stored = std::make_unique<Lightmap>(std::make_unique<Image>(2, 2, 24));
    auto runTime = std::make_unique<LightmapTexture>(2, 2);
    stored->RequestUpload(renderer_);
    runTime->RequestUpload(renderer_);
    // Both events stay queued after their lightmaps are gone. RunDue still counts them as run, but
    // they must find out that the target is dead and make no call.
    stored.reset();
    runTime.reset();
    EXPECT_EQ(render_.RunDue(1), 2);
    EXPECT_TRUE(render_.TakeCalls().empty());
}

TEST_F(LightmapTextureTest, CameraApplyPlacesTheRenderersCamera)
{
    Matrix34 m;
    m.SetOrigin(1.0f, 2.0f, 3.0f);
    KivCamera(KivCamera::SimpleCam, m).Apply(renderer_);
    // The origin lands in the fourth column of each row of the 3x4 matrix, hence 1, 2 and 3 at
    // every fourth place.
    EXPECT_EQ(render_.TakeCalls(), (Calls{"SetCameraMatrix([1,0,0,1,0,1,0,2,0,0,1,3])"}));
}

using LightmapBlockTest = RenderBlockTest;

TEST_F(LightmapBlockTest, StoredSizeNoPictureMayHaveIsAnError)
{
    const std::string picture = WrittenBytes(Image(1, 1, 24));
    for (const auto& [w, h] : {std::pair{-1, 2}, std::pair{2, -5}, std::pair{MaxImageSide + 1, 2}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // The picture after the header is a valid 1x1 one, so only the two stored sides can cause
        // the error.
        const std::string error = ErrorOf(Bytes().I(36).I(1).I(w).I(h).I(0).str() + picture);
        EXPECT_EQ(error.rfind("room.kiv: lightmap of impossible size", 0), 0u) << error;
    }
}

} // namespace
