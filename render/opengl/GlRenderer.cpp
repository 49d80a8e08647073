/*
 * Carries out the renderer's drawing calls with fixed-function OpenGL on a single thread. Plain
 * triangle calls gather in arrays_, while calls that change library state first draw what has
 * gathered, through CheckThread or FlushBatch. view_ holds the matrices; they are loaded into the
 * library only when it does the transforming, and otherwise vertices arrive in clip space and the
 * library's matrices are set to identity. Present closes the frame for the overlay layers, raster
 * order and bitmap cache, then swaps.
 */
#include "render/opengl/GlRenderer.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/Preferences.h"
#include "platform/GlContext.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <malloc.h>

namespace {

const BBox2 WholeWindow({0.0f, 0.0f}, {1.0f, 1.0f});

// Our matrices are stored row by row; the library wants columns.
void LoadMatrix(const Matrix44& m)
{
    // The transposed temporary lives until the end of this statement, long enough for the library
    // to copy it.
    glLoadMatrixf(m.Transpose().m);
}

} // namespace

PixelFormatRequest GlRenderer::PixelFormatFor(const GraphicsPreferences& graphics)
{
    PixelFormatRequest format;
    // Each preference is a plain switch between two depths, so no other sizes are asked for.
    format.colorBits = graphics.bpp24 ? 24 : 16;
    format.depthBits = graphics.bz32 ? 32 : 16;
    return format;
}

GlRenderer::GlRenderer(SdlWindow& window, AppContext& app) : RendererCore(app, "OpenGL used off the render thread.")
{
    // Mesa's software rasteriser takes and frees large buffers for every draw at the top of the
    // heap, which glibc by default hands back to the system at once: each draw then faults its
    // pages in anew, costing more than the drawing (several times over for vertex arrays). Free
    // memory at the top is kept up to this much instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Has to precede every library call below, which needs a current context.
    context_ = std::make_unique<GlContext>(window, app.Prefs().graphics.frameLimit);

    // A palette-based display is not among the formats a GL window gets here; the colour bits
    // are all that is kept of the format.
    GLint red = 0;
    GLint green = 0;
    GLint blue = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    // 8 + 8 + 8 gives 24, and 5 + 6 + 5 gives 16. The test after it looks at each channel, because
    // a sum of 24 alone would not prove eight bits apiece.
    colorDepth_ = red + green + blue;
    eightBitColour_ = red == 8 && green == 8 && blue == 8;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = maxSize;
    bitmaps_.Limit(maxTextureSize_);

    SetAmbient({0.0f, 0.0f, 0.0f});
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Lets a second pass over the same triangle through at equal depth; the default GL_LESS would
    // reject it.
    glDepthFunc(GL_LEQUAL);

    const GraphicsPreferences& graphics = app.Prefs().graphics;
    if (graphics.fog) {
        glEnable(GL_FOG);
        fogOn_ = true;
    }
    // Colour and range are set even with fog off, so SetFog can switch it on later without further
    // setup.
    const GLfloat fogColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_START, static_cast<GLfloat>(graphics.fogClose));
    glFogf(GL_FOG_END, static_cast<GLfloat>(graphics.fogFar));
    glFogi(GL_FOG_MODE, GL_LINEAR);

    glDisable(GL_DITHER);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    ShowRepeatsHidden();
}

GlRenderer::~GlRenderer()
{
    // The library may be called only on the render thread. The layers go here, in the body, while
    // context_ still exists.
    if (OnRenderThread()) {
        layers_.Drop(*context_);
    }
}

// For calls that change library state directly: what has gathered is drawn under the old state,
// then arrays_ forgets what it knew of that state. FlushBatch is the lighter form, for changes
// that leave this knowledge valid.
void GlRenderer::CheckThread()
{
    FlushBatch();
    arrays_.Forget();
}

void GlRenderer::FlushBatch()
{
    // The thread is checked first, so that a call from another thread does not get as far as
    // drawing.
    RefuseOtherThreads();
    DrawPending();
    arrays_.Flush();
}

void GlRenderer::ShowRepeatsHidden()
{
    // Drawing an opaque triangle twice leaves the same pixels, while blending it twice does not. A
    // list being compiled may be called later under another blend mode. This has to run after
    // every change of blendMode_ or openList_.
    arrays_.SetRepeatsHidden(blendMode_ == BlendOpaque && openList_ == 0);
}

// Unlike FlushBatch it leaves arrays_ unflushed, so triangles from successive calls can be drawn
// together. drawCount goes up once a call, not once a triangle.
void GlRenderer::EnterBatch()
{
    RefuseOtherThreads();
    DrawPending();
    ++drawCount;
}

void GlRenderer::ApplyViewport(const PixelRect& rect)
{
    viewport_ = rect;
    in2D_ = false;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    // The scissor box follows the viewport, but its test is switched on only inside Clear, which
    // is thereby confined to the viewport.
    glScissor(rect.x, rect.y, rect.width, rect.height);
}

void GlRenderer::SetViewport(const BBox2& box)
{
    CheckThread();
    ApplyViewport(view_.SetViewport(box, App().Prefs().graphics.aspect));
    // Left on the projection, as the callers that follow (Begin2D, Resize) expect.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
}

void GlRenderer::Resize(std::int32_t width, std::int32_t height)
{
    CheckThread();
    // On failure width and height are replaced by the window's size, and the steps below work with
    // those.
    if (!context_->SetFrameSize(width, height)) {
        // No off-screen frame to scale: the game draws at the window's size.
        context_->WindowSize(width, height);
    }
    view_.Resize(width, height, App().Prefs().graphics.aspect);
    // Pictures of the 2-D drawing are of the frame's size.
    layers_.Drop(*context_);
    SetViewport(WholeWindow);
    // SetViewport leaves the projection selected, so the modelview has to be selected before it
    // can be reset.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The colour goes to arrays_ rather than straight to the library, so gathered triangles need not
// be drawn first.
void GlRenderer::SetColor(const Vertex3& rgb)
{
    RefuseOtherThreads();
    DrawPending();
    arrays_.SetColour(rgb);
}

void GlRenderer::DrawTriangleWithNormal(const TriangleRef& triangle, const Vertex3& normal, std::int32_t)
{
    CheckThread();
    ++drawCount;
    // The normal is library state and not part of the gathered triangles, so this one is drawn at
    // once, before another call can change the normal.
    glNormal3f(normal.x, normal.y, normal.z);
    arrays_.AddTriangles(std::span(&triangle, 1), {}, {}, 1);
    arrays_.Flush();
    arrays_.Forget();
}

void GlRenderer::DrawTriangleDepthOnly(const TriangleRef& triangle)
{
    CheckThread();
    // CheckThread has already drawn earlier triangles with colour on. This one must be flushed
    // before the mask is restored, or it would show.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    arrays_.AddTriangles(std::span(&triangle, 1), {}, {}, 1);
    arrays_.Flush();
    arrays_.Forget();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GlRenderer::DrawTriangles(std::span<const TriangleRef> triangles)
{
    EnterBatch();
    // Empty spans stand for colours and texture coordinates that are not given.
    arrays_.AddTriangles(triangles, {}, {}, triangles.size());
}

void GlRenderer::DrawColoredTriangles(std::span<const TriangleRef> triangles, std::span<const ColorRef> colors)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, colors, {}, Common(triangles, colors));
}

void GlRenderer::DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> triangles,
                                                 std::span<const TexCoordRef> texCoords, const Vertex3& normal)
{
    CheckThread();
    ++drawCount;
    const std::size_t n = Common(triangles, texCoords);
    // Leaves the normal untouched, though the call has been counted already.
    if (n == 0)
        return;
    // One normal for every corner: the library keeps it while no normal array is read.
    glNormal3f(normal.x, normal.y, normal.z);
    arrays_.AddTriangles(triangles, {}, texCoords, n);
    arrays_.Flush();
    arrays_.Forget();
}

void GlRenderer::DrawColoredTexturedTriangles(std::span<const TriangleRef> triangles,
                                              std::span<const TexCoordRef> texCoords, std::span<const ColorRef> colors)
{
    EnterBatch();
    // The count is capped by the colours as well, so no corner is read past the shortest span.
    arrays_.AddTriangles(triangles, colors, texCoords, std::min(Common(triangles, texCoords), colors.size()));
}

void GlRenderer::DrawTexturedTriangles(std::span<const TriangleRef> triangles, std::span<const TexCoordRef> texCoords)
{
    EnterBatch();
    arrays_.AddTriangles(triangles, {}, texCoords, Common(triangles, texCoords));
}

void GlRenderer::DrawColoredTriangle4(const Triangle4Ref& triangle, const ColorRef& colors, std::int32_t)
{
    CheckThread();
    ++drawCount;
    // The corners come as pointers to scattered vertices, while DrawFan reads them in a row, so
    // they are copied. A triangle is a fan of three.
    const std::array<Vertex4, 3> corners{*triangle.v[0], *triangle.v[1], *triangle.v[2]};
    const std::array<Vertex3, 3> cornerColours{*colors.c[0], *colors.c[1], *colors.c[2]};
    arrays_.DrawFan(corners, {}, cornerColours, 3);
}

void GlRenderer::DrawColoredTexturedTriangle4(const Triangle4Ref& triangle, const TexCoord3Ref& texCoords,
                                              const ColorRef& colors, std::int32_t)
{
    CheckThread();
    ++drawCount;
    const std::array<Vertex4, 3> corners{*triangle.v[0], *triangle.v[1], *triangle.v[2]};
    const std::array<Vertex3, 3> uvw{*texCoords.uvw[0], *texCoords.uvw[1], *texCoords.uvw[2]};
    const std::array<Vertex3, 3> cornerColours{*colors.c[0], *colors.c[1], *colors.c[2]};
    arrays_.DrawFan(corners, uvw, cornerColours, 3);
}

void GlRenderer::DrawPolygon4DepthOnly(std::span<const Vertex4> polygon)
{
    CheckThread();
    // Fewer than three corners enclose no area; leaving here also avoids touching the colour mask.
    if (polygon.size() < 3) {
        return;
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // No flush follows as it does for gathered triangles: the mask is restored next, which relies
    // on DrawFan drawing at once.
    arrays_.DrawFan(polygon, {}, {}, polygon.size());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void GlRenderer::DrawColoredPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> colors)
{
    CheckThread();
    arrays_.DrawFan(polygon, {}, colors, Common(polygon, colors));
}

void GlRenderer::DrawColoredTexturedPolygon4(std::span<const Vertex4> polygon, std::span<const Vertex3> texCoords,
                                             std::span<const Vertex3> colors)
{
    CheckThread();
    arrays_.DrawFan(polygon, texCoords, colors, std::min(Common(polygon, texCoords), colors.size()));
}

std::unique_ptr<Image> GlRenderer::ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    CheckThread();
    PixelRect rect;
    // Width and height both 0 ask for the whole picture. Once a scaled frame is resolved, that is
    // the window's size and not the frame's.
    if (width == 0 && height == 0 && context_->Scaled() && context_->Resolved()) {
        // A frame being shown scaled is read as the window shows it.
        context_->WindowSize(rect.width, rect.height);
    } else {
        rect = ReadRect(x, y, width, height);
    }
    if (!Readable(rect)) {
        return nullptr;
    }
    auto image = std::make_unique<Image>(rect.width, rect.height, 32);
    // An off-screen frame has no back buffer to name; it is read from its own.
    if (!context_->Scaled() || context_->Resolved()) {
        glReadBuffer(GL_BACK);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, image->Data());
    // The library delivers the bottom row first.
    image->FlipVertical();
    return image;
}

// Leaves 2-D drawing: both branches end with the modelview selected, and the depth test and
// culling that Begin2D turned off come back. It does not flush, so the caller must have done so,
// as SetCameraMatrix does.
void GlRenderer::UpdateProjection()
{
    view_.UpdateProjection();
    in2D_ = false;
    if (!UsesSoftwareTransform()) {
        LoadLibraryProjection();
    } else {
        // Vertices arrive in clip space: whatever Begin2D left in the library must not touch them.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void GlRenderer::LoadLibraryProjection()
{
    glMatrixMode(GL_PROJECTION);
    LoadMatrix(view_.Projection());
    glMatrixMode(GL_MODELVIEW);
}

void GlRenderer::SetCameraMatrix(const Matrix34& camera)
{
    CheckThread();
    UpdateProjection();
    view_.SetCamera(camera);
    if (!UsesSoftwareTransform()) {
        // Lands in the modelview, which UpdateProjection left selected.
        LoadMatrix(view_.Current());
    }
}

void GlRenderer::Begin2D()
{
    CheckThread();
    SetViewport(WholeWindow);
    const BBox2& box = view_.PixelBox();
    // Multiplies onto the current matrix, so it depends on SetViewport having left the projection
    // selected and at identity. One unit is then one pixel.
    gluOrtho2D(box.min.x, box.max.x, box.min.y, box.max.y);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Set last, because SetViewport clears it on the way.
    in2D_ = true;
}

void GlRenderer::SetViewWindow(const BBox2& box)
{
    CheckThread();
    ApplyViewport(view_.SetViewWindow(box));
    if (!UsesSoftwareTransform()) {
        // The view window changes the projection too, so the library's copy is loaded again.
        LoadLibraryProjection();
    }
}

void GlRenderer::ApplyClipPlane(std::int32_t index, bool on)
{
    const GLenum name = GL_CLIP_PLANE0 + static_cast<GLenum>(index);
    if (!on) {
        glDisable(name);
        return;
    }
    const Plane& plane = ClipPlane(index);
    const GLdouble equation[4] = {plane.a, plane.b, plane.c, plane.d};
    glEnable(name);
    // The library transforms the equation by the modelview in force now, so later matrix changes
    // do not move the plane.
    glClipPlane(name, equation);
}

// Returns the former mode, so that a caller can put it back.
std::int32_t GlRenderer::SetBlendMode(std::int32_t mode)
{
    const std::int32_t former = blendMode_;
    if (mode == former) {
        // Asking for the current mode still draws what has gathered, but changes no state, so
        // nothing is forgotten.
        FlushBatch();
        return former;
    }
    CheckThread();
    // Matters for a mode without a case below: coming from mode 0 it gets blending on, with
    // whatever factors were set last.
    if (former == 0) {
        glEnable(GL_BLEND);
    }
    switch (mode) {
    case BlendOpaque:
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_BLEND);
        break;
    case BlendAlpha:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        break;
    case BlendLightmap:
    case BlendMultiply:
        // The frame's colour is multiplied by the source: 0.8 under a texel of 0.5 becomes 0.4.
        // The source adds nothing of its own, so white leaves the frame as it is.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glEnable(GL_BLEND);
        break;
    default:
        break;
    }
    blendMode_ = mode;
    ShowRepeatsHidden();
    return former;
}

std::int32_t GlRenderer::AddLight(std::int32_t kind)
{
    CheckThread();
    // Lights are handed out in turn, and index n is the library's light n. When all are taken the
    // caller gets -1.
    if (lightCount_ >= MaxLights) {
        return -1;
    }
    const std::int32_t index = lightCount_++;
    lightKinds_[index] = kind;
    glEnable(GL_LIGHT0 + index);
    return index;
}

void GlRenderer::SetAmbient(const Vertex3& color)
{
    CheckThread();
    const GLfloat ambient[4] = {color.x, color.y, color.z, 1.0f};
    // This is the scene's own ambient light, which belongs to no single light and needs no index.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void GlRenderer::SetLightPosition(std::int32_t index, const Vertex3& position)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    // A last component of 1 makes this a point in space. The library transforms it by the
    // modelview in force now, so the camera has to be set before it.
    const GLfloat p[4] = {position.x, position.y, position.z, 1.0f};
    glLightfv(GL_LIGHT0 + index, GL_POSITION, p);
}

void GlRenderer::SetLightDirection(std::int32_t index, const Vertex3& direction)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    if (lightKinds_[index] == DirectionalLight) {
        // A last component of 0 makes the library read the position as a direction, with the light
        // infinitely far away. Other kinds keep their position and turn their spot axis instead.
        const GLfloat p[4] = {direction.x, direction.y, direction.z, 0.0f};
        glLightfv(GL_LIGHT0 + index, GL_POSITION, p);
    } else {
        const GLfloat d[3] = {direction.x, direction.y, direction.z};
        glLightfv(GL_LIGHT0 + index, GL_SPOT_DIRECTION, d);
    }
}

void GlRenderer::SetLightColor(std::int32_t index, const Vertex3& color)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    const GLfloat c[4] = {color.x, color.y, color.z, 1.0f};
    glLightfv(GL_LIGHT0 + index, GL_DIFFUSE, c);
}

void GlRenderer::SetLightRange(std::int32_t index, const Vertex2& nearRange)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    const float range = nearRange.y;
    const GLenum light = GL_LIGHT0 + index;
    if (range > 0.0f) {
        glLightf(light, GL_CONSTANT_ATTENUATION, 0.0f);
        // Brightness falls off as 0.16 * range / distance. For a range of 100 it is full at 16 and
        // 0.16 at 100; nearer than 16 the factor exceeds 1. A range of zero or less gives no
        // falloff, and the x part is not used.
        glLightf(light, GL_LINEAR_ATTENUATION, 1.0f / (range * 0.16f));
    } else {
        glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(light, GL_LINEAR_ATTENUATION, 0.0f);
    }
    glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
}

void GlRenderer::SetSpotCutoff(std::int32_t index, float, float outerAngle)
{
    CheckThread();
    if (!ValidLight(index)) {
        return;
    }
    // The library measures the cutoff from the axis to the cone's edge, so a full angle of 60
    // becomes 30. The inner angle has no use here.
    glLightf(GL_LIGHT0 + index, GL_SPOT_CUTOFF, outerAngle * 0.5f);
}

void GlRenderer::Clear(bool color, bool depth)
{
    CheckThread();
    GLbitfield mask = 0;
    if (color) {
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // Limits the clear to the box last set by ApplyViewport; without the test glClear would wipe
    // the whole frame.
    glEnable(GL_SCISSOR_TEST);
    glClear(mask);
    glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::ClearDepth()
{
    CheckThread();
    // The scissor test is off here, so depth goes for the whole frame and not only the viewport.
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Must run exactly once a frame, since the bitmap cache counts idle frames by it and the layers
// match runs by their place since the last one.
void GlRenderer::Present()
{
    CheckThread();
    layers_.EndFrame();
    rasterOrder_.Restart();
    context_->Resolve();
    bitmaps_.EndFrame();
    // Comes after Resolve and before Swap, while the finished picture can still be read back.
    FramePresenting();
    context_->Swap();
}

void GlRenderer::Flush()
{
    CheckThread();
    // Sends the commands on their way without waiting for them to finish.
    glFlush();
}

std::int32_t GlRenderer::BeginDisplayList()
{
    // Draws what has gathered before the list opens, or those triangles would be compiled into it.
    CheckThread();
    const GLuint id = glGenLists(1);
    openList_ = static_cast<std::int32_t>(id);
    // 0 means the library had no list to give: nothing is opened, drawing goes on directly, and
    // EndDisplayList and CallDisplayList both pass over 0.
    if (id != 0) {
        glNewList(id, GL_COMPILE);
    }
    ShowRepeatsHidden();
    return openList_;
}

void GlRenderer::EndDisplayList()
{
    // Triangles still gathered belong to the list, so they have to be drawn before it is closed.
    CheckThread();
    if (openList_ != 0) {
        glEndList();
        openList_ = 0;
    }
    ShowRepeatsHidden();
}

void GlRenderer::CallDisplayList(std::int32_t id)
{
    CheckThread();
    if (id != 0) {
        glCallList(static_cast<GLuint>(id));
        // A list may leave the matrices moved: raster positions kept before say nothing after it.
        ForgetRasters();
    }
}

void GlRenderer::DeleteDisplayList(std::int32_t id)
{
    CheckThread();
    glDeleteLists(static_cast<GLuint>(id), 1);
}

void GlRenderer::PushMatrix()
{
    // The matrices are compared with the last batch's, so a change of them forgets nothing.
    FlushBatch();
    in2D_ = false;
    // view_ keeps a stack of its own in step with the library's, which is used only when the
    // library transforms. Each push needs its pop under the same setting.
    view_.Push();
    if (!UsesSoftwareTransform()) {
        glPushMatrix();
    }
}

void GlRenderer::PopMatrix()
{
    // The matrices are compared with the last batch's, so a change of them forgets nothing.
    FlushBatch();
    in2D_ = false;
    view_.Pop();
    if (!UsesSoftwareTransform()) {
        glPopMatrix();
    }
}

void GlRenderer::MultMatrix(const Matrix34& transform)
{
    FlushBatch();
    in2D_ = false;
    view_.MultInverse(transform);
    if (!UsesSoftwareTransform()) {
        // The library must receive the same inverse that view_ multiplies in, or the two would
        // drift apart. It is transposed for the reason given at LoadMatrix.
        glMultMatrixf(Matrix44(transform.InverseRigid()).Transpose().m);
    }
}

void GlRenderer::SetFog(bool on)
{
    // Triangles gathered so far are drawn under the old fog setting before it changes.
    CheckThread();
    if (on) {
        glEnable(GL_FOG);
    } else {
        glDisable(GL_FOG);
    }
    fogOn_ = on;
}
