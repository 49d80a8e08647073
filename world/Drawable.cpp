/*
 * Gives the drawable table its defaults: lighting, drawing and lightmap steps do nothing, hit
 * tests miss, and triangle and vertex counts are zero. The segment tests build on each other: the
 * transformed test calls the nearest test, which calls the any-hit test, so a type that overrides
 * only the last one answers all three.
 */
#include "world/Drawable.h"

#include "core/Matrix34.h"
#include "core/Plane.h"

void Drawable::SetBaseColor(const Vertex3&)
{
}

void Drawable::Light(std::int32_t, const ::Light&, ColorBufferBase*, const Matrix34&)
{
}

bool Drawable::LightBy(std::int32_t, const ::Light&)
{
    return false;
}

void Drawable::Draw(Renderer&, ColorBufferBase*)
{
}

void Drawable::Prepare(Renderer&)
{
}

void Drawable::BuildLightmaps(std::int32_t, const ShadowMapSource&, ShadowMapSet&)
{
}

bool Drawable::RayHitsAny(float, const Ray&)
{
    return false;
}

bool Drawable::SegmentHitsAny(float, const Vertex3&, const Vertex3&, SegmentHit*)
{
    return false;
}

bool Drawable::SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    // A null hit is passed on as it is, so it still selects the narrower test.
    return SegmentHitsAny(time, start, end, hit);
}

bool Drawable::SegmentHitTransformed(float time, const Vertex3& start, const Vertex3& end, const Matrix34& placement,
                                     SegmentHit* hit)
{
    // The segment goes into the local frame instead of the geometry coming out: with a placement
    // shifted by x = 10, a start at x = 12 is tested at x = 2.
    const Matrix34 inverse = placement.InverseRigid();
    if (!SegmentNearestHit(time, inverse.TransformPoint(start), inverse.TransformPoint(end), hit))
        return false;
    // Only the point depends on the frame; mesh and triangle stay as found.
    if (hit)
        hit->point = placement.TransformPoint(hit->point);
    return true;
}

void Drawable::ApplyTextures(const TextureNameList&)
{
}

bool Drawable::IsStaticGeometry() const
{
    return false;
}

std::int32_t Drawable::DrawableCount() const
{
    return 1;
}

Drawable* Drawable::GetDrawable(std::int32_t)
{
    return this;
}

void Drawable::ApplyLightmaps(const ObjectList&)
{
}

void Drawable::DrawLightmapPass(Renderer&)
{
}

std::int32_t Drawable::TriangleCount() const
{
    return 0;
}

std::int32_t Drawable::VertexCount() const
{
    return 0;
}

std::int32_t Drawable::ExportFaces(std::int32_t&, std::vector<ExportedFace>&, std::int32_t&) const
{
    return 0;
}

std::int32_t Drawable::CopyVertices(std::vector<Vertex3>&) const
{
    return 0;
}

void Drawable::ReleaseLightmaps()
{
}
