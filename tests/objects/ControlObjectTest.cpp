/*
 * Checks how a vehicle description links its part sections into a tree, and how a placed vehicle
 * turns those parts and plays its sounds. The fixture stores one model file; Desc writes and loads
 * a description that uses it, and Place puts a vehicle made from that description into the world.
 * Inputs are bound while the description loads, so a test must put them into hudValues before
 * calling Desc and may change their values afterwards. Vehicles share the links in the
 * description, but each has its own part angles.
 */
#include "LevelKindsSupport.h"

#include "objects/ControlObject.h"
#include "objects/ControlObjectDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// The twelve elements are three rows of four, with the translation in 3, 7 and 11.
void ExpectNear(const Matrix34& actual, const Matrix34& expected)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << "element " << i;
}

// Arm.kiv: a triangle with anchor 1 (its pivot, turned off the world axes) and anchor 2 (where a
// child hangs), both away from the origin.
class ControlObjectTest : public LevelKindsTest {
protected:
    ControlObjectTest()
    {
        std::vector<std::unique_ptr<KivAnchor>> anchors;
        anchors.push_back(AnchorAt(1, {{1, 0, 0}, {3, 0, 1}, {2, 1, 3}}));
        anchors.push_back(AnchorAt(2, {{5, 0, 0}, {7, 0, 0}, {6, 0, 2}}));
        // The frames are copied out before the anchors are moved into the room file, since the
        // vector no longer holds them after that.
        pivot = anchors[0]->frame;
        hook = anchors[1]->frame;
        world().files.Add("Arm.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(2))), std::move(anchors)));
    }

    // A vehicle whose parts sections follow; every part shows Arm.kiv.
    ControlObjectDesc& Desc(std::int32_t parts, const std::string& sections, const std::string& type = "CONTROLOBJ")
    {
        // The counter gives each call within a test its own file, Car1.kof, Car2.kof and so on, so
        // no description overwrites another.
        const std::string name = "Car" + std::to_string(++files_) + ".kof";
        // NumAnims is the number of part sections, named [1], [2] and up. With NumRooms=1, the
        // only valid model number in a part's Room line is 1.
        world().files.Add(name,
                          "[Info]\nType=" + type + "\n[Stats]\nNumRooms=1\nNumAnims=" + std::to_string(parts) +
                              "\n[Room1]\nRoom=Arm.kiv\n" + sections);
        auto* desc = dynamic_cast<ControlObjectDesc*>(world().LoadObjectFile(name));
        EXPECT_NE(desc, nullptr);
        return *desc;
    }
    // The fixture takes ownership of the vehicle; the reference is good only while the fixture
    // keeps it.
    ControlObject& Place(ControlObjectDesc& desc)
    {
        Mover start;
        start.room = WorldFixture::FlatRoom;
        start.startTime = fixture.now;
        return fixture.Add(std::make_unique<ControlObject>(world(), desc, start, 0));
    }

    Matrix34 pivot;
    Matrix34 hook;

private:
    int files_ = 0;
};

TEST_F(ControlObjectTest, AnInputTurnsAPartWithinItsSettings)
{
    world().hudValues["vSteer"] = 100.0f;
    // CSettings gives the starting angle and the lower and upper limits in degrees, while the
    // vehicle holds its value in radians.
    ControlObjectDesc& desc = Desc(1, "[1]\nRoom=1\nController=vSteer\nCSettings=0 -45 45\n");
    ControlObject& car = Place(desc);
    fixture.Tick();
    EXPECT_NEAR(car.Parts()[0].value, 0.01f, 1e-6f);
    // An input of 100 adds 0.01 per tick, so 100 ticks would reach 1.0 radian. The limit of 45
    // degrees, about 0.785, stops it earlier.
    fixture.Tick(99);
    EXPECT_NEAR(car.Parts()[0].value, 45.0f * Pi / 180.0f, 1e-5f);
    world().hudValues["vSteer"] = -1000.0f;
    fixture.Tick(200);
    EXPECT_NEAR(car.Parts()[0].value, -45.0f * Pi / 180.0f, 1e-5f);
    // The description keeps its first settings.
    EXPECT_FLOAT_EQ(desc.controllers[0].value, 0.0f);
}

TEST_F(ControlObjectTest, PartsWithoutAnInputOrSettingsStayPut)
{
    ControlObjectDesc& desc = Desc(2,
                                   "[1]\nRoom=1\nController=vMissing\nCSettings=10 -45 45\n"
                                   "[2]\nRoom=1\n");
    // This entry comes after the description was loaded, so the controller has not bound to it and
    // the part stays at its starting 10 degrees.
    world().hudValues["vMissing"] = 5.0f;
    ControlObject& car = Place(desc);
    fixture.Tick(10);
    EXPECT_NEAR(car.Parts()[0].value, 10.0f * Pi / 180.0f, 1e-6f);
    EXPECT_FLOAT_EQ(car.Parts()[1].value, 0.0f);
}

TEST_F(ControlObjectTest, TwoVehiclesOfOneFileTurnApart)
{
    world().hudValues["vSteer"] = 100.0f;
    ControlObjectDesc& desc = Desc(1, "[1]\nRoom=1\nController=vSteer\nCSettings=0 -45 45\n");
    ControlObject& first = Place(desc);
    ControlObject& second = Place(desc);
    first.UpdateControls(world(), 0);
    first.UpdateControls(world(), 40);
    second.UpdateControls(world(), 40);
    // Two updates give 0.02 and one gives 0.01: the angle belongs to the vehicle, and the second
    // does not pick up where the first stands.
    EXPECT_NEAR(first.Parts()[0].value, 0.02f, 1e-6f);
    EXPECT_NEAR(second.Parts()[0].value, 0.01f, 1e-6f);
}

TEST_F(ControlObjectTest, TimeDrivenPartsTurnOncePer10Seconds)
{
    const ControlObjectDesc& desc = Desc(1, "[1]\nRoom=1\nCAxis=12\n");
    const ControllerRecord& part = desc.controllers[0];
    const ControlObject& car = Place(const_cast<ControlObjectDesc&>(desc));
    // The axis is the second column of the pivot frame, reversed.
    const Vertex3 axis = Vertex3{pivot.m[1], pivot.m[5], pivot.m[9]}.Negated();
    for (const std::int32_t t : {0, 2500, 5000, 7500, 10000, 12500}) {
        SCOPED_TRACE(t);
        Matrix34 expected;
        // The angle is -Pi * t / 5000: a quarter turn at 2500, a full one at 10000, and at 12500
        // the same position as at 2500.
        expected.SetRotationAxis(axis, -Pi * static_cast<float>(t) * 0.0002f);
        ExpectNear(car.Turn(part, t), expected);
    }
    ExpectNear(car.Turn(part, 10000), Matrix34());
    // The root turns about its pivot: the pivot stays where it is.
    const auto placed = car.PlaceParts(Matrix34(), 2500);
    ASSERT_EQ(placed.size(), 1u);
    const Vertex3 origin{pivot.m[3], pivot.m[7], pivot.m[11]};
    const Vertex3 moved = placed[0].transform.TransformPoint(origin);
    EXPECT_NEAR((moved - origin).LengthSquared(), 0.0f, 1e-8f);
}

// An anchor line starts with the anchor's number in the parent's model and the child's part
// number, so "2 2 2" hangs part 2 on anchor 2. Read from the right, each product moves a point
// into the anchor's frame, turns it there and moves it back; the child's result then goes through
// the parent's complete transform.
TEST_F(ControlObjectTest, ChildrenTurnAboutTheirAnchorInTheParentsFrame)
{
    ControlObjectDesc& desc =
        Desc(2,
             "[1]\nRoom=1\nCSettings=30 -90 90\nAnchorCount=1\nAnchor1=2 2 2\n[2]\nRoom=1\nCAxis=3\nCSettings=20 "
             "-90 90\n");
    const ControlObject& car = Place(desc);
    Matrix34 placement;
    placement.SetTranslation({10, 20, 0});
    const auto placed = car.PlaceParts(placement, 0);
    ASSERT_EQ(placed.size(), 2u);
    const Matrix34 root =
        placement.Multiply(pivot).Multiply(car.Turn(car.Parts()[0], 0)).Multiply(pivot.InverseRigid());
    ExpectNear(placed[0].transform, root);
    // Part indexes count from 0, so this is section [2].
    EXPECT_EQ(placed[1].part, 1);
    ExpectNear(placed[1].transform,
               root.Multiply(hook).Multiply(car.Turn(car.Parts()[1], 0)).Multiply(hook.InverseRigid()));
}

TEST_F(ControlObjectTest, BadLinksAreSkipped)
{
    // 1 -> 2 -> 3 -> 1 closes a cycle; 3 -> 9 and 3 -> 0 name no part; part 4's model is out of range.
    const ControlObjectDesc& desc =
        Desc(4,
             "[1]\nRoom=1\nAnchorCount=1\nAnchor1=2 2 2\n"
             "[2]\nRoom=1\nAnchorCount=1\nAnchor1=2 3 2\n"
             "[3]\nRoom=1\nAnchorCount=4\nAnchor1=2 1 2\nAnchor2=2 9 2\nAnchor3=2 0 2\nAnchor4=0 2 2\n"
             "[4]\nRoom=2\n");
    // Links are stored as indexes from 0, so part 2 of the file becomes 1. A bad link keeps its
    // place as -1, which gives part 3 four entries for its AnchorCount of 4; code that walks the
    // list has to skip them.
    EXPECT_EQ(desc.controllers[0].children, std::vector<std::int32_t>{1});
    EXPECT_EQ(desc.controllers[1].children, std::vector<std::int32_t>{2});
    EXPECT_EQ(desc.controllers[2].children, (std::vector<std::int32_t>{-1, -1, -1, -1}));
    // Model numbers count from 1, which leaves 0 to mean that the part has no model.
    EXPECT_EQ(desc.controllers[3].subModel, 0);
    const ControlObject& car = Place(const_cast<ControlObjectDesc&>(desc));
    // The chain places parts 1, 2 and 3 once each. Without the cut link from 3 back to 1,
    // following the children would never end.
    EXPECT_EQ(car.PlaceParts(Matrix34(), 0).size(), 3u);

    // A link whose anchor the model lacks is skipped too.
    const ControlObjectDesc& missing = Desc(2, "[1]\nRoom=1\nAnchorCount=1\nAnchor1=7 2 2\n[2]\nRoom=1\n");
    EXPECT_EQ(missing.controllers[0].children, std::vector<std::int32_t>{-1});
}

TEST_F(ControlObjectTest, CountsOutOfRangeAndEmptyVehicles)
{
    using ::testing::HasSubstr;
    EXPECT_THAT(KivErrorText([&] { Desc(1, "[1]\nRoom=1\nAnchorCount=1025\n"); }), HasSubstr("AnchorCount 1025"));
    EXPECT_THAT(KivErrorText([&] { Desc(1, "[1]\nRoom=1\nAnchorCount=-1\n"); }), HasSubstr("AnchorCount -1"));
    // No parts at all is valid, unlike a bad count: the vehicle can be placed and simply yields no
    // transforms.
    ControlObjectDesc& empty = Desc(0, "");
    EXPECT_TRUE(Place(empty).PlaceParts(Matrix34(), 0).empty());
}

// An anchor line's numbers are written as floats; one that is no integer at all names the file,
// the section and the key.
TEST_F(ControlObjectTest, AnchorNumbersBeyondAnyIntegerAreRefused)
{
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    // The bad number stands first, second and third in turn, so all three positions are covered.
    // Even -3e9 is below the 32-bit minimum of -2147483648, and converting such a float to an
    // integer is undefined, so the range has to be checked before the conversion.
    for (const std::string line : {"Anchor1=1e30\n", "Anchor1=2 -3e9 2\n", "Anchor1=2 2 3e38\n"}) {
        // The file name appears in upper case, and its number changes with each pass, so the parts
        // around the number are matched separately.
        EXPECT_THAT(KivErrorText([&] { Desc(1, "[1]\nRoom=1\nAnchorCount=1\n" + line); }),
                    AllOf(HasSubstr("CAR"), HasSubstr(".KOF"), HasSubstr("[1] Anchor1")))
            << line;
    }
}

TEST_F(ControlObjectTest, ALowerCaseTypeStillReadsItsModels)
{
    const ControlObjectDesc& desc = Desc(1, "[1]\nRoom=1\n", "controlobj");
    ASSERT_EQ(desc.GetSubModelCount(), 1);
    EXPECT_NE(desc.subModels[0].model, nullptr);
    // The number from the file is kept as it is: subModel 1 refers to subModels[0].
    EXPECT_EQ(desc.controllers[0].subModel, 1);
}

TEST_F(ControlObjectTest, HornAndEngineFollowTheirInputs)
{
    // Without inputs in the table a vehicle is silent.
    ControlObject& quiet = Place(Desc(1, "[1]\nRoom=1\n"));
    // Drops sounds recorded up to now, so the check below sees only those of the update.
    world().sounds.clear();
    quiet.UpdateControls(world(), 0);
    EXPECT_TRUE(world().sounds.empty());

    // Inputs are looked up with the description, and read at every update.
    world().hudValues = {{"vHorn", 1}, {"vEngineStart", 0}, {"vEngineStop", 0}};
    ControlObject& car = Place(Desc(1, "[1]\nRoom=1\n"));
    car.UpdateControls(world(), 0);
    world().hudValues["vHorn"] = 0;
    world().hudValues["vEngineStart"] = 1;
    car.UpdateControls(world(), 40);
    world().hudValues["vEngineStart"] = 0;
    world().hudValues["vEngineStop"] = 1;
    car.UpdateControls(world(), 80);
    std::vector<std::int32_t> played;
    // Stop calls are recorded as -1 and sounds on this car by their flags, which keeps both kinds
    // in one ordered list. The three updates add 1 for the horn, 1 and 17 for the engine start,
    // then -1 and 1 for the engine stop.
    for (const SoundCall& call : world().sounds) {
        if (call.kind == SoundCall::Stop) {
            played.push_back(-1);
        } else if (call.kind == SoundCall::OnObject && call.objectId == car.objectId) {
            EXPECT_FLOAT_EQ(call.range, 1000.0f);
            played.push_back(call.flags);
        }
    }
    // Horn; start and loop; the loop stopped, then the stop sound.
    EXPECT_EQ(played, (std::vector<std::int32_t>{1, 1, 17, -1, 1}));
}

} // namespace
