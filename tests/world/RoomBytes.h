#pragma once
// Hand-spelled room-file records: portals, door meshes and whole room files of versions 1 to 3,
// read through every type a room file may hold.
#include "MeshBytes.h"

#include "tools/RoomFiles.h"

#include <string>

// A portal record (type 49, version 1) around a mesh record.
inline std::string PortalRecord(const std::string& mesh, const Matrix34& frame, std::int32_t id)
{
    return Bytes().I(49).I(1).Raw(mesh).M34(frame).I(id).str();
}

// A door-mesh record (type 30): the mesh record of that version, then the frame.
inline std::string DoorMeshRecord(const MeshSpec& mesh, const Matrix34& frame, std::int32_t version = 2)
{
    return Bytes().Raw(MeshRecord(mesh, version, 30)).M34(frame).str();
}

// A drawable list (type 22) of the given member records.
inline std::string ListRecord(const std::string& members = "")
{
    return Bytes().I(22).I(1).Raw(members).End().str();
}

// The unit square in the plane x = 2, facing -x (its frame is upright).
inline MeshSpec WallQuadSpec(float x = 2.0f)
{
    MeshSpec mesh;
    mesh.vertices = {{x, 1, 0}, {x, 0, 0}, {x, 0, 1}, {x, 1, 1}};
    mesh.triangles.resize(2);
    mesh.triangles[0].vertices = {0, 1, 2};
    mesh.triangles[1].vertices = {0, 2, 3};
    return mesh;
}

// The frame reading gives WallQuadSpec(x): x axis down, y axis along +y, z axis -x, centred. The
// cross products leave two negative zeros, which the written bytes keep.
inline Matrix34 WallQuadFrame(float x = 2.0f)
{
    return Matrix34({-0.0f, 0, -1}, {0, 1, -0.0f}, {-1, 0, 0}, {x, 0.5f, 0.5f});
}

// A frame no reader keeps, for records whose frame is recomputed.
inline Matrix34 StaleFrame()
{
    Matrix34 m;
    m.SetTranslation(7, 8, 9);
    return m;
}

// The seven parts of a room file; each defaults to the smallest valid form.
struct RoomParts {
    std::string objects = ListRecord();
    std::string lights = Bytes().I(24).I(1).End().str();
    std::string camera = Bytes().I(4).I(1).I(0).M34(Matrix34()).str();
    std::string textures = Bytes().I(9).I(1).I(0).str();
    std::string portals = ListRecord();
    std::string lightmaps = Bytes().I(35).I(1).I(0).str();
    std::string anchors = ListRecord();
};

// A room file of the version: the parts that version holds, in file order.
inline std::string RoomRecord(std::int32_t version, const RoomParts& parts = {})
{
    Bytes b;
    b.I(10).I(version).Raw(parts.objects).Raw(parts.lights).Raw(parts.camera).Raw(parts.textures).Raw(parts.portals);
    if (version >= 2)
        b.Raw(parts.lightmaps);
    if (version >= 3)
        b.Raw(parts.anchors);
    return b.str();
}

class RoomFileTest : public WorldBlockTest {
protected:
    void SetUp() override { RegisterRoomFileTypes(registry); }
};
