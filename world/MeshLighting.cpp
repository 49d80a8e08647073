// Vertex lighting of meshes and their run-time shadow maps.
#include "world/TriMesh.h"

#include "core/BBox.h"
#include "core/FloatToInteger.h"
#include "core/Image.h"
#include "core/Matrix34.h"
#include "render/Texture.h"
#include "world/ColorBuffer.h"
#include "world/Light.h"
#include "world/PlacedBox.h"
#include "world/ResourceList.h"
#include "world/ShadowMapSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace {

const Vertex3 FullBright{1.0f, 1.0f, 1.0f};

Vertex3 Times(const Vertex3& a, const Vertex3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Adds light's part at each corner of triangle t (corners and normals already where the light
// sees them) to out.
void AddContribution(const Triangle& t, std::int32_t context, const ::Light& light,
                     const std::array<Vertex3, 3>& corners, const std::array<Vertex3, 3>& normals, Vertex3* out)
{
    if (t.Textured() && t.texture && !t.texture->UsesLights()) {
        out[0] = out[1] = out[2] = FullBright;
        return;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const Vertex3 c = light.Contribution(static_cast<float>(context), corners[k], normals[k], false);
        out[k] += t.Textured() ? c : Times(c, t.material);
    }
}

// ---- Shadow maps ----

struct ShadowMapGroup {
    BBox2 uvBox;
    std::int32_t textureNumber = -1;
    std::unique_ptr<LightmapTexture> map;
    float uStep = 0.0f;
    float vStep = 0.0f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The triangle's three texture vertices, or nothing when it names one the mesh does not have.
std::optional<std::array<Vertex2, 3>> TextureCorners(const TriMesh& mesh, const Triangle& t)
{
    std::array<Vertex2, 3> uv;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t index = t.textureVertices[k];
        if (index < 0 || index >= mesh.TextureVertexCount())
            return std::nullopt;
        uv[k] = mesh.textureVertices[static_cast<std::size_t>(index)];
    }
    return uv;
}

// One axis of a group's map: its texel count and the texture-space distance between texels. An
// axis the group's texture coordinates do not span is one texel.
void SizeAxis(float low, float high, std::int32_t side, std::int32_t& texels, float& step)
{
    if (high > low) {
        texels = side;
        step = (high - low) / static_cast<float>(side - 1);
    } else {
        texels = 1;
        step = 0.0f;
    }
}

// The texel of texture-space distance from the map's origin, within the map.
std::int32_t TexelIndex(float distance, float step, std::int32_t texels, bool roundUp)
{
    if (!(step > 0.0f))
        return 0;
    const float index = roundUp ? std::ceil(distance / step) : std::floor(distance / step);
    if (!(index > 0.0f))
        return 0;
    return index >= static_cast<float>(texels - 1) ? texels - 1 : static_cast<std::int32_t>(index);
}

float Brightness(const Vertex3& c)
{
    return 0.3f * (c.x + c.z) + 0.4f * c.y;
}

// The affine map that takes a texture coordinate (u, v) to its point on the triangle, with the
// texture coordinates as the x and y of the point it transforms. Nothing when the triangle's
// texture coordinates lie on a line.
std::optional<Matrix34> TextureToWorld(const std::array<Vertex2, 3>& uv, const std::array<Vertex3, 3>& p)
{
    const float u0 = uv[0].x, v0 = uv[0].y;
    const float u1 = uv[1].x, v1 = uv[1].y;
    const float u2 = uv[2].x, v2 = uv[2].y;
    const float det = u0 * v1 - u0 * v2 - u1 * v0 + u1 * v2 + u2 * v0 - u2 * v1;
    if (det == 0.0f || !std::isfinite(det))
        return std::nullopt;
    // Rows of the inverse of the matrix with columns (u_i, v_i, 1).
    const std::array<Vertex3, 3> inverse{{
        {(v1 - v2) / det, (u2 - u1) / det, (u1 * v2 - u2 * v1) / det},
        {(v2 - v0) / det, (u0 - u2) / det, (u2 * v0 - u0 * v2) / det},
        {(v0 - v1) / det, (u1 - u0) / det, (u0 * v1 - u1 * v0) / det},
    }};
    Vertex3 columns[3];
    for (std::size_t i = 0; i < 3; ++i) {
        columns[0] += p[i] * inverse[i].x;
        columns[1] += p[i] * inverse[i].y;
        columns[2] += p[i] * inverse[i].z;
    }
    for (const Vertex3& c : columns) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
            return std::nullopt;
    }
    return Matrix34(columns[0], columns[1], Vertex3{}, columns[2]);
}

void ComputeTexels(const TriMesh& mesh, const Triangle& t, ShadowMapGroup& group, std::int32_t context,
                   const ::Light& lights)
{
    const auto uv = TextureCorners(mesh, t);
    if (!uv)
        return;
    std::array<Vertex3, 3> corners;
    for (std::size_t k = 0; k < 3; ++k)
        corners[k] = mesh.vertices[static_cast<std::size_t>(t.vertices[k])];
    const auto toWorld = TextureToWorld(*uv, corners);
    if (!toWorld)
        return;

    BBox2 box;
    for (const Vertex2& c : *uv)
        box.Extend(c);
    const std::int32_t i0 = TexelIndex(box.min.x + group.uOffset, group.uStep, group.width, false);
    const std::int32_t i1 = TexelIndex(box.max.x + group.uOffset, group.uStep, group.width, true);
    const std::int32_t j0 = TexelIndex(box.min.y + group.vOffset, group.vStep, group.height, false);
    const std::int32_t j1 = TexelIndex(box.max.y + group.vOffset, group.vStep, group.height, true);

    PixelBuffer& texels = group.map->GetImage().Pixels();
    const auto when = static_cast<float>(context);
    for (std::int32_t j = j0; j <= j1; ++j) {
        for (std::int32_t i = i0; i <= i1; ++i) {
            // Texels another triangle of the group has shadowed stay as they are.
            if (texels.GetPixel(i, j) != 0)
                continue;
            const Vertex3 at{static_cast<float>(i) * group.uStep - group.uOffset,
                             static_cast<float>(j) * group.vStep - group.vOffset, 0.0f};
            const Vertex3 point = toWorld->TransformPoint(at);
            const Vertex3 lit = lights.Contribution(when, point, t.normal, true);
            const Vertex3 full = lights.Contribution(when, point, t.normal, false);
            if (lit == full)
                continue;
            const float fullBrightness = Brightness(full);
            if (fullBrightness < GeomEpsilon)
                continue;
            const float litBrightness = Brightness(lit);
            if (litBrightness < GeomEpsilon) {
                texels.SetPixel(i, j, 255);
                continue;
            }
            const float blocked = std::clamp(1.0f - litBrightness / fullBrightness, 0.0f, 1.0f);
            texels.SetPixel(i, j, SaturatingInteger<std::uint32_t>(255.0f * blocked));
        }
    }
}

} // namespace

void TriMesh::SetBaseColor(const Vertex3& colour)
{
    for (Triangle& t : triangles) {
        const Vertex3 c = t.Textured() ? colour : Times(t.material, colour);
        t.vertexColours = {c, c, c};
    }
}

bool TriMesh::LightBy(std::int32_t context, const ::Light& light)
{
    if (!box.Overlaps(light.GetBBox()))
        return false;
    for (Triangle& t : triangles) {
        std::array<Vertex3, 3> corners;
        std::array<Vertex3, 3> normals;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(t.vertices[k]);
            corners[k] = vertices[v];
            normals[k] = HasVertexNormals() ? vertexNormals[v] : t.normal;
        }
        AddContribution(t, context, light, corners, normals, t.vertexColours.data());
    }
    return true;
}

void TriMesh::Light(std::int32_t context, const ::Light& light, ColorBufferBase* colours, const Matrix34& placement)
{
    if (!box.Overlaps(MovedBox(light.GetBBox(), PlacementOrigin(placement).Negated())))
        return;
    auto* buffer = dynamic_cast<VertexColorBuffer*>(colours);
    if (!buffer) {
        LightBy(context, light);
        return;
    }
    // A buffer made for another mesh is lit only as far as both reach.
    const std::size_t count = std::min(triangles.size(), static_cast<std::size_t>(buffer->TriangleCount()));
    for (std::size_t i = 0; i < count; ++i) {
        const Triangle& t = triangles[i];
        std::array<Vertex3, 3> corners;
        std::array<Vertex3, 3> normals;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(t.vertices[k]);
            corners[k] = placement.TransformPoint(vertices[v]);
            normals[k] = placement.RotateVector(HasVertexNormals() ? vertexNormals[v] : t.normal);
        }
        AddContribution(t, context, light, corners, normals, buffer->TriangleColours(static_cast<std::int32_t>(i)));
    }
}

void TriMesh::BuildLightmaps(std::int32_t context, const ShadowMapSource& source, ShadowMapSet& maps)
{
    std::map<std::int32_t, ShadowMapGroup> groups;
    for (const Triangle& t : triangles) {
        if (!t.Textured())
            continue;
        ShadowMapGroup& group = groups[t.textureNumber];
        group.textureNumber = t.textureNumber;
        if (const auto uv = TextureCorners(*this, t)) {
            for (const Vertex2& c : *uv)
                group.uvBox.Extend(c);
        }
    }

    for (auto& [number, group] : groups) {
        // Coordinates no float can span (a broken file) get no map, like an empty box.
        if (group.uvBox.empty || !std::isfinite(group.uvBox.max.x - group.uvBox.min.x) ||
            !std::isfinite(group.uvBox.max.y - group.uvBox.min.y))
            continue;
        const Texture* texture = source.textures.GetTexture(number);
        const std::int32_t textureWidth = texture ? texture->GetWidth() : 0;
        const std::int32_t textureHeight = texture ? texture->GetHeight() : 0;
        group.uOffset = -group.uvBox.min.x;
        group.vOffset = -group.uvBox.min.y;
        SizeAxis(group.uvBox.min.x, group.uvBox.max.x, ShadowMapSide(textureWidth), group.width, group.uStep);
        SizeAxis(group.uvBox.min.y, group.uvBox.max.y, ShadowMapSide(textureHeight), group.height, group.vStep);
        group.map = std::make_unique<LightmapTexture>(group.width, group.height);
        group.map->GetImage().Pixels().Clear();
    }

    for (const Triangle& t : triangles) {
        if (!t.Textured())
            continue;
        ShadowMapGroup& group = groups[t.textureNumber];
        if (group.map)
            ComputeTexels(*this, t, group, context, source.lights);
    }

    // The maps go to their owner before any triangle points at one, so an exception leaves no
    // triangle pointing at a deleted map.
    std::map<std::int32_t, LightmapTexture*> built;
    for (auto& [number, group] : groups) {
        if (group.map)
            built[number] = &maps.Add(std::move(group.map));
    }
    for (Triangle& t : triangles) {
        if (t.Textured()) {
            const auto found = built.find(t.textureNumber);
            t.shadowTexture = found != built.end() ? found->second : nullptr;
        }
    }
    for (const auto& [number, map] : built)
        map->RequestUpload(source.renderer);
}

void TriMesh::ClearShadowTextures()
{
    for (Triangle& t : triangles)
        t.shadowTexture = nullptr;
}
