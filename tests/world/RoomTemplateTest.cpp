/*
 * Checks how a room file becomes a RoomTemplate and back. A typical test alters one field of a
 * RoomParts, lets RoomRecord join the parts under a file version, reads the bytes through the
 * fixture, and compares the written bytes, a lookup, a box or an error text with the expected one.
 * Files of versions 1 and 2 are expected to come back out as version 3, so an older input is
 * compared with a separate version 3 record. The last tests build the demo rooms in code and check
 * their geometry, textures and round trip.
 */
#include "RoomBytes.h"
#include "tests/support/DumpMask.h"

#include "core/Image.h"
#include "core/TextFormat.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"
#include "tools/DemoRooms.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// The parts are held through owning pointers, which a test below moves out of one template into
// another. The build stops here if a copy constructor ever becomes available.
static_assert(!std::is_copy_constructible_v<RoomTemplate>);

// A string field: its bytes and the zero that ends it.
std::string Z(const std::string& text)
{
    // The count constructor is needed: adding the literal "\0" would append nothing, because a C
    // string ends at its first zero. Z("Stone") is 6 bytes.
    return text + std::string(1, '\0');
}

std::string Identity(const void* part)
{
    // Padding to 16 digits makes a null pointer come out as sixteen zeros, which the dump test
    // counts on.
    return FormatText("%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(part));
}

std::string FullDump(const RoomTemplate& room)
{
    // DumpRoomFile follows the template's own lines with the contents of the parts, where DumpOf
    // on a template gives those first lines only.
    std::ostringstream out;
    DumpRoomFile(room, out);
    return out.str();
}

std::string AnchorRecord(std::int32_t id, float x = 0.0f)
{
    // One triangle in the plane of constant x, so a different x gives two anchors in one list
    // different shapes. The id is the last field, after the mesh and the frame.
    MeshSpec marker;
    marker.vertices = {{x, 0, 0}, {x, 1, 0}, {x, 0, 1}};
    marker.triangles.resize(1);
    marker.triangles[0].vertices = {0, 1, 2};
    return Bytes().I(55).I(1).Raw(MeshRecord(marker)).M34(Matrix34()).I(id).str();
}

std::string TextureListRecord(const std::string& name)
{
    // With a single name in the list, texture number 0 is valid and number 1 would already be out
    // of range.
    return Bytes().I(9).I(1).I(1).Raw(Z(name)).str();
}

// The textured quad as a version-1 record reads it: no lightmap.
MeshSpec TexturedQuadWithoutLightmap()
{
    MeshSpec mesh = TexturedQuadSpec();
    for (TriangleSpec& t : mesh.triangles) {
        // Minus one marks a triangle without a lightmap. The coordinates are cleared as well, so
        // that no leftover value differs when whole records are compared byte for byte.
        t.lightmapNumber = -1;
        t.lightmapCoords = {};
    }
    return mesh;
}

class RoomTemplateTest : public RoomFileTest {
protected:
    // Callers assert the pointer before using it. Reads that are expected to fail go through
    // ErrorOf instead, which gives the text to compare.
    std::unique_ptr<RoomTemplate> ReadRoom(const std::string& bytes) { return ReadAs<RoomTemplate>(bytes); }
};

TEST_F(RoomTemplateTest, SmallestFileOfEachVersionReadsEmptyPartsAndWritesVersion3)
{
    const struct {
        std::int32_t version;
        std::size_t size;
    } cases[] = {{3, 156}, {2, 140}, {1, 128}};
    // The sizes follow from the parts each version holds: version 2 lacks the anchor list, 156 -
    // 16 = 140, and version 1 also lacks the lightmap list, 140 - 12 = 128.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string bytes = RoomRecord(c.version);
        ASSERT_EQ(bytes.size(), c.size);
        auto room = ReadRoom(bytes);
        ASSERT_TRUE(room);
        // Lists that an older version does not store must still be present and empty, so code
        // using a read room need not ask which version it came from.
        ASSERT_TRUE(room->objects && room->lights && room->camera && room->textures && room->portals &&
                    room->lightmaps && room->anchors);
        EXPECT_EQ(room->objects->TypeId(), 22);
        EXPECT_EQ(room->lights->TypeId(), 24);
        EXPECT_EQ(room->textures->Count(), 0);
        EXPECT_EQ(room->portals->Size(), 0u);
        EXPECT_EQ(room->lightmaps->Count(), 0);
        EXPECT_EQ(room->anchors->Size(), 0u);
        EXPECT_EQ(room->markers, nullptr);
        EXPECT_TRUE(room->fileName.empty());
        EXPECT_TRUE(room->GetBBox().empty);
        // Writing upgrades the file: the 128 bytes of version 1 come back as the 156 bytes of
        // version 3.
        EXPECT_EQ(WrittenBytes(*room), RoomRecord(3));
    }
}

TEST_F(RoomTemplateTest, TemplateWithoutPartsWritesTheSmallestFile)
{
    // Reading refuses a file without a camera or one of its lists, so the writer has to put
    // default records in place of parts that are not there.
    EXPECT_EQ(WrittenBytes(RoomTemplate()), RoomRecord(3));
}

TEST_F(RoomTemplateTest, EachFailedCheckGivesItsPartsText)
{
    // An end marker standing where a part belongs, which reads as no part at all.
    const std::string end = Bytes().End().str();
    // A block of an unknown type. Reading steps over it, so the part it replaces counts as missing
    // and the error is the same as for the bare end marker.
    const std::string skipped = Bytes().I(77).I(16).I(4).I(0).str();
    const std::string lightList = RoomParts().lights;
    // An empty lightmap list, used below as a list of the wrong type for the anchors.
    const std::string objectList = RoomParts().lightmaps;
    const std::string mesh = MeshRecord(QuadSpec());
    const struct {
        const char* name;
        std::int32_t version;
        std::function<void(RoomParts&)> change;
        std::string message;
    } cases[] = {
        {"no object list", 3, [&](RoomParts& p) { p.objects = end; }, "Bad Kiv file (missing object list)."},
        {"skipped object list", 3, [&](RoomParts& p) { p.objects = skipped; }, "Bad Kiv file (missing object list)."},
        {"lights for objects", 3, [&](RoomParts& p) { p.objects = lightList; }, "Bad Kiv file (missing object list)."},
        {"no light list", 3, [&](RoomParts& p) { p.lights = end; }, "Bad Kiv file (missing light list)."},
        {"drawables for lights", 3, [&](RoomParts& p) { p.lights = ListRecord(); },
         "Bad Kiv file (missing light list)."},
        {"no camera", 3, [&](RoomParts& p) { p.camera = end; }, "Bad Kiv file (no camera)"},
        {"textures for the camera", 3, [&](RoomParts& p) { p.camera = RoomParts().textures; },
         "Bad Kiv file (no camera)"},
        {"no textures", 3, [&](RoomParts& p) { p.textures = end; }, "Bad Kiv file (no textures)"},
        {"camera for textures", 3, [&](RoomParts& p) { p.textures = RoomParts().camera; },
         "Bad Kiv file (no textures)"},
        {"no portal list", 3, [&](RoomParts& p) { p.portals = end; }, "Bad Kiv file (missing portal list)."},
        {"a mesh for the portal list", 3, [&](RoomParts& p) { p.portals = mesh; },
         "Bad Kiv file (missing portal list)."},
        {"a mesh in the portal list", 3, [&](RoomParts& p) { p.portals = ListRecord(mesh); },
         "Bad Kiv file (missing portal list)."},
        {"an anchor in the portal list", 3, [&](RoomParts& p) { p.portals = ListRecord(AnchorRecord(1)); },
         "Bad Kiv file (missing portal list)."},
        {"no lightmap list", 2, [&](RoomParts& p) { p.lightmaps = end; }, "Bad Kiv file (missing lightmap list)."},
        {"drawables for lightmaps", 3, [&](RoomParts& p) { p.lightmaps = ListRecord(); },
         "Bad Kiv file (missing lightmap list)."},
        {"no anchor list", 3, [&](RoomParts& p) { p.anchors = end; }, "Bad Kiv file (missing anchor list)."},
        {"objects for anchors", 3, [&](RoomParts& p) { p.anchors = objectList; },
         "Bad Kiv file (missing anchor list)."},
        {"a broken portal", 3, [&](RoomParts& p) { p.portals = ListRecord(PortalRecord(mesh, Matrix34(), -1)); },
         "Problem Reading portal."},
        {"a texture beyond the list", 3,
         [&](RoomParts& p) { p.objects = ListRecord(MeshRecord(TexturedQuadWithoutLightmap())); },
         "room.kiv: mesh triangle 0 uses texture 0 of 0"},
        {"a lightmap beyond the list", 3,
         [&](RoomParts& p) {
             // The quad uses texture 0 and lightmap 0. The texture name added next lets the
             // texture check pass, so the lightmap check is the one that fails.
             p.objects = ListRecord(MeshRecord(TexturedQuadSpec()));
             p.textures = TextureListRecord("Stone");
         },
         "room.kiv: mesh triangle 0 uses lightmap 0 of 0"},
        {"a lightmap in a file without lightmaps", 1,
         [&](RoomParts& p) {
             // The mesh sits in a list inside the object list, so the check must go down into
             // nested lists. Version 1 stores no lightmaps, hence "0 of 0".
             p.objects = ListRecord(ListRecord(MeshRecord(TexturedQuadSpec())));
             p.textures = TextureListRecord("Stone");
         },
         "room.kiv: mesh triangle 0 uses lightmap 0 of 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh valid parts for every row, so that one broken part is the sole reason for the
        // error.
        RoomParts parts;
        c.change(parts);
        EXPECT_EQ(ErrorOf(RoomRecord(c.version, parts)), c.message);
    }
}

TEST_F(RoomTemplateTest, CutFileIsAShortReadNamingTheStream)
{
    const std::string bytes = RoomRecord(3);
    // The cuts run from the first bytes to one byte short of the full 156. A cut must be told
    // apart from a missing part, which has texts of its own.
    for (const std::size_t size : {4u, 12u, 60u, 100u, 155u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ErrorOf(bytes.substr(0, size)), "room.kiv: unexpected end of data");
    }
}

TEST_F(RoomTemplateTest, OldDoorMeshListBecomesPortalsNumberedInFileOrder)
{
    RoomParts old;
    // The trailing 1 asks for a version 1 mesh record, whose triangles read back without a
    // lightmap although the quad names one. That is why no lightmap list is needed here.
    old.objects = ListRecord(MeshRecord(TexturedQuadSpec(), 1));
    old.textures = TextureListRecord("Stone");
    // The frames stored with the doors are deliberately wrong. The portals must end up with the
    // frames of their own quads, so conversion has to compute them from the polygon.
    old.portals =
        ListRecord(DoorMeshRecord(WallQuadSpec(2), StaleFrame(), 1) + DoorMeshRecord(WallQuadSpec(5), StaleFrame(), 1));
    auto room = ReadRoom(RoomRecord(1, old));
    ASSERT_TRUE(room);

    ASSERT_EQ(room->portals->Size(), 2u);
    for (std::int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        const float x = id == 1 ? 2.0f : 5.0f;
        // Ids start at 1 and list positions at 0, so portal 1 is member 0 and portal 2 is member
        // 1.
        auto* portal = dynamic_cast<Portal*>(&room->portals->Member(static_cast<std::size_t>(id - 1)));
        ASSERT_NE(portal, nullptr);
        EXPECT_EQ(room->FindPortal(id), portal);
        EXPECT_EQ(portal->id, id);
        EXPECT_EQ(portal->frame, WallQuadFrame(x));
        // The polygon is now a plain mesh, type 3; a door mesh left unconverted answers 30, as the
        // mixed list below shows.
        EXPECT_EQ(portal->polygon->TypeId(), 3);
        EXPECT_TRUE(portal->GetBBox().Equals(BBox({x, 0, 0}, {x, 1, 1})));
    }
    // The list's own box must cover the converted portals, from the first wall at x 2 to the
    // second at x 5.
    EXPECT_TRUE(room->portals->GetBBox().Equals(BBox({2, 0, 0}, {5, 1, 1})));
    EXPECT_EQ(room->MaxPortalId(), 2);
    EXPECT_EQ(room->FindPortal(3), nullptr);

    // What saving must give: version 3, real portal records with computed frames and ids, and the
    // mesh without its lightmap. Reading and saving thus converts an old file for good.
    RoomParts current = old;
    current.objects = ListRecord(MeshRecord(TexturedQuadWithoutLightmap()));
    current.portals = ListRecord(PortalRecord(MeshRecord(WallQuadSpec(2)), WallQuadFrame(2), 1) +
                                 PortalRecord(MeshRecord(WallQuadSpec(5)), WallQuadFrame(5), 2));
    EXPECT_EQ(WrittenBytes(*room), RoomRecord(3, current));
}

TEST_F(RoomTemplateTest, ConvertedIdsStayWithinTheBound)
{
    // A door without vertices keeps the big file small and shows that conversion accepts an empty
    // polygon.
    const std::string emptyDoor = DoorMeshRecord(MeshSpec{}, Matrix34());
    std::string doors;
    for (std::int32_t i = 0; i < Portal::MaxId; ++i)
        doors += emptyDoor;
    RoomParts parts;
    parts.portals = ListRecord(doors);
    auto room = ReadRoom(RoomRecord(3, parts));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->MaxPortalId(), Portal::MaxId);

    // One door more would need the id MaxId + 1, so the read fails with the same text as a portal
    // record whose id is -1.
    parts.portals = ListRecord(doors + emptyDoor);
    EXPECT_EQ(ErrorOf(RoomRecord(3, parts)), "Problem Reading portal.");
}

TEST_F(RoomTemplateTest, PortalListHoldingAnyPortalStaysAsRead)
{
    RoomParts parts;
    // A single real portal in the list turns conversion off. The door beside it keeps its type and
    // gets no id, so FindPortal(1) finds nothing and the bytes are written back unchanged.
    parts.portals = ListRecord(DoorMeshRecord(WallQuadSpec(2), WallQuadFrame(2)) +
                               PortalRecord(MeshRecord(WallQuadSpec(5)), WallQuadFrame(5), 5));
    const std::string bytes = RoomRecord(3, parts);
    auto room = ReadRoom(bytes);
    ASSERT_TRUE(room);
    ASSERT_EQ(room->portals->Size(), 2u);
    EXPECT_EQ(room->portals->Member(0).TypeId(), 30);
    EXPECT_EQ(room->MaxPortalId(), 5);
    EXPECT_EQ(room->FindPortal(1), nullptr);
    EXPECT_EQ(room->FindPortal(5), &room->portals->Member(1));
    EXPECT_EQ(WrittenBytes(*room), bytes);
}

TEST_F(RoomTemplateTest, PortalIdZeroAndDuplicateIdsAreKept)
{
    const std::string quad = MeshRecord(WallQuadSpec());
    RoomParts parts;
    parts.portals = ListRecord(PortalRecord(quad, WallQuadFrame(), 0) + PortalRecord(quad, WallQuadFrame(), 3) +
                               PortalRecord(quad, WallQuadFrame(), 3));
    auto room = ReadRoom(RoomRecord(3, parts));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->MaxPortalId(), 3);
    // Id 0 is an ordinary id for lookups, although MaxPortalId also answers 0 for a room without
    // portals.
    EXPECT_EQ(room->FindPortal(0), &room->portals->Member(0));
    // With two portals of id 3, the first in file order is found.
    EXPECT_EQ(room->FindPortal(3), &room->portals->Member(1));
}

TEST_F(RoomTemplateTest, LookupsAnswerNullForMissingIds)
{
    auto bare = ReadRoom(RoomRecord(3));
    ASSERT_TRUE(bare);
    // A largest id of 0 does not mean that a portal 0 exists: the lookup on the next line still
    // gives null.
    EXPECT_EQ(bare->MaxPortalId(), 0);
    EXPECT_EQ(bare->FindPortal(0), nullptr);
    EXPECT_EQ(bare->MaxAnchorId(), 0);
    EXPECT_EQ(bare->FindAnchor(1), nullptr);

    RoomParts parts;
    // Ids with a gap, 4 and 9 at positions 0 and 1, show that the lookup compares ids rather than
    // using them as positions.
    parts.anchors = ListRecord(AnchorRecord(4) + AnchorRecord(9, 3.0f));
    auto room = ReadRoom(RoomRecord(3, parts));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->MaxAnchorId(), 9);
    ASSERT_NE(room->FindAnchor(9), nullptr);
    EXPECT_EQ(room->FindAnchor(9), &room->anchors->Member(1));
    EXPECT_EQ(room->FindAnchor(5), nullptr);

    // Lookups must also work on a template that was never read or given any parts.
    const RoomTemplate empty;
    EXPECT_EQ(empty.MaxPortalId(), 0);
    EXPECT_EQ(empty.FindAnchor(0), nullptr);
}

TEST_F(RoomTemplateTest, UnknownSizedBlocksInsideListsAreSkipped)
{
    // The third number, 8, matches the two 4-byte integers after it; a reader needs that length to
    // step over a type it does not know.
    const std::string unknown = Bytes().I(77).I(16).I(8).I(1).I(2).str();
    const std::string lightmap = WrittenBytes(Lightmap(std::make_unique<Image>(2, 2, 24)));
    RoomParts parts;
    parts.objects = ListRecord(unknown + MeshRecord(QuadSpec()) + unknown);
    // The stored count of 2 includes the unknown block, so the reader must count blocks passed,
    // not lightmaps kept. After the skip one is left, and the record written below says 1.
    parts.lightmaps = Bytes().I(35).I(1).I(2).Raw(unknown).Raw(lightmap).str();
    auto room = ReadRoom(RoomRecord(2, parts));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->objects->DrawableCount(), 1);
    ASSERT_EQ(room->lightmaps->Count(), 1);
    EXPECT_EQ(room->lightmaps->Elements()[0]->TypeId(), 36);

    RoomParts written;
    written.objects = ListRecord(MeshRecord(QuadSpec()));
    written.lightmaps = Bytes().I(35).I(1).I(1).Raw(lightmap).str();
    EXPECT_EQ(WrittenBytes(*room), RoomRecord(3, written));
}

TEST_F(RoomTemplateTest, BoxIsTheObjectListsAsReadAndSpansThePortalsWhenBuilt)
{
    RoomParts parts;
    parts.objects = ListRecord(MeshRecord(QuadSpec()));
    parts.portals = ListRecord(PortalRecord(MeshRecord(WallQuadSpec(5)), WallQuadFrame(5), 1));
    auto read = ReadRoom(RoomRecord(3, parts));
    ASSERT_TRUE(read);
    // The portal at x 5 does not widen the box of a room that was read: it stays the unit floor
    // quad's.
    EXPECT_TRUE(read->GetBBox().Equals(BBox({0, 0, 0}, {1, 1, 0})));

    // Moving the parts out empties the read template, so it is not used after this.
    auto objects = std::move(read->objects);
    auto portals = std::move(read->portals);
    // The constructor joins both boxes: the floor (0, 0, 0) to (1, 1, 0) and the portal (5, 0, 0)
    // to (5, 1, 1) give (0, 0, 0) to (5, 1, 1).
    const RoomTemplate built(std::move(objects), nullptr, nullptr, nullptr, std::move(portals), nullptr, nullptr);
    EXPECT_TRUE(built.GetBBox().Equals(BBox({0, 0, 0}, {5, 1, 1})));
}

TEST_F(RoomTemplateTest, DumpNamesTheParts)
{
    auto room = ReadRoom(RoomRecord(3));
    ASSERT_TRUE(room);
    EXPECT_EQ(DumpOf(*room),
              "Kiv Room: \n" + Identity(room->objects.get()) + Identity(room->lights.get()) +
                  Identity(room->camera.get()) + "\n" + Identity(room->textures.get()));
    // Three null parts on the first line make 3 x 16 = 48 zeros, and the texture list 16 more.
    EXPECT_EQ(DumpOf(RoomTemplate()), "Kiv Room: \n" + std::string(48, '0') + "\n" + std::string(16, '0'));
}

TEST_F(RoomTemplateTest, FullDumpFollowsTheTemplateWithEachPart)
{
    RoomParts parts;
    parts.textures = TextureListRecord("Stone");
    auto room = ReadRoom(RoomRecord(3, parts));
    ASSERT_TRUE(room);
    // Addresses change from run to run, so they are masked before comparing. Empty lists still
    // print their headings.
    EXPECT_EQ(MaskedDump(FullDump(*room)),
              "Kiv Room: \n<id><id><id>\n<id>\n"
              "Drawable List:\n"
              "Light List:\n"
              "KivCamera: SimpleCam\n"
              "        1,        0,        0,        0\n"
              "        0,        1,        0,        0\n"
              "        0,        0,        1,        0\n"
              "Texture List:\n"
              "0: Stone\n"
              "Drawable List:\n"
              "Drawable List:\n");
}

// ---- the demo rooms ----

TEST_F(RoomTemplateTest, EveryDemoRoomRoundTripsByteForByte)
{
    for (const DemoRoom& demo : BuildDemoRooms()) {
        SCOPED_TRACE(demo.fileName);
        const std::string bytes = WrittenBytes(*demo.room);
        auto read = ReadRoom(bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(WrittenBytes(*read), bytes);
        // Frames and boxes were computed as reading computes them.
        EXPECT_EQ(MaskedDump(FullDump(*read)), MaskedDump(FullDump(*demo.room)));
        // Compared separately, since the bytes and the dump need not show a wrong list box.
        EXPECT_TRUE(read->portals->GetBBox().Equals(demo.room->portals->GetBBox()));
    }
}

TEST_F(RoomTemplateTest, DemoDoorwaysJoinTheRoomsFaceToFace)
{
    // Kept in a local because the references and portal pointers below point into these rooms.
    const auto rooms = BuildDemoRooms();
    ASSERT_EQ(rooms.size(), 3u);
    const RoomTemplate& hall = *rooms[0].room;
    const RoomTemplate& corridor = *rooms[1].room;
    const RoomTemplate& office = *rooms[2].room;
    EXPECT_EQ(rooms[0].fileName, "Hall.kiv");
    EXPECT_EQ(hall.MaxPortalId(), 1);
    EXPECT_EQ(corridor.MaxPortalId(), 2);
    EXPECT_EQ(office.MaxPortalId(), 1);

    // Each portal faces into its own room, and the two sides of a doorway share its centre with
    // opposite normals, so passing through turns nothing.
    for (const auto& demo : rooms) {
        const BBox box = demo.room->GetBBox();
        const Vertex3 centre = (box.min + box.max) * 0.5f;
        for (const auto& member : demo.room->portals->Members()) {
            const auto& portal = dynamic_cast<const Portal&>(*member);
            // The frame is three rows of four, so elements 3, 7 and 11 hold the origin. A positive
            // dot product then means that the z axis points to the side where the room's centre
            // lies.
            const Vertex3 origin{portal.frame.m[3], portal.frame.m[7], portal.frame.m[11]};
            EXPECT_GT((centre - origin).Dot(portal.frame.GetZAxis()), 0.0f) << demo.fileName << " " << portal.id;
        }
    }
    const std::pair<const Portal*, const Portal*> doorways[] = {{hall.FindPortal(1), corridor.FindPortal(1)},
                                                                {corridor.FindPortal(2), office.FindPortal(1)}};
    for (const auto& [near, far] : doorways) {
        ASSERT_TRUE(near && far);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(near->frame.m[row * 4 + 3], far->frame.m[row * 4 + 3]);
        EXPECT_EQ(near->frame.GetZAxis(), far->frame.GetZAxis().Negated());
    }

    // Anchors stand on the floor facing where the rooms want them.
    ASSERT_NE(hall.FindAnchor(1), nullptr);
    // The y axis is the way an anchor faces: the hall's looks along +x toward the corridor, the
    // office's back along -x.
    EXPECT_EQ(hall.FindAnchor(1)->frame.GetYAxis(), Vertex3(1, 0, 0));
    ASSERT_NE(office.FindAnchor(1), nullptr);
    EXPECT_EQ(office.FindAnchor(1)->frame.GetYAxis(), Vertex3(-1, 0, 0));
}

// The world's unit is the foot: a troop 6.5 tall walks through every doorway and stands under
// every ceiling, and the cameras look from its eyes.
TEST_F(RoomTemplateTest, DemoRoomsAreBuiltInFeet)
{
    for (const DemoRoom& demo : BuildDemoRooms()) {
        SCOPED_TRACE(demo.fileName);
        const BBox box = demo.room->GetBBox();
        // The floor lies at z 0, so the top of the box is the ceiling height.
        EXPECT_GE(box.max.z, 10.0f);
        EXPECT_LE(box.max.z, 12.0f);
        for (const auto& member : demo.room->portals->Members()) {
            const BBox opening = member->GetBBox();
            const Vertex3 size = opening.max - opening.min;
            EXPECT_GE(size.z, 7.0f);
            EXPECT_LE(size.z, 8.0f);
            // An opening is flat and lies in a wall, so either its x or its y size is close to
            // zero; the larger one is the width, whichever way the wall runs.
            EXPECT_GE(std::max(size.x, size.y), 3.0f);
        }
        // Element 11 of the camera's matrix is its height above the floor.
        EXPECT_FLOAT_EQ(demo.room->camera->GetMatrix().m[11], 5.25f);
    }
}

TEST_F(RoomTemplateTest, DemoTexturesCoverEveryNameTheRoomsUse)
{
    std::set<std::string> made;
    for (const DemoTexture& texture : BuildDemoTextures()) {
        ASSERT_TRUE(texture.image);
        // Tiles of 64 pixels; the briefing's map is larger.
        EXPECT_EQ(texture.image->Width(), texture.name == "Map.tga" ? MapSize : 64);
        made.insert(texture.name);
    }
    // Checked in one direction: a name that a room uses must have been made, while a made texture
    // may go unused.
    for (const DemoRoom& demo : BuildDemoRooms()) {
        for (const std::string& name : demo.room->textures->Names())
            EXPECT_TRUE(made.contains(name)) << demo.fileName << " uses " << name;
    }
}

} // namespace
