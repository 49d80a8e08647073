/*
 * Builds lights from values or from block bytes and checks what they write, print, enclose and
 * contribute at a point. GoldenLights supplies the same four lights and their bytes to the single
 * round trip and to the list read, so a change of block layout shows in both. The formula tests
 * call Contribution directly and compare through ExpectColour with a small tolerance. The shadow
 * scene is static state of Light, so a test that sets one must clear it before its scene is
 * destroyed.
 */
#include "WorldTestSupport.h"

#include "world/Drawable.h"
#include "world/Light.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class LightTest : public WorldBlockTest { };

void ExpectColour(const Vertex3& actual, const Vertex3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

const Vertex3 White{1.0f, 1.0f, 1.0f};
const Vertex3 Up{0.0f, 0.0f, 1.0f};

// ---- block forms ----

struct GoldenLight {
    const char* name;
    // Shared, because the braced list in GoldenLights copies its elements and a unique_ptr could
    // not be copied.
    std::shared_ptr<Light> light;
    std::string bytes;
    // Written out by hand as a second check on the bytes: the spot light's 2 integers and 14
    // floats of 4 bytes make 64.
    std::size_t size;
};

std::vector<GoldenLight> GoldenLights()
{
    // Each block begins with the kind's type id, then a 1, then the fields. The directions are
    // given with lengths 2 and 3 but written as (0,0,1), since the constructors normalise them.
    return {
        {"ambient", std::make_shared<AmbientLight>(Vertex3{0.25f, 0.5f, 1.0f}),
         Bytes().I(5).I(1).V3(0.25f, 0.5f, 1.0f).str(), 20},
        {"omni", std::make_shared<OmniLight>(Vertex3{1, 0.5f, 0}, 10.0f, 100.0f, 7.0f, Vertex3{1, 2, 3}),
         Bytes().I(6).I(1).V3(1, 0.5f, 0).F(10).F(100).F(7).V3(1, 2, 3).str(), 44},
        {"directional", std::make_shared<DirLight>(Vertex3{0.5f, 0.5f, 0.5f}, Vertex3{0, 0, 2}),
         Bytes().I(7).I(1).V3(0.5f, 0.5f, 0.5f).V3(0, 0, 1).str(), 32},
        {"spot",
         std::make_shared<SpotLight>(Vertex3{1, 1, 1}, 5.0f, 50.0f, 0.0f, Vertex3{0, 0, 10}, Vertex3{0, 0, 3}, 30.0f,
                                     60.0f),
         Bytes().I(8).I(1).V3(1, 1, 1).F(5).F(50).F(0).V3(0, 0, 10).V3(0, 0, 1).F(30).F(60).str(), 64},
    };
}

TEST_F(LightTest, EachKindWritesItsGoldenBytesAndReadsBackTheSame)
{
    for (const auto& golden : GoldenLights()) {
        SCOPED_TRACE(golden.name);
        const std::string written = WrittenBytes(*golden.light);
        EXPECT_EQ(written.size(), golden.size);
        EXPECT_EQ(written, golden.bytes);

        // Read from the golden bytes, not from what was just written, so reader and writer are
        // checked apart.
        auto read = Read(golden.bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->TypeId(), golden.light->TypeId());
        EXPECT_EQ(read->Category(), 2);
        // No box is stored in the bytes; a light that was read has to work it out again from its
        // fields.
        EXPECT_TRUE(read->GetBBox().Equals(golden.light->GetBBox()));
        EXPECT_EQ(WrittenBytes(*read), golden.bytes);
    }
}

TEST_F(LightTest, EmptyListIsItsHeaderAndTheEndPair)
{
    LightList list;
    // The pair 2, 1 closes the list. There is no count of members, so an empty list is four
    // integers, 16 bytes.
    const std::string expected = Bytes().I(24).I(1).I(2).I(1).str();
    EXPECT_EQ(WrittenBytes(list), expected);
    EXPECT_EQ(expected.size(), 16u);
    EXPECT_TRUE(list.GetBBox().empty);

    auto read = Read(expected);
    ASSERT_NE(read, nullptr);
    auto* readList = dynamic_cast<LightList*>(read.get());
    ASSERT_NE(readList, nullptr);
    EXPECT_TRUE(readList->Lights().empty());
    EXPECT_TRUE(readList->GetBBox().empty);
}

TEST_F(LightTest, ListReadsItsLightsInOrderAndUnitesTheirBoxes)
{
    std::string bytes = Bytes().I(24).I(1).str();
    for (const auto& golden : GoldenLights())
        bytes += golden.bytes;
    bytes += Bytes().I(2).I(1).str();

    auto read = Read(bytes);
    auto* list = dynamic_cast<LightList*>(read.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Lights().size(), 4u);
    EXPECT_EQ(list->Lights()[0]->TypeId(), 5);
    EXPECT_EQ(list->Lights()[1]->TypeId(), 6);
    EXPECT_EQ(list->Lights()[2]->TypeId(), 7);
    EXPECT_EQ(list->Lights()[3]->TypeId(), 8);
    // The ambient and directional lights reach everywhere, and one such member is enough to make
    // the united box full.
    EXPECT_TRUE(list->GetBBox().full);
    EXPECT_EQ(WrittenBytes(*list), bytes);
}

TEST_F(LightTest, ReadLightsKeepTheirStoredDirections)
{
    // Made from values a direction is normalised; read from a file it stays as stored.
    const std::string bytes = Bytes().I(7).I(1).V3(1, 1, 1).V3(0, 0, 2).str();
    auto read = Read(bytes);
    auto* light = dynamic_cast<DirLight*>(read.get());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->direction, (Vertex3{0, 0, 2}));
    // Normalising on read would write (0,0,1) here and change a file that was merely loaded and
    // saved.
    EXPECT_EQ(WrittenBytes(*light), bytes);
}

TEST_F(LightTest, PointLightBoxesFollowTheirRange)
{
    // The box is the position plus and minus the range of 10, so x runs from 1 - 10 = -9 to 11.
    // The near radius of 1 has no part in it.
    const OmniLight ranged(White, 1.0f, 10.0f, 0.0f, Vertex3{1, 2, 3});
    EXPECT_FALSE(ranged.GetBBox().full);
    EXPECT_EQ(ranged.GetBBox().min, (Vertex3{-9, -8, -7}));
    EXPECT_EQ(ranged.GetBBox().max, (Vertex3{11, 12, 13}));

    EXPECT_TRUE(OmniLight(White, 1.0f, 0.0f, 0.0f, Vertex3{}).GetBBox().full);
    EXPECT_TRUE(OmniLight(White, 1.0f, -5.0f, 0.0f, Vertex3{}).GetBBox().full);
    EXPECT_TRUE(AmbientLight(White).GetBBox().full);
    EXPECT_TRUE(DirLight(White, Up).GetBBox().full);

    LightList list;
    list.Append(std::make_unique<OmniLight>(White, 1.0f, 1.0f, 0.0f, Vertex3{0, 0, 0}));
    list.Append(std::make_unique<OmniLight>(White, 1.0f, 1.0f, 0.0f, Vertex3{10, 0, 0}));
    EXPECT_EQ(list.GetBBox().min, (Vertex3{-1, -1, -1}));
    EXPECT_EQ(list.GetBBox().max, (Vertex3{11, 1, 1}));
}

TEST_F(LightTest, BadListsAreErrorsNamingTheFile)
{
    // A texture list is a known block but not a light.
    const std::string notALight = Bytes().I(24).I(1).I(9).I(1).I(1).S("wall").I(2).I(1).I(2).I(1).str();
    // A whole ambient light but no closing pair. The omni light below breaks off after the first
    // of its three numbers, before its position.
    const std::string withoutEnd = Bytes().I(24).I(1).I(5).I(1).V3(1, 1, 1).str();
    const std::string shortOmni = Bytes().I(24).I(1).I(6).I(1).V3(1, 1, 1).F(1).str();
    for (const std::string& bytes : {notALight, withoutEnd, shortOmni}) {
        const std::string error = ErrorOf(bytes);
        EXPECT_NE(error.find("room.kiv"), std::string::npos) << error;
    }
}

// ---- dumps ----

TEST_F(LightTest, DumpsPrintEachKind)
{
    LightList list;
    list.Append(std::make_unique<AmbientLight>(Vertex3{0.5f, 0.25f, 1}));
    list.Append(std::make_unique<OmniLight>(Vertex3{1, 0, 0}, 1.0f, 2.0f, 3.0f, Vertex3{1, 2, 3}));
    list.Append(std::make_unique<SpotLight>(Vertex3{1, 1, 1}, 1.0f, 2.0f, 3.0f, Vertex3{4, 5, 6}, Vertex3{0, 0, 1},
                                            30.0f, 45.5f));
    list.Append(std::make_unique<DirLight>(Vertex3{0, 1, 0}, Vertex3{1, 0, 0}));
    // Compared as one string, so order, spacing and line breaks count. The ranges of the point and
    // spot lights are not printed, but the spot light's two angles are.
    EXPECT_EQ(DumpOf(list),
              "Light List:\n"
              "Ambient Light: color (0.5,0.25,1)\n"
              "Omni Light: \n color: (1,0,0)\n position: (1,2,3)\n"
              "Spot Light: \n color:      (1,1,1)\n position:   (4,5,6)\n direction:  (0,0,1)\n"
              " inner: 30 outer: 45.5\n"
              "Dir Light: \n color: (0,1,0)\n direction: (1,0,0)\n");
}

// ---- light formulas ----

struct ContributionCase {
    const char* name;
    std::shared_ptr<Light> light;
    Vertex3 point;
    Vertex3 normal;
    Vertex3 expected;
};

TEST_F(LightTest, ContributionsFollowTheLightFormulas)
{
    const Vertex3 red{1, 0, 0};
    const Vertex3 above{0, 0, 10};
    auto unlimited = std::make_shared<OmniLight>(red, 0.0f, 0.0f, 0.0f, above);
    // Full strength up to distance 2, then a straight fall to nothing at 12. At height 3 the
    // distance is 7, giving (12 - 7) / (12 - 2) = 0.5; at height -3 it is 13 and the result is
    // black.
    auto ranged = std::make_shared<OmniLight>(red, 2.0f, 12.0f, 0.0f, above);
    // Cone of 60 degrees full aperture, soft from 30; pointing from the floor up to the light.
    auto spot = std::make_shared<SpotLight>(red, 0.0f, 100.0f, 0.0f, above, Up, 30.0f, 60.0f);
    auto spotNoRange = std::make_shared<SpotLight>(red, 0.0f, 0.0f, 0.0f, above, Up, 30.0f, 60.0f);
    // Inner and outer aperture are equal, so there is no soft band and the light ends sharply at
    // 40 degrees: 19.9 off the axis is 39.8 doubled and lit, 20.1 is 40.2 and dark.
    auto hardSpot = std::make_shared<SpotLight>(red, 0.0f, 100.0f, 0.0f, above, Up, 40.0f, 40.0f);
    auto sun = std::make_shared<DirLight>(red, Vertex3{0, 0, 1});

    // Point (x, 0, 0) under a light at height 10: the off-axis angle is atan(x / 10).
    const float x20 = 10.0f * std::tan(20.0f * 3.14159265f / 180.0f); // 40 degrees doubled
    const float cos20 = std::cos(20.0f * 3.14159265f / 180.0f);
    // The distance to the point is 10 / cos 20, about 10.64, so with a range of 100 about 0.894 of
    // the light is left.
    const float spotFalloff = (100.0f - 10.0f / cos20) / 100.0f;
    // Point and spot lights add 0.25 to the cosine and keep the sum within 0 to 1. At 20 degrees
    // 0.94 + 0.25 gives 1, at 90 degrees 0.25 is left, and from behind -1 + 0.25 gives nothing.
    // The directional light uses the bare cosine: 0.5 at 60 degrees.
    const float spotFacing = std::min(1.0f, cos20 + 0.25f);

    // The soft edge falls evenly from inner to outer aperture: at 40 degrees, between 30 and 60,
    // (60 - 40) / 30 = 2/3 is left. The point at x = 10 is 45 degrees off the axis, 90 doubled,
    // and so outside. At the light's own position there is no direction to measure, and the full
    // colour is expected even with the normal pointing down.
    const std::vector<ContributionCase> cases = {
        {"omni facing the light", unlimited, {0, 0, 0}, Up, red},
        {"omni facing away 90 degrees", unlimited, {0, 0, 0}, {1, 0, 0}, red * 0.25f},
        {"omni behind the surface", unlimited, {0, 0, 0}, {0, 0, -1}, {}},
        {"omni without range at any distance",
         std::make_shared<OmniLight>(red, 0.0f, 0.0f, 0.0f, Vertex3{0, 0, 1e6f}),
         {0, 0, 0},
         Up,
         red},
        {"omni at its own position", unlimited, above, {0, 0, -1}, red},
        {"omni within the near radius", ranged, {0, 0, 9}, Up, red},
        {"omni past the near radius", ranged, {0, 0, 3}, Up, red * ((12.0f - 7.0f) / (12.0f - 2.0f))},
        {"omni beyond its range", ranged, {0, 0, -3}, Up, {}},
        {"spot on its axis", spot, {0, 0, 0}, Up, red * 0.9f},
        {"spot in the soft edge", spot, {x20, 0, 0}, Up, red * (spotFacing * spotFalloff * (60.0f - 40.0f) / 30.0f)},
        {"spot outside the cone", spot, {10, 0, 0}, Up, {}},
        {"spot without range has no soft edge", spotNoRange, {x20, 0, 0}, Up, red * spotFacing},
        {"spot without range still cuts at the cone", spotNoRange, {10, 0, 0}, Up, {}},
        {"hard spot just inside",
         hardSpot,
         {10.0f * std::tan(19.9f * 3.14159265f / 180.0f), 0, 0},
         Up,
         red *
             (std::min(1.0f, std::cos(19.9f * 3.14159265f / 180.0f) + 0.25f) *
              (100.0f - 10.0f / std::cos(19.9f * 3.14159265f / 180.0f)) / 100.0f)},
        {"hard spot just outside", hardSpot, {10.0f * std::tan(20.1f * 3.14159265f / 180.0f), 0, 0}, Up, {}},
        {"sun overhead", sun, {5, 5, 5}, Up, red},
        {"sun at 60 degrees", sun, {5, 5, 5}, {0, std::sqrt(3.0f) / 2.0f, 0.5f}, red * 0.5f},
        {"sun from behind", sun, {5, 5, 5}, {0, 0, -1}, {}},
        {"ambient everywhere",
         std::make_shared<AmbientLight>(Vertex3{0.1f, 0.2f, 0.3f}),
         {1e6f, 0, 0},
         {0, 0, -1},
         {0.1f, 0.2f, 0.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectColour(c.light->Contribution(0.0f, c.point, c.normal, false), c.expected);
    }
}

TEST_F(LightTest, ListSumsItsLightsInsideItsBoxLimitedToOne)
{
    LightList list;
    list.Append(std::make_unique<OmniLight>(Vertex3{0.75f, 0.5f, 0}, 0.0f, 20.0f, 0.0f, Vertex3{0, 0, 10}));
    list.Append(std::make_unique<OmniLight>(Vertex3{0.75f, 0.25f, 0.1f}, 0.0f, 20.0f, 0.0f, Vertex3{0, 0, 10}));
    // Facing the lights, 10 from them, range 20 and no near radius: half strength each.
    ExpectColour(list.Contribution(0.0f, Vertex3{0, 0, 0}, Up, false), Vertex3{0.75f, 0.375f, 0.05f});
    // At distance 1 each light keeps 0.95. Red sums to 1.5 * 0.95 = 1.425 and is cut to 1, while
    // green and blue keep 0.7125 and 0.095: the limit works on each component without scaling the
    // others.
    ExpectColour(list.Contribution(0.0f, Vertex3{0, 0, 9}, Up, false), Vertex3{1.0f, 0.7125f, 0.095f});
    // Outside the list's box nothing is lit.
    ExpectColour(list.Contribution(0.0f, Vertex3{100, 0, 0}, Up, false), Vertex3{});

    LightList empty;
    ExpectColour(empty.Contribution(0.0f, Vertex3{}, Up, false), Vertex3{});
}

// A scene whose segment test answers as told and remembers what it was asked.
class BlockingScene : public Drawable {
public:
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 22; }
    bool SegmentHitsAny(float, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override
    {
        ++calls;
        from = start;
        to = end;
        wantedHit = hit != nullptr;
        return blocks;
    }

    bool blocks = true;
    int calls = 0;
    Vertex3 from;
    Vertex3 to;
    bool wantedHit = false;
};

TEST_F(LightTest, ShadowsAskTheSceneFromTheLightToThePoint)
{
    BlockingScene scene;
    const OmniLight omni(White, 0.0f, 0.0f, 0.0f, Vertex3{0, 0, 10});
    const SpotLight spot(White, 0.0f, 0.0f, 0.0f, Vertex3{0, 0, 10}, Up, 90.0f, 90.0f);
    const DirLight sun(White, Up);
    // The scene pointer is static in Light and would outlive this test. Declared after scene, this
    // guard is destroyed before it, so the pointer is cleared while the scene still exists, even
    // if the test ends early.
    struct Reset {
        ~Reset() { Light::SetShadowScene(nullptr); }
    } reset;

    // No scene: nothing is shadowed.
    ExpectColour(omni.Contribution(0.0f, Vertex3{}, Up, true), White);

    Light::SetShadowScene(&scene);
    EXPECT_EQ(Light::ShadowScene(), &scene);
    ExpectColour(omni.Contribution(0.0f, Vertex3{}, Up, true), Vertex3{});
    EXPECT_EQ(scene.from, (Vertex3{0, 0, 10}));
    EXPECT_EQ(scene.to, (Vertex3{}));
    // The light needs only a yes or no, so it passes a null hit.
    EXPECT_FALSE(scene.wantedHit);
    ExpectColour(spot.Contribution(0.0f, Vertex3{}, Up, true), Vertex3{});
    // Without the shadow flag, and for directional lights, the scene is not asked.
    const int asked = scene.calls;
    ExpectColour(omni.Contribution(0.0f, Vertex3{}, Up, false), White);
    ExpectColour(sun.Contribution(0.0f, Vertex3{}, Up, true), White);
    EXPECT_EQ(scene.calls, asked);

    scene.blocks = false;
    ExpectColour(omni.Contribution(0.0f, Vertex3{}, Up, true), White);
}

// ---- records and ambient ----

TEST_F(LightTest, DescribeExportsOneRecordPerLight)
{
    auto inner = std::make_unique<LightList>();
    inner->Append(std::make_unique<DirLight>(Vertex3{0, 1, 0}, Vertex3{0, 0, 5}));
    auto outer = std::make_unique<LightList>();
    outer->Append(std::make_unique<AmbientLight>(Vertex3{0.1f, 0.2f, 0.3f}));
    outer->Append(std::make_unique<SpotLight>(Vertex3{1, 0, 0}, 0.0f, 0.0f, 0.0f, Vertex3{4, 5, 6}, Up, 1.0f, 2.0f));
    outer->Append(std::move(inner));

    // A null target only counts. The nested list adds its own light but no record for itself:
    // ambient, spot and inner directional make 3.
    EXPECT_EQ(outer->Describe(nullptr), 3);
    std::vector<LightRecord> records;
    ASSERT_EQ(outer->Describe(&records), 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, 0.0f);
    EXPECT_EQ(records[0].colour, (Vertex3{0.1f, 0.2f, 0.3f}));
    // The kinds are 0 for ambient, 1 for directional and 2 for spot. The field where holds the
    // spot light's position but the directional light's direction.
    EXPECT_EQ(records[1].kind, 2.0f);
    EXPECT_EQ(records[1].where, (Vertex3{4, 5, 6}));
    EXPECT_EQ(records[2].kind, 1.0f);
    EXPECT_EQ(records[2].colour, (Vertex3{0, 1, 0}));
    EXPECT_EQ(records[2].where, (Vertex3{0, 0, 1}));
}

TEST_F(LightTest, SetAmbientRecoloursTheFirstAmbientOrAddsOne)
{
    LightList list;
    // Put first so that a search by base class would pick it by mistake; the light wanted is the
    // second.
    list.Append(std::make_unique<OmniLight>(White, 0.0f, 5.0f, 0.0f, Vertex3{}));
    list.Append(std::make_unique<AmbientLight>(Vertex3{0.1f, 0.1f, 0.1f}));
    list.SetAmbient(Vertex3{0.5f, 0.5f, 0.5f});
    ASSERT_EQ(list.Lights().size(), 2u);
    // The point light derives from the ambient kind but is not one.
    EXPECT_EQ(static_cast<const OmniLight&>(*list.Lights()[0]).colour, White);
    EXPECT_EQ(static_cast<const AmbientLight&>(*list.Lights()[1]).colour, (Vertex3{0.5f, 0.5f, 0.5f}));

    LightList withoutAmbient;
    withoutAmbient.Append(std::make_unique<OmniLight>(White, 0.0f, 5.0f, 0.0f, Vertex3{}));
    EXPECT_FALSE(withoutAmbient.GetBBox().full);
    withoutAmbient.SetAmbient(Vertex3{0.25f, 0.25f, 0.25f});
    ASSERT_EQ(withoutAmbient.Lights().size(), 2u);
    EXPECT_EQ(withoutAmbient.Lights()[1]->TypeId(), 5);
    // The new ambient light must widen the list's box too, since a list gives nothing at points
    // outside its box and the ambient light would otherwise stop at the omni light's range.
    EXPECT_TRUE(withoutAmbient.GetBBox().full);
}

} // namespace
