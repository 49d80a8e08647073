/*
 * Pins down how cameras and lightmaps are stored, printed and read back. Expected blocks are put
 * together by hand and compared with what the objects write, then fed to the reader to check the
 * fields that come out. Blocks cut short or followed by the wrong thing must end in an error that
 * starts with the file's name. Two small fixtures supply the sample matrix and picture that the
 * tests share.
 */
#include "RenderTestSupport.h"
#include "tests/support/KivErrorText.h"

#include "core/Image.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class CameraTest : public RenderBlockTest {
protected:
    // A turn and three different offsets, so that a swapped or dropped matrix element changes the
    // bytes.
    static Matrix34 Placement()
    {
        Matrix34 m;
        m.SetRotationZ(0.5f);
        m.SetOrigin(10.0f, -20.0f, 2.5f);
        return m;
    }
};

TEST_F(CameraTest, BlockIsSixtyBytesAndReadsBackThroughItsFactory)
{
    const KivCamera camera(KivCamera::LookatCam, Placement());
    // Three integers and twelve floats make 12 + 48 = 60 bytes. The third integer is the kind, 1
    // for LookatCam.
    const std::string expected = Bytes().I(4).I(1).I(1).M34(Placement()).str();
    EXPECT_EQ(expected.size(), 60u);
    EXPECT_EQ(WrittenBytes(camera), expected);

    auto read = ReadAs<KivCamera>(expected);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->kind, KivCamera::LookatCam);
    EXPECT_EQ(read->GetMatrix(), Placement());
    EXPECT_TRUE(read->GetBBox().empty);
    EXPECT_EQ(read->Category(), 3);
}

TEST_F(CameraTest, DumpNamesTheKindThenPrintsTheMatrix)
{
    Matrix34 m;
    m.SetOrigin(1.0f, 2.0f, 3.5f);
    const std::string matrix = "        1,        0,        0,        1\n"
                               "        0,        1,        0,        2\n"
                               "        0,        0,        1,      3.5\n";
    // Kind 5 has no name: the heading is left out, but the matrix is still printed.
    const struct {
        std::int32_t kind;
        std::string heading;
    } cases[] = {{0, "KivCamera: SimpleCam\n"}, {1, "KivCamera: LookatCam\n"}, {2, "KivCamera: OtherCam\n"}, {5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(DumpOf(KivCamera(c.kind, m)), c.heading + matrix);
    }
}

TEST_F(CameraTest, ShortBlockIsAnErrorNamingTheFile)
{
    const std::string bytes = Bytes().I(4).I(1).I(0).M34(Matrix34()).str();
    // One byte short, so the last float of the matrix is incomplete. A result of 0 from rfind
    // means that the message begins with the name.
    EXPECT_EQ(ErrorOf(bytes.substr(0, bytes.size() - 1)).rfind("room.kiv", 0), 0u);
}

class LightmapTest : public RenderBlockTest {
protected:
    // Makes a new image at each call, since a Lightmap takes over the one it is given and the
    // tests need an equal one for the expected bytes.
    static std::unique_ptr<Image> Picture()
    {
        auto image = std::make_unique<Image>(3, 2, 24);
        for (int y = 0; y < 2; ++y) {
            // Each pixel is a different multiple of one colour, from 1 at (0, 0) to 6 at (2, 1),
            // so a misplaced pixel shows.
            for (int x = 0; x < 3; ++x)
                image->Pixels().SetPixel(x, y, 0x102030u * static_cast<std::uint32_t>(x + 3 * y + 1));
        }
        return image;
    }
};

TEST_F(LightmapTest, BlockHoldsSizeIdAndTheImageBlock)
{
    const Lightmap lightmap(Picture());
    EXPECT_EQ(lightmap.Width(), 3);
    EXPECT_EQ(lightmap.Height(), 2);
    EXPECT_EQ(lightmap.Id(), 0);
    EXPECT_EQ(lightmap.Category(), 5);
    EXPECT_TRUE(lightmap.GetBBox().empty);
    EXPECT_EQ(DumpOf(lightmap), "");

    // Size and id come first, then the image's complete block, with nothing in between.
    const std::string expected = Bytes().I(36).I(1).I(3).I(2).I(0).str() + WrittenBytes(*Picture());
    EXPECT_EQ(WrittenBytes(lightmap), expected);
}

TEST_F(LightmapTest, StoredLightmapReadsBackWithItsOwnSizeAndId)
{
    // The stored size is kept as it is, even where it differs from the image's.
    const std::string bytes = Bytes().I(36).I(1).I(64).I(32).I(7).str() + WrittenBytes(*Picture());
    auto read = ReadAs<Lightmap>(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Width(), 64);
    EXPECT_EQ(read->Height(), 32);
    EXPECT_EQ(read->Id(), 7);
    EXPECT_EQ(read->GetImage().Width(), 3);
    EXPECT_EQ(read->GetImage().Pixels().GetPixel(2, 1), 0x102030u * 6);
    // Writing again must give 64 x 32, not the picture's 3 x 2, or loading and saving would alter
    // the file.
    EXPECT_EQ(WrittenBytes(*read), bytes);
}

TEST_F(LightmapTest, LightmapWithoutItsImageIsAnErrorThatLeavesTheListOpen)
{
    // The lightmap's own fields are complete, so each case fails at the image that should follow.
    const std::string header = Bytes().I(36).I(1).I(3).I(2).I(0).str();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"end block", header + Bytes().End().str()},
        {"a camera", header + WrittenBytes(KivCamera(0, Matrix34()))},
        {"nothing", header},
        {"a cut image", header + WrittenBytes(*Picture()).substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInputStream stream(c.bytes.data(), c.bytes.size(), "room.kiv");
        BlockReader reader(stream, registry);
        EXPECT_THAT(KivErrorText([&] { reader.ReadObject(); }), ::testing::StartsWith("room.kiv"));
        // Matters most for the end block case: an end block found in the image's place must not be
        // taken for the end of the list.
        EXPECT_FALSE(reader.EndFlag());
    }
}

} // namespace
