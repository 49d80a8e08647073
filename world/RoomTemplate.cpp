/*
 * Reads a room's content from its block record, checks it, writes it back and answers questions
 * about it. The reading constructor pulls the parts in file order through ReadPart and TakeAs,
 * turns an old door mesh list into portals, and checks the meshes' texture and lightmap numbers
 * once both lists are there; Write must emit the parts in that same order. A template built in
 * code may lack parts, so the other methods allow for null ones. Geometry and lighting calls go to
 * the object list, while portal and anchor lookups walk their own lists.
 */
#include "world/RoomTemplate.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "render/KivCamera.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

#include <algorithm>
#include <cinttypes>
#include <ostream>

namespace {

// The next part of the file. An end block where a part belongs is a missing part, not the end of
// a list that may hold this template.
std::unique_ptr<GameObject> ReadPart(BlockReader& reader)
{
    std::unique_ptr<GameObject> object = reader.ReadObject();
    if (!object)
        reader.ClearEndFlag();
    return object;
}

// The object as T when it is one and has the given type id (any when typeId is 0), else null.
template <class T> std::unique_ptr<T> TakeAs(std::unique_ptr<GameObject> object, std::int32_t typeId = 0)
{
    // The type id is tested besides the cast because a class derived from T would pass the cast
    // alone. On either refusal the object is deleted with the parameter.
    if (!object || (typeId != 0 && object->TypeId() != typeId))
        return nullptr;
    auto* typed = dynamic_cast<T*>(object.get());
    if (!typed)
        return nullptr;
    // Ownership passes over only after the cast succeeded; releasing earlier would leak a refused
    // object.
    object.release();
    return std::unique_ptr<T>(typed);
}

// MaxPortalId and FindPortal use static_cast on the strength of this test, so it has to keep the
// dynamic_cast as well as the type id.
bool IsPortal(const Drawable& member)
{
    return member.TypeId() == Portal::BlockTypeId && dynamic_cast<const Portal*>(&member);
}

bool IsDoorMesh(const Drawable& member)
{
    return member.TypeId() == DoorMesh::BlockTypeId && dynamic_cast<const DoorMesh*>(&member);
}

// Every mesh that binding the texture and lightmap lists reaches.
void CheckResourceNumbers(const Drawable& drawable, std::int32_t textureCount, std::int32_t lightmapCount,
                          const std::string& fileName)
{
    // Lists and vertex pools are walked down to their meshes, so a mesh in a pool inside a list is
    // checked too; a drawable of another kind is passed over.
    if (const auto* list = dynamic_cast<const DrawableList*>(&drawable)) {
        for (const auto& member : list->Members())
            CheckResourceNumbers(*member, textureCount, lightmapCount, fileName);
    } else if (const auto* pool = dynamic_cast<const VertexPool*>(&drawable)) {
        for (const auto& frame : pool->Frames())
            CheckResourceNumbers(*frame, textureCount, lightmapCount, fileName);
    } else if (const auto* mesh = dynamic_cast<const TriMesh*>(&drawable)) {
        mesh->CheckResourceNumbers(textureCount, lightmapCount, fileName);
    }
}

// Fixed width, so the concatenated identities stay readable.
std::string Identity(const void* part)
{
    // An address of 0x1A2B prints as 0000000000001A2B, so a line of three identities splits every
    // 16 digits.
    return FormatText("%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(part));
}

} // namespace

RoomTemplate::RoomTemplate() = default;

RoomTemplate::RoomTemplate(BlockReader& reader, std::int32_t version)
{
    {
        std::unique_ptr<GameObject> part = ReadPart(reader);
        if (part && part->Category() == 1)
            objects = TakeAs<Drawable>(std::move(part));
        // One test covers a missing part, a wrong category and a failed cast, since each leaves
        // the member null.
        if (!objects)
            throw KivError("Bad Kiv file (missing object list).");
        box = objects->GetBBox();
    }
    {
        std::unique_ptr<GameObject> part = ReadPart(reader);
        if (part && part->Category() == ::Light::LightCategory)
            lights = TakeAs<::Light>(std::move(part));
        if (!lights)
            throw KivError("Bad Kiv file (missing light list).");
    }
    camera = TakeAs<KivCamera>(ReadPart(reader), KivCamera::BlockTypeId);
    if (!camera)
        throw KivError("Bad Kiv file (no camera)");
    textures = TakeAs<TextureNameList>(ReadPart(reader), TextureNameList::BlockTypeId);
    if (!textures)
        throw KivError("Bad Kiv file (no textures)");

    // Conversion treats every member that is not a portal as a door mesh: anything else is refused.
    portals = TakeAs<DrawableList>(ReadPart(reader), BlockType::DrawableList);
    if (!portals || !std::ranges::all_of(portals->Members(), [](const auto& member) {
            return IsPortal(*member) || IsDoorMesh(*member);
        }))
        throw KivError("Bad Kiv file (missing portal list).");
    ConvertPortalList();

    // Version 1 ends after the portals, version 2 adds the lightmap list and version 3 the
    // anchors. An older record gets empty lists instead, so a freshly read template has both, and
    // the meshes of a version 1 record are checked against a lightmap count of 0.
    if (version >= 2) {
        lightmaps = TakeAs<ObjectList>(ReadPart(reader), ObjectList::BlockTypeId);
        if (!lightmaps)
            throw KivError("Bad Kiv file (missing lightmap list).");
    } else {
        lightmaps = std::make_unique<ObjectList>();
    }
    // Meshes index both lists once they are bound; the numbers are checked now that both are known.
    CheckResourceNumbers(*objects, textures->Count(), lightmaps->Count(), reader.Stream().Name());

    if (version >= 3) {
        anchors = TakeAs<DrawableList>(ReadPart(reader), BlockType::DrawableList);
        if (!anchors)
            throw KivError("Bad Kiv file (missing anchor list).");
    } else {
        anchors = std::make_unique<DrawableList>();
    }
}

RoomTemplate::RoomTemplate(std::unique_ptr<Drawable> objects, std::unique_ptr<::Light> lights,
                           std::unique_ptr<TextureNameList> textures, std::unique_ptr<KivCamera> camera,
                           std::unique_ptr<DrawableList> portals, std::unique_ptr<ObjectList> lightmaps,
                           std::unique_ptr<DrawableList> anchors)
    : objects(std::move(objects)), lights(std::move(lights)), textures(std::move(textures)), camera(std::move(camera)),
      portals(std::move(portals)), anchors(std::move(anchors)), lightmaps(std::move(lightmaps))
{
    // The parameters share the members' names and have been moved from, so they are null here;
    // this-> reaches the members.
    if (this->objects)
        box.Extend(this->objects->GetBBox());
    if (this->portals)
        box.Extend(this->portals->GetBBox());
}

RoomTemplate::~RoomTemplate() = default;

void RoomTemplate::ConvertPortalList()
{
    // A list holding any portal is of the current form and stays exactly as read.
    if (std::ranges::any_of(portals->Members(), [](const auto& member) { return IsPortal(*member); }))
        return;
    auto converted = std::make_unique<DrawableList>();
    std::int32_t id = 0;
    for (const auto& member : portals->Members()) {
        // The id is raised before the test, so MaxId door meshes still pass and the next one
        // throws before its portal is made.
        if (++id > Portal::MaxId)
            throw KivError("Problem Reading portal.");
        // The constructor let in nothing but portals and door meshes, and the early return took
        // the lists with a portal, so each member here is a DoorMesh.
        converted->Append(std::make_unique<Portal>(static_cast<const DoorMesh&>(*member), id));
    }
    // The old list is replaced only now, since the loop reads its door meshes.
    portals = std::move(converted);
}

void RoomTemplate::Dump(std::ostream& out) const
{
    out << "Kiv Room: \n"
        << Identity(objects.get()) << Identity(lights.get()) << Identity(camera.get()) << '\n'
        << Identity(textures.get());
}

void RoomTemplate::Write(std::ostream& out) const
{
    // Parts go out in the order the reading constructor takes them, which is not the order of the
    // other constructor's parameters. Each null part is replaced by an empty block of a kind that
    // constructor accepts, because a skipped part would put the next one in its place and the file
    // would be refused.
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), FileVersion);
    if (objects)
        objects->Write(out);
    else
        DrawableList().Write(out);
    if (lights)
        lights->Write(out);
    else
        LightList().Write(out);
    if (camera)
        camera->Write(out);
    else
        KivCamera(KivCamera::SimpleCam, Matrix34()).Write(out);
    if (textures)
        textures->Write(out);
    else
        TextureNameList().Write(out);
    if (portals)
        portals->Write(out);
    else
        DrawableList().Write(out);
    if (lightmaps)
        lightmaps->Write(out);
    else
        ObjectList().Write(out);
    if (anchors)
        anchors->Write(out);
    else
        DrawableList().Write(out);
}

bool RoomTemplate::LightBy(std::int32_t context, const ::Light& light)
{
    return objects && objects->LightBy(context, light);
}

void RoomTemplate::Prepare(Renderer& renderer)
{
    if (objects)
        objects->Prepare(renderer);
}

std::int32_t RoomTemplate::TriangleCount() const
{
    return objects ? objects->TriangleCount() : 0;
}

std::int32_t RoomTemplate::VertexCount() const
{
    return objects ? objects->VertexCount() : 0;
}

std::int32_t RoomTemplate::ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                                       std::int32_t& faceGroups) const
{
    // Without objects the three reference arguments stay as the caller passed them.
    return objects ? objects->ExportFaces(indexBase, faces, faceGroups) : 0;
}

std::int32_t RoomTemplate::CopyVertices(std::vector<Vertex3>& out) const
{
    return objects ? objects->CopyVertices(out) : 0;
}

void RoomTemplate::ReleaseLightmaps()
{
    if (objects)
        objects->ReleaseLightmaps();
}

void RoomTemplate::BuildTriangleTrees()
{
    if (!objects)
        return;
    const std::int32_t leaves = objects->DrawableCount();
    for (std::int32_t n = 0; n < leaves; ++n) {
        if (const auto* mesh = dynamic_cast<const TriMesh*>(objects->GetDrawable(n)))
            mesh->BuildTree();
    }
}

std::int32_t RoomTemplate::MaxPortalId() const
{
    // Starting at 0 makes 0 the answer for no list, an empty list and a list of door meshes alone;
    // with ids 2, 7 and 5 the answer is 7.
    std::int32_t largest = 0;
    if (portals) {
        for (const auto& member : portals->Members()) {
            if (IsPortal(*member))
                largest = std::max(largest, static_cast<const Portal&>(*member).id);
        }
    }
    return largest;
}

Portal* RoomTemplate::FindPortal(std::int32_t id) const
{
    if (portals) {
        for (const auto& member : portals->Members()) {
            // The portal still belongs to the list, so the pointer is good only while the list
            // keeps it.
            if (IsPortal(*member) && static_cast<Portal&>(*member).id == id)
                return static_cast<Portal*>(member.get());
        }
    }
    return nullptr;
}

std::int32_t RoomTemplate::MaxAnchorId() const
{
    std::int32_t largest = 0;
    if (anchors) {
        for (const auto& member : anchors->Members()) {
            // The cast alone decides here, without the type id test of IsPortal; members that are
            // no anchor are skipped.
            if (const auto* anchor = dynamic_cast<const KivAnchor*>(member.get()))
                largest = std::max(largest, anchor->id);
        }
    }
    return largest;
}

KivAnchor* RoomTemplate::FindAnchor(std::int32_t id) const
{
    if (anchors) {
        for (const auto& member : anchors->Members()) {
            auto* anchor = dynamic_cast<KivAnchor*>(member.get());
            if (anchor && anchor->id == id)
                return anchor;
        }
    }
    return nullptr;
}
