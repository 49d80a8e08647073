/*
 * Makes a group of drawables answer as one: each operation goes to the members in the order they
 * were appended, and their answers are combined into sums, a first success or a smallest distance.
 * Append grows the list's box around each new member, and the light, ray and segment queries test
 * that box first, so a miss costs one test instead of one per member. Nothing here shrinks or
 * recomputes the box, so a member must stay within the bounds it had when appended. Nested lists
 * work through the same calls.
 */
#include "world/DrawableList.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/Plane.h"
#include "core/TextFormat.h"
#include "world/Light.h"

#include <ostream>

DrawableList::DrawableList(BlockReader& reader)
{
    for (auto& object : reader.ReadList()) {
        // Members are called through the drawable table; anything else would be called wrongly.
        auto* drawable = dynamic_cast<Drawable*>(object.get());
        if (!drawable)
            throw KivError(FormatText("%s: block type %d in a drawable list is not a drawable",
                                      reader.Stream().Name().c_str(), object->TypeId()));
        // Released only after the cast succeeded: until then the read object keeps its owner,
        // which frees it if the throw above is taken and keeps it alive for the message.
        object.release();
        Append(std::unique_ptr<Drawable>(drawable));
    }
}

void DrawableList::Dump(std::ostream& out) const
{
    out << "Drawable List:\n";
    for (const auto& member : members_)
        member->Dump(out);
}

void DrawableList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    for (const auto& member : members_)
        member->Write(out);
    WriteEndBlock(writer);
}

void DrawableList::Append(std::unique_ptr<Drawable> member)
{
    // The bounds are read before the move, which leaves the parameter null.
    box.Extend(member->GetBBox());
    members_.push_back(std::move(member));
}

void DrawableList::SetBaseColor(const Vertex3& colour)
{
    for (const auto& member : members_)
        member->SetBaseColor(colour);
}

bool DrawableList::LightBy(std::int32_t context, const ::Light& light)
{
    // True means that the light's box meets the list's box; what the members answer is dropped.
    if (!box.Overlaps(light.GetBBox()))
        return false;
    for (const auto& member : members_)
        member->LightBy(context, light);
    return true;
}

void DrawableList::Prepare(Renderer& renderer)
{
    for (const auto& member : members_)
        member->Prepare(renderer);
}

void DrawableList::BuildLightmaps(std::int32_t context, const ShadowMapSource& source, ShadowMapSet& maps)
{
    for (const auto& member : members_)
        member->BuildLightmaps(context, source, maps);
}

bool DrawableList::RayHitsAny(float time, const Ray& ray)
{
    if (!box.RayHits(ray.origin, ray.direction))
        return false;
    for (const auto& member : members_) {
        if (member->RayHitsAny(time, ray))
            return true;
    }
    return false;
}

bool DrawableList::SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    if (!box.ClipSegment(start, end))
        return false;
    // The first member hit in list order ends the search, so the hit need not be the nearest one.
    for (const auto& member : members_) {
        if (member->SegmentHitsAny(time, start, end, hit))
            return true;
    }
    return false;
}

bool DrawableList::SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit)
{
    if (!box.ClipSegment(start, end))
        return false;
    // Distances are squared, so 1e8 stands for 10,000 units: a hit that far or farther counts as
    // none.
    float best = NoHitDistance;
    SegmentHit nearest;
    for (const auto& member : members_) {
        SegmentHit candidate;
        // A local record is passed even when the caller gave null, because the distance is
        // measured from its point. This also selects the wider test for each member.
        if (!member->SegmentNearestHit(time, start, end, &candidate))
            continue;
        const float distance = (candidate.point - start).LengthSquared();
        // The strict comparison lets the earlier member win a tie.
        if (distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    if (!(best < NoHitDistance))
        return false;
    if (hit)
        *hit = nearest;
    return true;
}

void DrawableList::ApplyTextures(const TextureNameList& textures)
{
    for (const auto& member : members_)
        member->ApplyTextures(textures);
}

std::int32_t DrawableList::DrawableCount() const
{
    std::int32_t count = 0;
    for (const auto& member : members_)
        count += member->DrawableCount();
    return count;
}

Drawable* DrawableList::GetDrawable(std::int32_t n)
{
    for (const auto& member : members_) {
        // Walks the leaves by using up n. With a mesh, a list of three and a mesh, n = 2 becomes 1
        // after the first mesh and picks leaf 1 of the nested list; n = 4 becomes 3, then 0, and
        // picks the last mesh. Past the end the result is null.
        const std::int32_t count = member->DrawableCount();
        if (count < 2) {
            if (n <= 0)
                return member.get();
            --n;
        } else if (n < count) {
            return member->GetDrawable(n);
        } else {
            n -= count;
        }
    }
    return nullptr;
}

void DrawableList::ApplyLightmaps(const ObjectList& lightmaps)
{
    for (const auto& member : members_)
        member->ApplyLightmaps(lightmaps);
}

void DrawableList::DrawLightmapPass(Renderer& renderer)
{
    for (const auto& member : members_)
        member->DrawLightmapPass(renderer);
}

std::int32_t DrawableList::TriangleCount() const
{
    std::int32_t count = 0;
    for (const auto& member : members_)
        count += member->TriangleCount();
    return count;
}

std::int32_t DrawableList::VertexCount() const
{
    std::int32_t count = 0;
    for (const auto& member : members_)
        count += member->VertexCount();
    return count;
}

std::int32_t DrawableList::ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                                       std::int32_t& faceGroups) const
{
    std::int32_t count = 0;
    // The index base is shared by reference, so each member starts where the one before it ended:
    // from 0, members of 8 and 4 vertices export from bases 0 and 8 and leave 12.
    for (const auto& member : members_)
        count += member->ExportFaces(indexBase, faces, faceGroups);
    return count;
}

std::int32_t DrawableList::CopyVertices(std::vector<Vertex3>& out) const
{
    std::int32_t count = 0;
    // Vertices must be appended in the member order ExportFaces uses, or the exported indices
    // would name the wrong ones.
    for (const auto& member : members_)
        count += member->CopyVertices(out);
    return count;
}

void DrawableList::ReleaseLightmaps()
{
    for (const auto& member : members_)
        member->ReleaseLightmaps();
}
