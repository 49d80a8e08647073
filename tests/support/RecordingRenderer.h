/*
 * Turns drawing calls into text that tests can compare. An override formats its arguments with the
 * private helpers, passes them to Log, which appends to calls, and then updates whatever state a
 * caller may read back. Matrix, viewport and projection work is delegated to view; blend mode,
 * fog, clip planes, lights and handles sit in plain members that are public, so a test can set or
 * inspect them directly. The const getters answer from that state and leave no line in the log.
 */
#pragma once
// A renderer that draws nothing and logs every call with its arguments, for tests of drawing code.
// Each call appends one line "Name(arg,arg)" to calls: numbers in %g, vectors and colours as
// "(x,y,z)", matrices as "[m0,...,m11]", boxes as "(x0,y0)-(x1,y1)", planes as "(a,b,c,d)". Arrays
// appear as their count, or, with logVertices set, as their entries in brackets.
// It keeps the state callers read back the way the OpenGL back end does: the own matrix stack and
// projection (GetMatrix), the boxes, the light count, the blend and fog states, the clip planes,
// texture and display-list handles counting up from 1, and the draw counter. ReadPixels gives a
// copy of frame when the test sets one, and Present hands it to the frame captures waiting.
#include "core/AppContext.h"
#include "core/Image.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "render/Renderer.h"
#include "render/ViewTransform.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

class RecordingRenderer : public Renderer {
public:
    explicit RecordingRenderer(AppContext& app) : Renderer(app) { }

    // Call names only, in order.
    std::vector<std::string> Names() const
    {
        // Cuts each line at its first parenthesis, so "SetFog(1)" becomes "SetFog". Log puts one
        // in each line, even for a call without arguments.
        std::vector<std::string> names;
        for (const std::string& call : calls) {
            names.push_back(call.substr(0, call.find('(')));
        }
        return names;
    }

    void SetViewport(const BBox2& box) override
    {
        // The log holds the box as passed in, while view also gets the aspect preference. That
        // preference is read at the time of the call, so a later change reaches view only through
        // the next SetViewport, Resize or Begin2D.
        Log("SetViewport", Box(box));
        view.SetViewport(box, App().Prefs().graphics.aspect);
    }
    void Resize(std::int32_t width, std::int32_t height) override
    {
        Log("Resize", FormatText("%d,%d", width, height));
        view.Resize(width, height, App().Prefs().graphics.aspect);
    }
    Vertex2 GetWindowSize() const override
    {
        // Answers with the size view holds, which Resize passes on; not logged.
        return {static_cast<float>(view.Width()), static_cast<float>(view.Height())};
    }
    void SetActive(bool active) override { Log("SetActive", Int(active)); }
    std::int32_t RealizePalette() override
    {
        Log("RealizePalette", "");
        return 0;
    }
    std::int32_t PaletteChanged() override
    {
        Log("PaletteChanged", "");
        return 0;
    }
    void SetColor(const Vertex3& rgb) override { Log("SetColor", Vec(rgb)); }
    void DrawColoredTexturedTriangleArrays(std::span<const TriangleRef> t, std::span<const ColorRef> c,
                                           std::span<const TexCoordRef> uv) override
    {
        // The text follows the parameter order, colours before texture coordinates here, but the
        // other way round in DrawColoredTexturedTriangles. This call leaves drawCount alone, as do
        // the depth-only, dual-textured, polygon and 2D draws.
        Log("DrawColoredTexturedTriangleArrays", Tris(t) + "," + Colors(c) + "," + Uvs(uv));
    }
    void DrawTriangleWithNormal(const TriangleRef& t, const Vertex3& normal, std::int32_t count) override
    {
        // Goes up by one per call, whatever count or the number of triangles is; count only shows
        // in the log.
        ++drawCount;
        Log("DrawTriangleWithNormal", Tris({&t, 1}) + "," + Vec(normal) + "," + Int(count));
    }
    void DrawTriangleDepthOnly(const TriangleRef& t) override { Log("DrawTriangleDepthOnly", Tris({&t, 1})); }
    void DrawTriangles(std::span<const TriangleRef> t) override
    {
        ++drawCount;
        Log("DrawTriangles", Tris(t));
    }
    void DrawColoredTriangles(std::span<const TriangleRef> t, std::span<const ColorRef> c) override
    {
        ++drawCount;
        Log("DrawColoredTriangles", Tris(t) + "," + Colors(c));
    }
    void DrawTexturedTrianglesWithNormal(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv,
                                         const Vertex3& normal) override
    {
        ++drawCount;
        Log("DrawTexturedTrianglesWithNormal", Tris(t) + "," + Uvs(uv) + "," + Vec(normal));
    }
    void DrawColoredTexturedTriangles(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv,
                                      std::span<const ColorRef> c) override
    {
        ++drawCount;
        Log("DrawColoredTexturedTriangles", Tris(t) + "," + Uvs(uv) + "," + Colors(c));
    }
    void DrawTexturedTriangles(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv) override
    {
        ++drawCount;
        Log("DrawTexturedTriangles", Tris(t) + "," + Uvs(uv));
    }
    void DrawDualTexturedTriangles(std::span<const TriangleRef> t, std::span<const TexCoordRef> uv,
                                   std::span<const TexCoordRef> uv2) override
    {
        Log("DrawDualTexturedTriangles", Tris(t) + "," + Uvs(uv) + "," + Uvs(uv2));
    }
    void DrawColoredTriangle4(const Triangle4Ref& t, const ColorRef& c, std::int32_t unused) override
    {
        ++drawCount;
        Log("DrawColoredTriangle4", Tri4(t) + "," + Colors({&c, 1}) + "," + Int(unused));
    }
    void DrawColoredTexturedTriangle4(const Triangle4Ref& t, const TexCoord3Ref& uv, const ColorRef& c,
                                      std::int32_t unused) override
    {
        ++drawCount;
        // The three-component coordinates have no RefPointers overload, so they are spelled here
        // instead of through Refs. "1" matches what Refs gives for a single item in count mode; in
        // the long form the entries stand in brackets without the ";" that Refs adds after an
        // item.
        std::string uvText = "1";
        if (logVertices) {
            uvText = "[";
            for (const Vertex3* p : uv.uvw) {
                uvText += Vec(*p);
            }
            uvText += "]";
        }
        Log("DrawColoredTexturedTriangle4", Tri4(t) + "," + uvText + "," + Colors({&c, 1}) + "," + Int(unused));
    }
    void DrawPolygon4DepthOnly(std::span<const Vertex4> p) override { Log("DrawPolygon4DepthOnly", List(p)); }
    void DrawColoredPolygon4(std::span<const Vertex4> p, std::span<const Vertex3> c) override
    {
        Log("DrawColoredPolygon4", List(p) + "," + List(c));
    }
    void DrawColoredTexturedPolygon4(std::span<const Vertex4> p, std::span<const Vertex3> uv,
                                     std::span<const Vertex3> c) override
    {
        Log("DrawColoredTexturedPolygon4", List(p) + "," + List(uv) + "," + List(c));
    }
    // Logged as DrawBitmap; the revision is kept in bitmapRevision.
    void DrawRevisedBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                           std::span<const std::uint8_t> bits, std::uint64_t revision) override
    {
        // The revision does not appear in the logged line, so a test that cares about it has to
        // read this member. A plain DrawBitmap leaves the member as it was.
        bitmapRevision = revision;
        DrawBitmap(x, y, width, height, color, bits);
    }
    void DrawBitmap(float x, float y, std::int32_t width, std::int32_t height, const Color4& color,
                    std::span<const std::uint8_t> bits) override
    {
        // The bits appear as their byte count even when logVertices is set, and an empty span logs
        // 0.
        Log("DrawBitmap",
            Num(x) + "," + Num(y) + "," + Int(width) + "," + Int(height) + "," + Rgba(color) + "," +
                Int(static_cast<std::int32_t>(bits.size())));
    }
    void Draw2DLines(std::span<const Vertex2> p, const Color4& color, const Vertex2& origin) override
    {
        Log("Draw2DLines", List(p) + "," + Rgba(color) + "," + Vec(origin));
    }
    void Draw2DLineStrip(std::span<const Vertex2> p, const Color4& color, const Vertex2& origin) override
    {
        Log("Draw2DLineStrip", List(p) + "," + Rgba(color) + "," + Vec(origin));
    }
    void Draw2DPolygon(std::span<const Vertex2> p, const Color4& color, const Vertex2& origin) override
    {
        Log("Draw2DPolygon", List(p) + "," + Rgba(color) + "," + Vec(origin));
    }
    void Draw2DPoints(std::span<const Vertex2> p, const Color4& color, const Vertex2& unused) override
    {
        Log("Draw2DPoints", List(p) + "," + Rgba(color) + "," + Vec(unused));
    }
    void Draw2DTexturedPolygon(std::span<const Vertex2> p, std::span<const Vertex2> uv, const Color4& color,
                               const Vertex2& origin) override
    {
        Log("Draw2DTexturedPolygon", List(p) + "," + List(uv) + "," + Rgba(color) + "," + Vec(origin));
    }
    std::unique_ptr<Image> ReadPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        Log("ReadPixels", FormatText("%d,%d,%d,%d", x, y, width, height));
        // The rectangle is logged but does not crop anything: the caller owns a full copy of frame
        // at frame's own size, or gets null when no frame is set.
        return frame ? std::make_unique<Image>(*frame) : nullptr;
    }
    void SetCameraMatrix(const Matrix34& camera) override
    {
        Log("SetCameraMatrix", Mat(camera));
        // The projection is refreshed before the camera is handed over, so GetMatrix afterwards
        // combines both from current settings.
        view.UpdateProjection();
        view.SetCamera(camera);
    }
    void Begin2D() override
    {
        Log("Begin2D", "");
        // Goes straight to view, so the switch to the full window adds no SetViewport line to the
        // log. The earlier viewport is not kept; a caller that wants it back must set it again.
        view.SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}), App().Prefs().graphics.aspect);
    }
    void SetFocal(float focal) override
    {
        Log("SetFocal", Num(focal));
        view.SetFocal(focal);
        view.UpdateProjection();
    }
    void SetNearFar(float nearDistance, float farDistance) override
    {
        Log("SetNearFar", Num(nearDistance) + "," + Num(farDistance));
        view.SetNearFar(nearDistance, farDistance);
        view.UpdateProjection();
    }
    Matrix44 GetMatrix() const override { return view.Combined(); }
    BBox2 GetPixelBox() const override { return view.PixelBox(); }
    BBox2 GetViewBox() const override { return view.ViewBox(); }
    void SetViewWindow(const BBox2& box) override
    {
        Log("SetViewWindow", Box(box));
        // Unlike SetFocal and SetNearFar, no UpdateProjection call is made here; SetCameraMatrix
        // makes one before it sets the camera.
        view.SetViewWindow(box);
    }
    Plane SetClipPlane(std::int32_t index, const Plane& plane) override
    {
        Log("SetClipPlane", Int(index) + "," + PlaneText(plane));
        // An index outside 0..MaxClipPlanes-1 is still logged but stores nothing. The plane
        // returned then, (0,0,0,1), equals the starting value of a slot, so the result alone does
        // not tell the two cases apart.
        if (index < 0 || index >= MaxClipPlanes) {
            return Plane(Vertex4(0.0f, 0.0f, 0.0f, 1.0f));
        }
        // The former plane is returned so that a caller can put it back: on a fresh renderer the
        // first call for slot 0 gives (0,0,0,1), and the second gives the plane set by the first.
        Plane former = clipPlanes[index];
        clipPlanes[index] = plane;
        return former;
    }
    void ClearClipPlane(std::int32_t index) override
    {
        Log("ClearClipPlane", Int(index));
        if (index >= 0 && index < MaxClipPlanes) {
            // A cleared slot holds (0,0,0,0), not the (0,0,0,1) it started with, so the next
            // SetClipPlane on it returns the zero plane.
            clipPlanes[index] = Plane(Vertex4(0.0f, 0.0f, 0.0f, 0.0f));
        }
    }
    std::int32_t SetBlendMode(std::int32_t mode) override
    {
        Log("SetBlendMode", Int(mode));
        // Returned for callers that restore the mode after drawing; the first call returns 0
        // unless a test has set blendMode.
        const std::int32_t former = blendMode;
        blendMode = mode;
        return former;
    }
    std::int32_t AddLight(std::int32_t kind) override
    {
        Log("AddLight", Int(kind));
        // Hands out 0 up to MaxLights-1, then -1 while the count stays at MaxLights. BeginFrame
        // and Clear do not reset it, so a test that wants indices from 0 again sets lightCount
        // itself. The light setters log whatever index they get without checking it.
        return lightCount < MaxLights ? lightCount++ : -1;
    }
    void SetAmbient(const Vertex3& color) override { Log("SetAmbient", Vec(color)); }
    void SetLightPosition(std::int32_t index, const Vertex3& position) override
    {
        Log("SetLightPosition", Int(index) + "," + Vec(position));
    }
    void SetLightDirection(std::int32_t index, const Vertex3& direction) override
    {
        Log("SetLightDirection", Int(index) + "," + Vec(direction));
    }
    void SetLightColor(std::int32_t index, const Vertex3& color) override
    {
        Log("SetLightColor", Int(index) + "," + Vec(color));
    }
    void SetLightRange(std::int32_t index, const Vertex2& nearRange) override
    {
        Log("SetLightRange", Int(index) + "," + Vec(nearRange));
    }
    void SetSpotCutoff(std::int32_t index, float innerAngle, float outerAngle) override
    {
        Log("SetSpotCutoff", Int(index) + "," + Num(innerAngle) + "," + Num(outerAngle));
    }
    std::int32_t CreateTexture(const Image& image, bool mipMap) override
    {
        Log("CreateTexture", ImageText(image) + "," + Int(mipMap));
        // The four Create functions share this counter, so a handle is unique across texture
        // kinds. The Load functions reuse the handle given, and DeleteTexture does not return one
        // for reuse.
        return nextTexture++;
    }
    void LoadTexture(const Image& image, std::int32_t handle, bool mipMap) override
    {
        Log("LoadTexture", ImageText(image) + "," + Int(handle) + "," + Int(mipMap));
    }
    std::int32_t CreateTgaTexture(const RawImage& raw, bool mipMap) override
    {
        Log("CreateTgaTexture", FormatText("%dx%dx%d", raw.width, raw.height, raw.bits) + "," + Int(mipMap));
        return nextTexture++;
    }
    void LoadTgaTexture(const RawImage& raw, std::int32_t handle, bool mipMap) override
    {
        Log("LoadTgaTexture",
            FormatText("%dx%dx%d", raw.width, raw.height, raw.bits) + "," + Int(handle) + "," + Int(mipMap));
    }
    std::int32_t CreateAlphaTexture(const Image& image) override
    {
        Log("CreateAlphaTexture", ImageText(image));
        return nextTexture++;
    }
    void LoadAlphaTexture(const Image& image, std::int32_t handle) override
    {
        Log("LoadAlphaTexture", ImageText(image) + "," + Int(handle));
    }
    std::int32_t CreateRgbTexture(const Image& image) override
    {
        Log("CreateRgbTexture", ImageText(image));
        return nextTexture++;
    }
    void LoadRgbTexture(const Image& image, std::int32_t handle) override
    {
        Log("LoadRgbTexture", ImageText(image) + "," + Int(handle));
    }
    void BindTexture(std::int32_t handle) override
    {
        Log("BindTexture", Int(handle));
        // Only the first texture unit is tracked; BindSecondTexture is logged and leaves this
        // alone.
        boundTexture = handle;
    }
    void BindSecondTexture(std::int32_t handle) override { Log("BindSecondTexture", Int(handle)); }
    std::int32_t GetTextureStageCount() const override { return textureStages; }
    void DeleteTexture(std::int32_t handle) override
    {
        Log("DeleteTexture", Int(handle));
        // Set to 0 whichever handle is deleted, which a test can tell from the -1 that stands
        // before the first bind.
        boundTexture = 0;
    }
    void Clear(bool color, bool depth) override { Log("Clear", Int(color) + "," + Int(depth)); }
    void ClearDepth() override { Log("ClearDepth", ""); }
    void BeginFrame() override { Log("BeginFrame", ""); }
    void Present() override
    {
        Log("Present", "");
        // Comes after the log line, so a ReadPixels made from here shows up after "Present()" in
        // calls.
        FramePresenting();
    }
    void Flush() override { Log("Flush", ""); }
    std::int32_t BeginDisplayList() override
    {
        Log("BeginDisplayList", "");
        // Counts apart from the textures, so the first list and the first texture are both 1.
        // Calls made while a list is open are logged as usual, and CallDisplayList adds its own
        // line without repeating them.
        return nextList++;
    }
    void EndDisplayList() override { Log("EndDisplayList", ""); }
    void CallDisplayList(std::int32_t id) override { Log("CallDisplayList", Int(id)); }
    void DeleteDisplayList(std::int32_t id) override { Log("DeleteDisplayList", Int(id)); }
    void PushMatrix() override
    {
        Log("PushMatrix", "");
        view.Push();
    }
    void PopMatrix() override
    {
        Log("PopMatrix", "");
        view.Pop();
    }
    void MultMatrix(const Matrix34& transform) override
    {
        Log("MultMatrix", Mat(transform));
        // The log shows the matrix as the caller passed it, before view applies it through
        // MultInverse.
        view.MultInverse(transform);
    }
    void SetFog(bool on) override
    {
        Log("SetFog", Int(on));
        fog = on;
    }
    bool GetFog() const override { return fog; }

    // Grows for the renderer's lifetime; a test that looks at one phase only clears it first.
    std::vector<std::string> calls;
    // Arrays printed entry by entry instead of as counts.
    bool logVertices = false;
    // What GetTextureStageCount reports; 2 lets drawing code take the single-pass lightmap path.
    std::int32_t textureStages = 1;
    // What ReadPixels gives a copy of; null reads nothing.
    const Image* frame = nullptr;
    // The revision the last DrawRevisedBitmap came with.
    std::uint64_t bitmapRevision = 0;

    ViewTransform view;
    std::int32_t lightCount = 0;
    std::int32_t blendMode = 0;
    std::int32_t boundTexture = -1;
    std::int32_t nextTexture = 1;
    std::int32_t nextList = 1;
    bool fog = false;
    // Six initialisers are written out, so a MaxClipPlanes below six would not compile, and slots
    // beyond the sixth would be default-built instead of starting as (0,0,0,1). Adjust this list
    // when that constant changes.
    std::array<Plane, MaxClipPlanes> clipPlanes{Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1)),
                                                Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1)),
                                                Plane(Vertex4(0, 0, 0, 1)), Plane(Vertex4(0, 0, 0, 1))};

private:
    // Empty args still give the parentheses, as in "Flush()", which Names relies on.
    void Log(const char* name, const std::string& args) { calls.push_back(std::string(name) + "(" + args + ")"); }

    // %g keeps six significant digits: 0.1f prints as 0.1 and 1234567 as 1.23457e+06, so values
    // that differ only further on look equal in the log.
    static std::string Num(float v) { return FormatText("%g", static_cast<double>(v)); }
    // Also takes the bool arguments, which print as 1 or 0.
    static std::string Int(std::int32_t v) { return FormatText("%d", v); }
    // "(x,y,...)", appended piece by piece: gcc 12 at -O3 warns falsely of "(" + std::string.
    static std::string Tuple(std::initializer_list<float> values)
    {
        std::string text = "(";
        for (const float v : values) {
            // Longer than the opening parenthesis means a value is already there, so {1, 0.5}
            // becomes "(1,0.5)" with no leading comma.
            if (text.size() > 1) {
                text += ",";
            }
            text += Num(v);
        }
        text += ")";
        return text;
    }
    static std::string Vec(const Vertex2& v) { return Tuple({v.x, v.y}); }
    static std::string Vec(const Vertex3& v) { return Tuple({v.x, v.y, v.z}); }
    static std::string Vec(const Vertex4& v) { return Tuple({v.x, v.y, v.z, v.w}); }
    static std::string Rgba(const Color4& c) { return Tuple({c.r, c.g, c.b, c.a}); }
    static std::string Box(const BBox2& b) { return Vec(b.min) + "-" + Vec(b.max); }
    static std::string PlaneText(const Plane& p) { return Tuple({p.a, p.b, p.c, p.d}); }
    static std::string Mat(const Matrix34& m)
    {
        std::string text = "[";
        for (int i = 0; i < 12; ++i) {
            if (i) {
                text += ",";
            }
            // Elements come in storage order, with no grouping into axes and position.
            text += Num(m.m[i]);
        }
        return text + "]";
    }
    static std::string ImageText(const Image& image)
    {
        return FormatText("%dx%dx%d", image.Width(), image.Height(), image.Bits());
    }

    template <class T> std::string List(std::span<const T> items) const
    {
        // Three points log as "3", or with logVertices as "[(0,0)(1,0)(0,1)]", with nothing
        // between the entries. An empty span gives "0" or "[]".
        if (!logVertices) {
            return Int(static_cast<std::int32_t>(items.size()));
        }
        std::string text = "[";
        for (const T& item : items) {
            text += Vec(item);
        }
        return text + "]";
    }
    template <class Ref> std::string Refs(std::span<const Ref> items) const
    {
        // In count mode the pointers inside the items are never followed; with logVertices set
        // each must point to a live vertex.
        if (!logVertices) {
            return Int(static_cast<std::int32_t>(items.size()));
        }
        std::string text = "[";
        for (const Ref& item : items) {
            // The values are copied into the text during the call, so later changes to the
            // caller's arrays do not alter the log. One triangle reads "[(0,0,0)(1,0,0)(0,1,0);]".
            for (const auto* p : RefPointers(item)) {
                text += Vec(*p);
            }
            text += ";";
        }
        return text + "]";
    }
    // These overloads give Refs one way to reach the three corners of differently named members. A
    // new reference type needs one here, with a pointee that Vec accepts.
    static const std::array<const Vertex3*, 3> RefPointers(const TriangleRef& r) { return {r.v[0], r.v[1], r.v[2]}; }
    static const std::array<const Vertex3*, 3> RefPointers(const ColorRef& r) { return {r.c[0], r.c[1], r.c[2]}; }
    static const std::array<const Vertex2*, 3> RefPointers(const TexCoordRef& r) { return {r.uv[0], r.uv[1], r.uv[2]}; }
    static const std::array<const Vertex4*, 3> RefPointers(const Triangle4Ref& r) { return {r.v[0], r.v[1], r.v[2]}; }

    // The named wrappers fix the span type, which lets callers write Tris({&t, 1}) for a single
    // item; the template Refs could not deduce its type from such braces.
    std::string Tris(std::span<const TriangleRef> t) const { return Refs(t); }
    std::string Colors(std::span<const ColorRef> c) const { return Refs(c); }
    std::string Uvs(std::span<const TexCoordRef> uv) const { return Refs(uv); }
    std::string Tri4(const Triangle4Ref& t) const { return Refs(std::span<const Triangle4Ref>(&t, 1)); }
};
