#include "tools/DemoRooms.h"

#include "tools/DemoModels.h"
#include "tools/DemoParts.h"
#include "tools/RoomMap.h"

#include "core/Image.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"
#include "render/KivCamera.h"
#include "render/Lightmap.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

constexpr Vertex3 Up{0.0f, 0.0f, 1.0f};
constexpr Vertex3 White{1.0f, 1.0f, 1.0f};
// Feet per texture repeat: a brick course is 16 inches.
constexpr float TextureTile = 16.0f / 3.0f;
// Vertex lighting shades a face only at its corners: floors and walls are cut into cells no wider
// than this, so a lamp's pool shows on them.
constexpr float LitCell = 3.5f;

// from, to and the even steps between them, none longer than step.
std::vector<float> Cuts(float from, float to, float step)
{
    const int count = std::max(1, static_cast<int>(std::ceil((to - from) / step)));
    std::vector<float> cuts;
    for (int i = 0; i < count; ++i)
        cuts.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(count));
    cuts.push_back(to);
    return cuts;
}

// A vertical face along a wall: s along it from its start, z up from its foot.
struct WallSpan {
    Vertex3 start;
    Vertex3 direction;
    float length;

    Corner At(float s, float z) const
    {
        return {start + direction * s + Up * z, {s / TextureTile, z / TextureTile}, {}};
    }
    std::array<Corner, 4> Rect(float s0, float s1, float z0, float z1) const
    {
        return {At(s0, z0), At(s1, z0), At(s1, z1), At(s0, z1)};
    }
};

// From a to b on the floor; the face looks to the right of a -> b seen from above.
WallSpan Span(const Vertex3& a, const Vertex3& b)
{
    const Vertex3 along = b - a;
    const float length = std::sqrt(along.LengthSquared());
    return {a, along / length, length};
}

struct Doorway {
    // 0 west, 1 north, 2 east, 3 south.
    int wall;
    // Along the wall from its start (walls run clockwise seen from above).
    float offset;
    float width;
    float height;
    std::int32_t portalId;
};

// A box-shaped room: floor at z 0, walls with doorways, a flat ceiling.
struct RoomShape {
    float x0, y0, x1, y1, height;
    std::vector<Doorway> doorways;

    // Clockwise seen from above, so every wall faces into the room.
    WallSpan Wall(int index) const
    {
        const std::array<Vertex3, 4> corners{Vertex3{x0, y0, 0}, Vertex3{x0, y1, 0}, Vertex3{x1, y1, 0},
                                             Vertex3{x1, y0, 0}};
        return Span(corners[static_cast<std::size_t>(index)], corners[static_cast<std::size_t>((index + 1) % 4)]);
    }
};

// Each panel beside and above the doorways in columns no wider than step.
void AddWall(MeshBuilder& mesh, const WallSpan& wall, float height, std::vector<Doorway> doorways, std::int32_t texture,
             float step)
{
    std::ranges::sort(doorways, {}, &Doorway::offset);
    float s = 0.0f;
    const auto panel = [&](float s0, float s1, float z0, float z1) {
        if (!(s1 > s0 && z1 > z0))
            return;
        const std::vector<float> cuts = Cuts(s0, s1, step);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            mesh.AddQuad(wall.Rect(cuts[i], cuts[i + 1], z0, z1), texture, White);
    };
    for (const Doorway& door : doorways) {
        panel(s, door.offset, 0.0f, height);
        panel(door.offset, door.offset + door.width, door.height, height);
        s = door.offset + door.width;
    }
    panel(s, wall.length, 0.0f, height);
}

// A level face over the whole room at height z, in cells, looking up (a floor) or down (a
// ceiling); the lightmap spans the whole face.
std::unique_ptr<TriMesh> Level(const RoomShape& shape, float z, bool up, std::int32_t texture,
                               std::int32_t lightmap = -1)
{
    const auto corner = [&](float x, float y) {
        return Corner{{x, y, z},
                      {x / TextureTile, y / TextureTile},
                      {(x - shape.x0) / (shape.x1 - shape.x0), (y - shape.y0) / (shape.y1 - shape.y0)}};
    };
    const std::vector<float> xs = Cuts(shape.x0, shape.x1, LitCell);
    const std::vector<float> ys = Cuts(shape.y0, shape.y1, LitCell);
    MeshBuilder mesh;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const Corner a = corner(xs[i], ys[j]), b = corner(xs[i + 1], ys[j]), c = corner(xs[i + 1], ys[j + 1]),
                         d = corner(xs[i], ys[j + 1]);
            // Counter-clockwise from above looks up; clockwise looks down into the room.
            mesh.AddQuad(up ? std::array{a, b, c, d} : std::array{a, d, c, b}, texture, White, lightmap);
        }
    }
    return mesh.Build();
}

std::unique_ptr<TriMesh> Floor(const RoomShape& shape, std::int32_t texture, std::int32_t lightmap = -1)
{
    return Level(shape, 0.0f, true, texture, lightmap);
}

// Cut like the floor, so the lamps' pools show on it too.
std::unique_ptr<TriMesh> Ceiling(const RoomShape& shape, std::int32_t texture)
{
    return Level(shape, shape.height, false, texture);
}

std::unique_ptr<TriMesh> Walls(const RoomShape& shape, std::int32_t texture)
{
    MeshBuilder mesh;
    for (int wall = 0; wall < 4; ++wall) {
        std::vector<Doorway> doorways;
        std::ranges::copy_if(shape.doorways, std::back_inserter(doorways),
                             [wall](const Doorway& door) { return door.wall == wall; });
        AddWall(mesh, shape.Wall(wall), shape.height, std::move(doorways), texture, LitCell);
    }
    return mesh.Build();
}

// A square pillar from the floor up to height, its sides looking out; its top meets the ceiling,
// so it has none.
std::unique_ptr<TriMesh> Pillar(const Vertex2& low, const Vertex2& high, float height, std::int32_t texture)
{
    MeshBuilder mesh;
    // Counter-clockwise seen from above: the outside is on the right of each side.
    const std::array<Vertex3, 4> corners{Vertex3{low.x, low.y, 0}, Vertex3{high.x, low.y, 0},
                                         Vertex3{high.x, high.y, 0}, Vertex3{low.x, high.y, 0}};
    for (std::size_t i = 0; i < 4; ++i)
        AddWall(mesh, Span(corners[i], corners[(i + 1) % 4]), height, {}, texture, LitCell);
    return mesh.Build();
}

// The doorway's opening as a portal whose normal faces into the room.
std::unique_ptr<Portal> DoorwayPortal(const RoomShape& shape, const Doorway& door)
{
    MeshBuilder quad;
    quad.AddQuad(shape.Wall(door.wall).Rect(door.offset, door.offset + door.width, 0.0f, door.height), -1,
                 Vertex3{0.0f, 0.0f, 0.0f});
    auto portal = std::make_unique<Portal>(quad.VertexCount(), quad.TextureVertexCount(), quad.TriangleCount());
    quad.FillIn(*portal->polygon);
    portal->id = door.portalId;
    portal->ComputeFrame();
    portal->box = portal->polygon->GetBBox();
    return portal;
}

std::unique_ptr<DrawableList> Portals(const RoomShape& shape)
{
    auto list = std::make_unique<DrawableList>();
    for (const Doorway& door : shape.doorways)
        list->Append(DoorwayPortal(shape, door));
    return list;
}

std::unique_ptr<KivCamera> Camera(const Vertex3& eye, const Vertex3& target)
{
    Matrix34 matrix;
    matrix.SetLookAt(eye, target, Up);
    return std::make_unique<KivCamera>(KivCamera::SimpleCam, matrix);
}

std::unique_ptr<TextureNameList> Textures(std::initializer_list<const char*> names)
{
    auto list = std::make_unique<TextureNameList>();
    for (const char* name : names)
        list->FindOrAdd(name);
    return list;
}

std::uint32_t Rgb(int r, int g, int b)
{
    const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return clamp(r) | clamp(g) << 8 | clamp(b) << 16;
}

// A small deterministic variation per cell, so tiles and bricks differ a little.
int Jitter(int a, int b)
{
    return static_cast<int>((static_cast<unsigned>(a) * 73u + static_cast<unsigned>(b) * 151u) % 17u) - 8;
}

template <class Shade> std::unique_ptr<Image> Picture(int size, Shade shade)
{
    auto image = std::make_unique<Image>(size, size, 24);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            image->Pixels().SetPixel(x, y, shade(x, y));
    }
    return image;
}

std::unique_ptr<Image> StoneTiles()
{
    return Picture(64, [](int x, int y) {
        if (x % 32 < 2 || y % 32 < 2)
            return Rgb(70, 70, 68);
        const int grey = 150 + Jitter(x / 32, y / 32) * 2 + Jitter(x, y) / 2;
        return Rgb(grey, grey, grey - 6);
    });
}

std::unique_ptr<Image> Bricks()
{
    return Picture(64, [](int x, int y) {
        const int row = y / 16;
        const int shifted = x + (row % 2) * 16;
        if (y % 16 < 2 || shifted % 32 < 2)
            return Rgb(190, 185, 175);
        const int j = Jitter(shifted / 32, row) * 3;
        return Rgb(150 + j, 62 + j / 2, 45);
    });
}

std::unique_ptr<Image> Planks()
{
    return Picture(64, [](int x, int y) {
        if (x < 4 || y < 4 || x >= 60 || y >= 60)
            return Rgb(90, 60, 30);
        if (x % 14 == 4)
            return Rgb(110, 75, 40);
        const int grain = Jitter(x / 14, y / 3);
        return Rgb(170 + grain, 125 + grain, 70);
    });
}

std::unique_ptr<Image> Carpet()
{
    return Picture(64, [](int x, int y) {
        const int dx = std::abs(x % 16 - 8);
        const int dy = std::abs(y % 16 - 8);
        if (dx + dy == 7)
            return Rgb(200, 160, 60);
        return Rgb(110 + Jitter(x, y), 20, 30);
    });
}

// Pale plaster panels between thin grey joints.
std::unique_ptr<Image> CeilingPanels()
{
    return Picture(64, [](int x, int y) {
        if (x % 32 < 1 || y % 32 < 1)
            return Rgb(120, 120, 125);
        const int grey = 200 + Jitter(x / 32, y / 32) + Jitter(x, y) / 4;
        return Rgb(grey, grey, grey + 4);
    });
}

// Bright under the office's lamp, falling off towards the walls.
std::unique_ptr<Lightmap> LampLightmap()
{
    auto image = Picture(16, [](int x, int y) {
        const float dx = static_cast<float>(x) - 7.5f;
        const float dy = static_cast<float>(y) - 7.5f;
        const float light = std::max(0.3f, 1.0f - std::sqrt(dx * dx + dy * dy) / 10.0f);
        return Rgb(static_cast<int>(255.0f * light), static_cast<int>(240.0f * light),
                   static_cast<int>(200.0f * light));
    });
    return std::make_unique<Lightmap>(std::move(image));
}

// The rooms' cameras look from a standing troop's eyes.
constexpr float EyeHeight = 5.25f;
// The hall's camera: by the west wall, looking east at the doorway. The player starts here only
// when no AI library places him.
constexpr Vertex3 HallEye{5, 15, EyeHeight};
constexpr Vertex3 HallTarget{40, 15, 4};
// Where the demo's mission (Demo.KAI, its player "Lead") places the player in the hall: a mission
// gives no heading, so he faces the way the AI's placement leaves a troop, its own -y, south.
constexpr Vertex2 MissionStart{28, 15};
constexpr Vertex2 MissionFacing{0, -1};

DemoRoom Hall()
{
    const RoomShape shape{0, 0, 40, 30, 12, {{2, 13, 4, 8, 1}}};
    auto objects = std::make_unique<DrawableList>();
    objects->Append(Floor(shape, 0));
    objects->Append(Walls(shape, 1));
    objects->Append(Ceiling(shape, 2));
    // A brick pillar in the near left corner, floor to ceiling.
    objects->Append(Pillar({10, 20}, {14, 24}, shape.height, 1));

    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{0.2f, 0.2f, 0.2f}));
    lights->Append(std::make_unique<OmniLight>(Vertex3{0.9f, 0.85f, 0.7f}, 5.0f, 33.0f, 0.0f, Vertex3{20, 15, 11}));
    lights->Append(std::make_unique<OmniLight>(Vertex3{0.6f, 0.6f, 0.8f}, 3.5f, 20.0f, 0.0f, Vertex3{35, 15, 10}));

    auto anchors = std::make_unique<DrawableList>();
    anchors->Append(MarkerAnchor(1, {6.5f, 15, 0}, {1, 0, 0}));
    anchors->Append(MarkerAnchor(2, {30, 6.5f, 0}, {0, 1, 0}));

    return {"Hall.kiv",
            std::make_unique<RoomTemplate>(
                std::move(objects), std::move(lights), Textures({"Floor.tga", "Wall.tga", "Ceiling.tga"}),
                Camera(HallEye, HallTarget), Portals(shape), std::make_unique<ObjectList>(), std::move(anchors))};
}

DemoRoom Corridor()
{
    const RoomShape shape{40, 12.5f, 80, 17.5f, 10, {{0, 0.5f, 4, 8, 1}, {2, 0.5f, 4, 8, 2}}};
    auto objects = std::make_unique<DrawableList>();
    objects->Append(Floor(shape, 0));
    objects->Append(Walls(shape, 1));
    objects->Append(Ceiling(shape, 2));

    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{0.15f, 0.15f, 0.15f}));
    for (float x : {50.0f, 70.0f})
        lights->Append(
            std::make_unique<OmniLight>(Vertex3{0.8f, 0.8f, 0.75f}, 2.5f, 16.5f, 0.0f, Vertex3{x, 15, 8.5f}));

    return {"Corridor.kiv",
            std::make_unique<RoomTemplate>(std::move(objects), std::move(lights),
                                           Textures({"Floor.tga", "Wall.tga", "Ceiling.tga"}),
                                           Camera({41.5f, 15, EyeHeight}, {80, 15, EyeHeight}), Portals(shape),
                                           std::make_unique<ObjectList>(), std::make_unique<DrawableList>())};
}

DemoRoom Office()
{
    const RoomShape shape{80, 5, 100, 25, 10, {{0, 8, 4, 8, 1}}};
    auto objects = std::make_unique<DrawableList>();
    objects->Append(Floor(shape, 0, 0));
    objects->Append(Walls(shape, 1));
    objects->Append(Ceiling(shape, 2));

    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{0.2f, 0.2f, 0.2f}));
    // A spot's direction points from the lit area back up at the lamp: this one shines down, its
    // cone wide enough to reach the walls below the lamp's height; the glow beside it lights the
    // ceiling and the tops of the walls, which a downward cone never reaches.
    lights->Append(std::make_unique<SpotLight>(Vertex3{1.0f, 0.95f, 0.8f}, 6.0f, 30.0f, 0.0f, Vertex3{90, 15, 9},
                                               Vertex3{0, 0, 1}, 100.0f, 160.0f));
    lights->Append(std::make_unique<OmniLight>(Vertex3{0.4f, 0.38f, 0.32f}, 2.0f, 16.0f, 0.0f, Vertex3{90, 15, 9}));
    lights->Append(std::make_unique<DirLight>(Vertex3{0.2f, 0.2f, 0.25f}, Vertex3{0.3f, 0.2f, 1.0f}));

    auto lightmaps = std::make_unique<ObjectList>();
    lightmaps->Append(LampLightmap());

    auto anchors = std::make_unique<DrawableList>();
    anchors->Append(MarkerAnchor(1, {95, 20, 0}, {-1, 0, 0}));

    return {"Office.kiv",
            std::make_unique<RoomTemplate>(std::move(objects), std::move(lights),
                                           Textures({"Carpet.tga", "Wall.tga", "Ceiling.tga"}),
                                           Camera({81.5f, 15, EyeHeight}, {100, 15, 3.25f}), Portals(shape),
                                           std::move(lightmaps), std::move(anchors))};
}

void WriteFile(const std::filesystem::path& path, const auto& writeTo)
{
    const std::string target = ResolveForWrite(path.string());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        throw KivError(FormatText("Can't open file for output: %s", target.c_str()));
    NotifyFileCreated(target);
    writeTo(out);
    out.close();
    if (!out)
        throw KivError(FormatText("Can't write file: %s", target.c_str()));
}

} // namespace

std::vector<DemoRoom> BuildDemoRooms()
{
    std::vector<DemoRoom> rooms;
    rooms.push_back(Hall());
    rooms.push_back(Corridor());
    rooms.push_back(Office());
    return rooms;
}

std::vector<DemoTexture> BuildDemoTextures()
{
    std::vector<DemoTexture> textures;
    textures.push_back({"Floor.tga", StoneTiles()});
    textures.push_back({"Wall.tga", Bricks()});
    textures.push_back({"Carpet.tga", Carpet()});
    textures.push_back({"Ceiling.tga", CeilingPanels()});
    // The menus' backdrop and the shield bar.
    textures.push_back({"MenuBack.tga", Carpet()});
    textures.push_back({"Shield.tga", Planks()});
    // The briefing's map: the rooms from above in their textures' colours, an arrow where the
    // player starts.
    std::vector<MapTexture> mapTextures;
    for (const DemoTexture& texture : textures)
        mapTextures.push_back({texture.name, texture.image.get()});
    const std::vector<DemoRoom> rooms = BuildDemoRooms();
    std::vector<const RoomTemplate*> level;
    for (const DemoRoom& room : rooms)
        level.push_back(room.room.get());
    const MapMark start{MissionStart, MissionFacing, StartMark};
    textures.push_back({"Map.tga", RoomMap(level, MapSize).Draw(mapTextures, {start})});
    return textures;
}

void WriteDemoData(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(fs::path(folder) / "tga", error);
    if (error)
        throw KivError(FormatText("Can't create folder %s: %s", folder.c_str(), error.message().c_str()));
    for (auto* build : {&BuildDemoRooms, &BuildDemoModels}) {
        for (const DemoRoom& room : build())
            WriteFile(fs::path(folder) / room.fileName, [&](std::ostream& out) { room.room->Write(out); });
    }
    for (const DemoTexture& texture : BuildDemoTextures()) {
        // The data name "tga\FLOOR.TGA" under the folder.
        std::string relative = TextureImagePath(texture.name, "TGA");
        std::ranges::replace(relative, '\\', '/');
        WriteFile(fs::path(folder) / relative, [&](std::ostream& out) { WriteTga(out, *texture.image); });
    }
}
