// A texture of the manager uploaded for real by its event, on the OpenGL renderer (llvmpipe,
// headless), and drawn.
#include "tests/support/GlTestWindow.h"
#include "tests/support/ImageTestSupport.h"

#include "core/TgaFile.h"
#include "render/TextureManager.h"

#include <sstream>
#include <string>

namespace {

class TextureGlTest : public GlRendererTest {
protected:
    // Belongs to the fixture, so the folder with the picture outlives the manager made inside the
    // test.
    WorkingDirectory cwd_;
};

TEST_F(TextureGlTest, UploadEventMakesTheTextureThatIsDrawn)
{
    Image picture(2, 2, 24);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x)
            picture.Pixels().SetPixel(x, y, 0x0000FFu); // red
    }
    std::ostringstream tga;
    WriteTga(tga, picture);
    // Written in upper case and asked for below in lower case: the name is changed before the file
    // is opened.
    cwd_.Dir().Write("tga/RED.TGA", tga.str());

    TextureManager manager(*renderer);
    Texture* texture = manager.Get("red.tga", false);
    ASSERT_EQ(app.realTime.Size(), 1u);
    // Carries out the upload by hand on this thread, which owns the OpenGL context. The size check
    // above makes sure there is an event to run.
    app.realTime.PopDue(1)->Execute();
    ASSERT_GT(texture->Handle(), 0);

    const Quad quad(20.0f);
    Begin3D();
    renderer->SetColor({1, 1, 1});
    texture->Bind(*renderer);
    renderer->DrawTexturedTriangles(quad.triangles, quad.texCoords);
    EXPECT_TRUE(Near(At(32, 24), {255, 0, 0}));

    // One Get, one Release: the count is 0 and Purge may delete the texture while the renderer
    // still exists.
    manager.Release("red.tga");
    manager.Purge();
    EXPECT_EQ(manager.Count(), 0u);
}

} // namespace
