/*
 * Runs the kivroom executable through the shell and holds its files and printed text against the
 * same results worked out in process from the demo builders and the room reader. Three tests run
 * the demo command and examine what it left on disk, by bytes, by casting segments into the rooms
 * and by sampling the map's pixels; the last feeds bad input to the tool. Each run writes both
 * output streams over the log it is given, so a log must be read before the next run.
 */
#include "core/Image.h"
#include "core/InputFileStream.h"
#include "core/TgaFile.h"
#include "core/TypeRegistry.h"
#include "tests/support/DumpMask.h"
#include "tests/support/KivErrorText.h"
#include "tools/DemoModels.h"
#include "tools/DemoRooms.h"
#include "tools/RoomFiles.h"
#include "tools/RoomMap.h"
#include "world/Drawable.h"
#include "world/Light.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The result is what std::system gives, on POSIX an encoded status and not the plain exit code, so
// callers compare it only with zero. The arguments reach the shell unquoted and are split at
// spaces, so a path inside them must contain none.
int RunKivRoom(const std::string& arguments, const fs::path& output)
{
    // timeout ends a run after 60 seconds with a nonzero status, so a tool that hangs fails its
    // test instead of blocking the suite.
    const std::string command =
        "timeout 60 \"" + std::string(KIVROOM_PATH) + "\" " + arguments + " > \"" + output.string() + "\" 2>&1";
    return std::system(command.c_str());
}

// Binary mode keeps line ends and zero bytes as they are, so written blocks can be compared. A
// file that cannot be opened reads as an empty string, not as an error.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lowest byte first, whatever the host's order: 258 gives the bytes 2, 1, 0, 0. Zero bytes stay in
// the string.
std::string LE32(std::uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST(KivRoom, DemoWritesTheRoomsModelsAndTexturesAndDumpPrintsEachRoom)
{
    TempDir dir;
    const fs::path demo = dir.Path() / "demo";
    const fs::path log = dir.Path() / "log.txt";
    ASSERT_EQ(RunKivRoom("demo " + demo.string(), log), 0);
    EXPECT_EQ(FileText(log), "");

    TypeRegistry registry;
    RegisterRoomFileTypes(registry);
    for (const DemoRoom& room : BuildDemoRooms()) {
        SCOPED_TRACE(room.fileName);
        const fs::path path = demo / room.fileName;
        std::ostringstream built;
        room.room->Write(built);
        EXPECT_EQ(FileText(path), built.str());

        ASSERT_EQ(RunKivRoom("dump " + path.string(), log), 0);
        std::ostringstream expected;
        DumpRoomFile(*ReadRoomFile(path.string(), registry), expected);
        const std::string printed = FileText(log);
        // Both dumps pass through the same mask, so what it hides cannot make them differ. The two
        // checks below look at the raw text; rfind from position 0 can match only at the very
        // start.
        EXPECT_EQ(MaskedDump(printed), MaskedDump(expected.str()));
        EXPECT_EQ(printed.rfind("Kiv Room: \n", 0), 0u);
        EXPECT_NE(printed.find("Texture List:\n0: "), std::string::npos);
    }

    // The models beside the rooms; each reads back as a room.
    for (const DemoRoom& model : BuildDemoModels()) {
        SCOPED_TRACE(model.fileName);
        const fs::path path = demo / model.fileName;
        std::ostringstream built;
        model.room->Write(built);
        EXPECT_EQ(FileText(path), built.str());
        EXPECT_NE(ReadRoomFile(path.string(), registry), nullptr);
    }

    // Where the texture loader looks: "tga\" + the upper-cased name.
    for (const DemoTexture& texture : BuildDemoTextures()) {
        SCOPED_TRACE(texture.name);
        const std::string name = TextureImagePath(texture.name, "TGA");
        // substr(4) drops the four characters "tga\", as the directory is joined separately here:
        // "tga\MAP.TGA" would become "MAP.TGA".
        InputFileStream stream((demo / "tga" / name.substr(4)).string());
        const auto image = ReadTGA(stream, name);
        ASSERT_TRUE(image);
        // A mismatch has to stop the test here, because the comparison below takes its length from
        // the image read and would run past the end of a smaller built one.
        ASSERT_EQ(image->Width(), texture.image->Width());
        ASSERT_EQ(image->Height(), texture.image->Height());
        ASSERT_EQ(image->Bits(), 24);
        EXPECT_TRUE(std::equal(image->Data(), image->Data() + image->Pixels().ByteSize(), texture.image->Data()));
    }
}

// As the game reads them from what kivroom demo wrote: a ceiling over every spot a troop can stand
// on, and every lamp shining on its own room's faces.
TEST(KivRoom, DemoRoomsHaveCeilingsAndLightsThatLightTheirRooms)
{
    TempDir dir;
    const fs::path demo = dir.Path() / "demo";
    ASSERT_EQ(RunKivRoom("demo " + demo.string(), dir.Path() / "log.txt"), 0);
    // A standing troop's head.
    constexpr float HeadHeight = 6.5f;
    const struct {
        std::string fileName;
        float ceilingHeight;
        // Lamps: omni and spot lights.
        int lamps;
    } cases[] = {{"Hall.kiv", 12, 2}, {"Corridor.kiv", 10, 2}, {"Office.kiv", 10, 2}};

    TypeRegistry registry;
    RegisterRoomFileTypes(registry);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto room = ReadRoomFile((demo / c.fileName).string(), registry);
        const BBox box = room->GetBBox();
        // The nearest face straight up from head height looks down at the ceiling's height.
        for (float x = box.min.x + 0.5f; x < box.max.x; x += 2.5f) {
            // Samples start 0.5 inside the box and step by 2.5, so a box from 0 to 10 is tried at
            // 0.5, 3, 5.5 and 8. The inset keeps them off walls on the box's sides.
            for (float y = box.min.y + 0.5f; y < box.max.y; y += 2.5f) {
                SegmentHit hit;
                ASSERT_TRUE(room->objects->SegmentNearestHit(0, {x, y, HeadHeight}, {x, y, box.max.z + 1}, &hit))
                    << x << ", " << y;
                EXPECT_FLOAT_EQ(hit.point.z, c.ceilingHeight) << x << ", " << y;
                EXPECT_LT(hit.mesh->triangles[static_cast<std::size_t>(hit.triangle)].normal.z, -0.99f);
            }
        }

        // Each lamp stands inside its room and lights the face it shines at: straight down for an
        // omni light, along its cone's axis for a spot (whose direction points back at the lamp).
        int lamps = 0;
        for (const auto& light : dynamic_cast<const LightList&>(*room->lights).Lights()) {
            // Spot lights pass this cast too, which is why both kinds count as lamps; the other
            // lights are left to the loop further down.
            const auto* omni = dynamic_cast<const OmniLight*>(light.get());
            if (!omni)
                continue;
            ++lamps;
            EXPECT_TRUE(box.Contains(omni->position)) << omni->position;
            const auto* spot = dynamic_cast<const SpotLight*>(omni);
            const Vertex3 shines = spot ? spot->direction.Negated() : Vertex3{0, 0, -1};
            SegmentHit hit;
            ASSERT_TRUE(
                room->objects->SegmentNearestHit(0, omni->position, omni->position + shines * omni->range, &hit))
                << omni->position;
            const Vertex3 normal = hit.mesh->triangles[static_cast<std::size_t>(hit.triangle)].normal;
            // A face turned to the lamp has its normal against the light's travel: a floor's (0,
            // 0, 1) with (0, 0, -1) gives -1.
            EXPECT_LT(normal.Dot(shines), 0.0f) << "faces away from the lamp at " << omni->position;
            const Vertex3 lit = omni->Contribution(0, hit.point, normal, false);
            // Well within its reach: at least 40% of its full strength.
            EXPECT_GT(lit.x + lit.y + lit.z, 0.4f * (omni->colour.x + omni->colour.y + omni->colour.z))
                << "at " << hit.point;
        }
        EXPECT_EQ(lamps, c.lamps);

        // A directional light (pointing back at its source) reaches the floor from the room's
        // middle at head height: it comes from above and lights faces turned to it.
        for (const auto& light : dynamic_cast<const LightList&>(*room->lights).Lights()) {
            const auto* sun = dynamic_cast<const DirLight*>(light.get());
            if (!sun)
                continue;
            const Vertex3 middle{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, HeadHeight};
            // Dividing by the length makes the 100 below a true distance: a direction of (0, 0, 2)
            // gives (0, 0, -1). From head height 6.5 the floor is reached as long as the light
            // falls by at least 0.065 per unit.
            const Vertex3 shines = sun->direction.Negated() / std::sqrt(sun->direction.LengthSquared());
            SegmentHit hit;
            ASSERT_TRUE(room->objects->SegmentNearestHit(0, middle, middle + shines * 100.0f, &hit));
            EXPECT_FLOAT_EQ(hit.point.z, 0.0f) << hit.point;
            EXPECT_LT(hit.mesh->triangles[static_cast<std::size_t>(hit.triangle)].normal.Dot(shines), 0.0f);
        }
    }
}

// The briefing's map as kivroom demo writes it: the rooms from above, drawn from their own
// geometry: floors in their textures' colours, walls, the doorways, the pillar, the start's arrow,
// and nothing outside the rooms.
TEST(KivRoom, DemoMapShowsTheRoomsFromAbove)
{
    TempDir dir;
    const fs::path demo = dir.Path() / "demo";
    ASSERT_EQ(RunKivRoom("demo " + demo.string(), dir.Path() / "log.txt"), 0);
    InputFileStream stream((demo / "tga" / "MAP.TGA").string());
    const auto image = ReadTGA(stream, "tga\\MAP.TGA");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), MapSize);
    ASSERT_EQ(image->Height(), MapSize);

    // Must outlive level, which holds bare pointers to these rooms.
    const std::vector<DemoRoom> rooms = BuildDemoRooms();
    std::vector<const RoomTemplate*> level;
    for (const DemoRoom& room : rooms)
        level.push_back(room.room.get());
    // This second map only turns world points into pixels through PixelOf and supplies the colour
    // names; the colours tested come from the written picture.
    const RoomMap map(level, MapSize);
    const std::vector<DemoTexture> textures = BuildDemoTextures();
    // An unknown name yields 0, so if both lookups failed the two colours would be equal and the
    // assertion below would stop the test.
    const auto mean = [&](const std::string& name) {
        const auto texture = std::ranges::find(textures, name, &DemoTexture::name);
        return texture == textures.end() ? 0u : RoomMap::MeanColour(*texture->image);
    };
    const std::uint32_t stone = mean("Floor.tga");
    const std::uint32_t carpet = mean("Carpet.tga");
    ASSERT_NE(stone, carpet);

    // Points are in feet, x to the east and y to the north. (55, 24) and (50, 25) both lie outside
    // the rooms: the grid is drawn there too, and the background shows only between its lines.
    const struct {
        Vertex2 point;
        std::uint32_t colour;
        const char* what;
    } cases[] = {
        {{25, 22}, stone, "the hall's floor"},
        {{12, 22}, stone, "the floor inside the pillar's walls"},
        {{60, 15}, stone, "the corridor's floor"},
        {{90, 15}, carpet, "the office's carpet"},
        {{55, 24}, RoomMap::Background, "outside, north of the corridor"},
        {{95, 28}, RoomMap::Background, "outside, north of the office"},
        {{50, 25}, RoomMap::GridColour, "the grid, 50 feet east"},
        {{20, 30}, RoomMap::WallColour, "the hall's north wall"},
        {{0, 5}, RoomMap::WallColour, "the hall's west wall"},
        {{40, 5}, RoomMap::WallColour, "the hall's east wall"},
        {{10, 22}, RoomMap::WallColour, "the pillar's west side"},
        {{60, 17.5f}, RoomMap::WallColour, "the corridor's north wall"},
        {{100, 15}, RoomMap::WallColour, "the office's east wall"},
        {{40, 15}, RoomMap::DoorColour, "the hall's doorway"},
        {{80, 15}, RoomMap::DoorColour, "the office's doorway"},
        {{28, 14}, StartMark, "the mission's start, looking south"},
        {{30.5f, 15}, stone, "beside the start, where an arrow looking east would reach"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vertex2 pixel = map.PixelOf(c.point);
        // The casts drop the fraction of the pixel position, and the mask drops the top byte,
        // leaving 24 bits of colour.
        EXPECT_EQ(image->Pixels().GetPixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y)) & 0xFFFFFF, c.colour)
            << "at " << pixel.x << ", " << pixel.y;
    }
    // North is up: the hall's north wall is nearer the top than its south wall.
    EXPECT_LT(map.PixelOf({20, 30}).y, map.PixelOf({20, 0}).y);

    // Nothing to map, or no room for it.
    const RoomTemplate empty;
    EXPECT_EQ(KivErrorText([&] { RoomMap({}, MapSize); }), "A room map needs rooms and at least 16 pixels a side.");
    EXPECT_EQ(KivErrorText([&] { RoomMap(level, 15); }), "A room map needs rooms and at least 16 pixels a side.");
    EXPECT_EQ(KivErrorText([&] { RoomMap({&empty}, MapSize); }), "The rooms have no bounded extent to map.");
}

TEST(KivRoom, DumpSaysWhichFileItCannotReadAndWhy)
{
    TempDir dir;
    const fs::path log = dir.Path() / "log.txt";
    const std::string lights = dir.Write("lights.kiv", LE32(24) + LE32(1) + LE32(2) + LE32(1));
    // The 24, 1, 2, 1 of lights.kiv appears again here, now inside a record that opens with 10, 3
    // and closes with 2, 1. That gets it past the first complaint, and it fails for want of a
    // camera.
    const std::string noCamera = dir.Write("nocamera.kiv",
                                           LE32(10) + LE32(3) + LE32(22) + LE32(1) + LE32(2) + LE32(1) + LE32(24) +
                                               LE32(1) + LE32(2) + LE32(1) + LE32(2) + LE32(1));
    const std::string missing = (dir.Path() / "missing.kiv").string();
    // A pipe would block the reader for good.
    const std::string pipe = (dir.Path() / "pipe.kiv").string();
    // Stopping here matters: without the pipe the path would simply be missing, and its case would
    // pass with the same message for the wrong reason.
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    const struct {
        std::string arguments;
        std::string output;
    } cases[] = {
        {"dump " + missing, "kivroom: Can't open file for input: " + missing + "\n"},
        {"dump " + pipe, "kivroom: Can't open file for input: " + pipe + "\n"},
        {"dump " + lights, "kivroom: " + lights + ": Not a kiv room file.\n"},
        {"dump " + noCamera, "kivroom: " + noCamera + ": Bad Kiv file (no camera)\n"},
        {"show " + lights, "usage: kivroom dump FILE\n       kivroom demo OUTDIR\n"},
        {"dump", "usage: kivroom dump FILE\n       kivroom demo OUTDIR\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A run ended by timeout is also nonzero, so the exact text below is what proves that the
        // tool refused by itself.
        EXPECT_NE(RunKivRoom(c.arguments, log), 0);
        EXPECT_EQ(FileText(log), c.output);
    }
}

} // namespace
