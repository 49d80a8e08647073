// The real kiv's control objects read their inputs through the HUD's value table: a part whose
// controller names the player's "vHealth" turns in play, while one naming a value the table lacks
// stands, with no box and no error.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"

#include "render/KivCamera.h"
#include "tools/DemoParts.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// A pole seven feet tall standing on anchor 1, whose frame is the model's own: a part that only
// its controller turns (the demo's door model plays an animation of its own).
std::string PoleFile()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.4f, -0.4f, 0.0f}, {0.4f, 0.4f, 7.0f}, {0.9f, 0.8f, 0.1f});
    auto objects = std::make_unique<DrawableList>();
    objects->Append(mesh.Build());
    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{1.0f, 1.0f, 1.0f}));
    auto anchors = std::make_unique<DrawableList>();
    anchors->Append(MarkerAnchor(1, {0, 0, 0}, {0, 1, 0}));
    const RoomTemplate pole(std::move(objects), std::move(lights), std::make_unique<TextureNameList>(),
                            std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()),
                            std::make_unique<DrawableList>(), std::make_unique<ObjectList>(), std::move(anchors));
    std::ostringstream out;
    pole.Write(out);
    return out.str();
}

// A vehicle of one pole that tips sideways (about the view's axis, seen from the start) as its
// input says, up to 90 degrees either way.
std::string PoleVehicle(const std::string& input)
{
    return "[Info]\nType=CONTROLOBJ\n[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Pole.kiv\n[1]\nRoom=1\n"
           "Controller=" +
        input + "\nCAxis=2\nCSettings=0 -90 90\n";
}

// Seen from the start, down the hall, the pole that health drives stands left of the corridor's
// door and the one whose input is absent right of it, above the rifle.
TEST_F(KivProcess, AVehiclePartTurnsByItsHudValueAndOneWithoutStands)
{
    dir_.Write("Pole.kiv", PoleFile());
    dir_.Write("driven.kof", PoleVehicle("vHealth"));
    dir_.Write("absent.kof", PoleVehicle("vNoSuchValue"));
    dir_.Write("Demo.LOB",
               std::string("[Room1]\nObjCount=2\nType1=driven.kof\nPos1=30 22 0 0\n"
                           "Type2=absent.kof\nPos2=30 8 0 0\n"));
    const Outcome outcome =
        RunScript("wait-play 120000\nsleep 500\nscreenshot\nsleep 1500\nscreenshot\nsleep 300\nquit\n");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> before = Shot(1);
    const std::unique_ptr<Image> after = Shot(2);
    ASSERT_TRUE(before && after);
    const Region driven{0, 0, before->Width() / 3, before->Height() * 2 / 3};
    const Region absent{before->Width() * 5 / 8, 0, 0, before->Height() * 3 / 5};
    EXPECT_GT(DifferingShareIn(*before, *after, 24, driven), 0.01) << "health turns its pole";
    EXPECT_LT(DifferingShareIn(*before, *after, 24, absent), 0.001) << "an absent input leaves its pole standing";
}

} // namespace
