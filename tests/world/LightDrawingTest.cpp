// Lights handed to the renderer and to drawables: hardware light calls, lighting in place and as
// placed, the cheap lighting of models with their own buffers, and the buffer sets.
#include "DrawingTestSupport.h"

#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/Light.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Counts the lights that reach it in place.
class LitInPlaceProbe : public Drawable {
public:
    explicit LitInPlaceProbe(const BBox& bounds) { box = bounds; }
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 98; }
    bool LightBy(std::int32_t, const ::Light&) override
    {
        ++lightings;
        return true;
    }
    int lightings = 0;
};

struct ApplyCase {
    const char* name;
    // A factory, so a case builds its light only when the test runs; the light is destroyed right
    // after its Apply call.
    std::function<std::unique_ptr<Light>()> make;
    Calls expected;
};

// AddLight is given 1 for a point light, 2 for a spot and 3 for a directional one. The first
// argument of the slot calls after it is the slot the light got. An ambient light takes no slot:
// in the last case the second directional light gets slot 1, although it is the third member of
// the list.
const ApplyCase applyCases[] = {
    {"ambient",
     [] {
         return std::make_unique<AmbientLight>(Vertex3{0.125f, 0.25f, 0.5f});
     },
     {"SetAmbient((0.125,0.25,0.5))"}},
    {"omni",
     [] {
         return std::make_unique<OmniLight>(Vertex3{1, 0.5f, 0.25f}, 2.0f, 30.0f, 7.0f, Vertex3{1, 2, 3});
     },
     {"AddLight(1)", "SetLightColor(0,(1,0.5,0.25))", "SetLightRange(0,(2,30))", "SetLightPosition(0,(1,2,3))"}},
    {"spot",
     [] {
         // A spot light hands over its direction negated, while the directional light below passes
         // it as given. The vector has length 1 (0.2304 + 0.36 + 0.4096), so normalising in the
         // constructor leaves its components readable in the expected text.
         return std::make_unique<SpotLight>(Vertex3{1, 1, 1}, 2.0f, 30.0f, 0.0f, Vertex3{1, 2, 3},
                                            Vertex3{0.48f, 0.6f, 0.64f}, 20.0f, 40.0f);
     },
     {"AddLight(2)", "SetLightColor(0,(1,1,1))", "SetLightRange(0,(2,30))", "SetLightPosition(0,(1,2,3))",
      "SetLightDirection(0,(-0.48,-0.6,-0.64))", "SetSpotCutoff(0,20,40)"}},
    {"directional",
     [] {
         return std::make_unique<DirLight>(Vertex3{1, 1, 1}, Vertex3{0.48f, 0.6f, 0.64f});
     },
     {"AddLight(3)", "SetLightColor(0,(1,1,1))", "SetLightDirection(0,(0.48,0.6,0.64))"}},
    {"list in order",
     [] {
         auto list = std::make_unique<LightList>();
         list->Append(std::make_unique<DirLight>(Vertex3{1, 1, 1}, Vertex3{0, 0, 1}));
         list->Append(std::make_unique<AmbientLight>(Vertex3{0.5f, 0.5f, 0.5f}));
         list->Append(std::make_unique<DirLight>(Vertex3{0, 1, 0}, Vertex3{0, 0, 1}));
         return list;
     },
     {"AddLight(3)", "SetLightColor(0,(1,1,1))", "SetLightDirection(0,(0,0,1))", "SetAmbient((0.5,0.5,0.5))",
      "AddLight(3)", "SetLightColor(1,(0,1,0))", "SetLightDirection(1,(0,0,1))"}},
};

TEST_F(DrawingTest, EachKindOfLightHandsItselfToTheRenderer)
{
    for (const ApplyCase& c : applyCases) {
        SCOPED_TRACE(c.name);
        // A new renderer for each case, so slots start at 0 again.
        RecordingRenderer fresh(app);
        c.make()->Apply(fresh);
        EXPECT_EQ(fresh.calls, c.expected);
    }
}

TEST_F(DrawingTest, ALightBeyondTheEighthDoesNothingMore)
{
    // Starts with the slots used up. Both lights still ask for one, which is recorded, but they
    // must stop there: without a slot there is no index for the colour, range or direction calls.
    renderer.lightCount = Renderer::MaxLights;
    OmniLight({1, 1, 1}, 0.0f, 0.0f, 0.0f, {0, 0, 0}).Apply(renderer);
    DirLight({1, 1, 1}, {0, 0, 1}).Apply(renderer);
    EXPECT_EQ(renderer.calls, (Calls{"AddLight(1)", "AddLight(3)"}));
}

TEST(LightDrawable, OnlyLightsWhoseBoxMeetsTheDrawablesReachIt)
{
    LitInPlaceProbe near(BBox({0, 0, 0}, {1, 1, 1}));
    LitInPlaceProbe far(BBox({100, 0, 0}, {101, 1, 1}));
    LightList lights;
    // Range 5 around the origin gives a light box from -5 to 5 on each axis. It meets the near
    // probe's 0 to 1 but not the far one at x = 100.
    lights.Append(std::make_unique<OmniLight>(Vertex3{1, 1, 1}, 0.0f, 5.0f, 0.0f, Vertex3{0, 0, 0}));
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.5f, 0.5f, 0.5f}));
    lights.LightDrawable(0, near);
    lights.LightDrawable(0, far);
    EXPECT_EQ(near.lightings, 2);
    EXPECT_EQ(far.lightings, 1); // only the ambient light reaches everywhere

    LightList bounded;
    bounded.Append(std::make_unique<OmniLight>(Vertex3{1, 1, 1}, 0.0f, 5.0f, 0.0f, Vertex3{0, 0, 0}));
    bounded.LightDrawable(0, far);
    EXPECT_EQ(far.lightings, 1);
}

TEST(LightPlaced, ListsLightTheirMembersAsPlacedOtherDrawablesInPlace)
{
    const OmniLight light({1, 1, 1}, 0.0f, 5.0f, 0.0f, {100, 0, 0});
    Matrix34 placement;
    placement.SetTranslation(100.0f, 0.0f, 0.0f);

    // Another drawable is lit in place once its box, moved by the placement, meets the light.
    LitInPlaceProbe probe(BBox({0, 0, 0}, {1, 1, 1}));
    // The light's box spans x from 95 to 105. The placement moves the probe's box to 100 to 101,
    // which meets it; under the default matrix in the next call the box stays at 0 to 1 and the
    // count does not rise.
    light.LightPlaced(0, probe, nullptr, placement);
    EXPECT_EQ(probe.lightings, 1);
    light.LightPlaced(0, probe, nullptr, Matrix34());
    EXPECT_EQ(probe.lightings, 1);

    DrawableList model;
    model.Append(TriangleRow(1, 0.0f));
    // One slot for the model's one member. Slots start empty, so the buffer checked below must
    // have been made by LightPlaced itself.
    ColorBufferSet set(1);
    light.LightPlaced(0, model, &set, placement);
    ASSERT_NE(set.Buffer(0), nullptr);
    EXPECT_GT(set.Buffer(0)->colours[0].x, 0.0f);

    // A list of lights passes each light on as placed with buffers, in place without.
    LightList lights;
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.5f, 0.5f, 0.5f}));
    LitInPlaceProbe other(BBox({0, 0, 0}, {1, 1, 1}));
    lights.LightPlaced(0, other, nullptr, placement);
    EXPECT_EQ(other.lightings, 1);
}

TEST(LightVertices, EveryLightButTheStrongestCountsTwiceInTheModelsColour)
{
    LightList lights;
    for (float red : {0.1f, 0.3f, 0.2f})
        lights.Append(std::make_unique<AmbientLight>(Vertex3{red, 0.0f, 0.0f}));
    DrawableList model;
    model.Append(TriangleRow(1, 0.0f));
    ColorBufferSet set(1);
    lights.LightVertices(0, model, &set, Matrix34());

    // The sum 0.6, the first and third lights again: 0.9 for the whole model, then the strongest
    // (0.3) per vertex, each times the material's red of 0.5.
    ASSERT_NE(set.Buffer(0), nullptr);
    EXPECT_EQ(set.TriangleCount(0), 1);
    for (const Vertex3& c : set.Buffer(0)->colours) {
        // 1.2 is 0.9 plus 0.3: the limit of 1 holds for the model's colour, not for the sum with
        // the strongest light.
        EXPECT_NEAR(c.x, 1.2f * 0.5f, 1e-6f);
        EXPECT_EQ(c.y, 0.0f);
    }
}

TEST(LightVertices, TheModelsColourIsLimitedBeforeTheStrongestIsAdded)
{
    LightList lights;
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.8f, 0.0f, 0.0f}));
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.9f, 0.0f, 0.0f}));
    DrawableList model;
    model.Append(TriangleRow(1, 0.0f));
    ColorBufferSet set(1);
    // The plain sum of 1.7 is cut to 1 before the weaker light is added again. Without any limit
    // the result would be (1.7 + 0.8 + 0.9) * 0.5 = 1.7 instead of 0.95.
    lights.LightVertices(0, model, &set, Matrix34());
    // min(1, 1 + 0.8) = 1, plus 0.9 per vertex.
    EXPECT_NEAR(set.Buffer(0)->colours[0].x, 1.9f * 0.5f, 1e-6f);
}

TEST(LightVertices, AModelMovedOutOfReachLosesTheColoursOfWhereItWas)
{
    LightList lights;
    lights.Append(std::make_unique<OmniLight>(Vertex3{1, 1, 1}, 0.0f, 5.0f, 0.0f, Vertex3{0, 0, 3}));
    DrawableList model;
    model.Append(TriangleRow(1, 0.0f));
    ColorBufferSet set(1);
    lights.LightVertices(0, model, &set, Matrix34());
    ASSERT_NE(set.Buffer(0), nullptr);
    EXPECT_GT(set.Buffer(0)->colours[0].x, 0.0f);

    // Far beyond the light's box the list gives nothing, and the buffer says so.
    Matrix34 away;
    away.SetTranslation(100.0f, 0.0f, 0.0f);
    // The same set is used again: returning early without touching the buffer would leave the
    // first call's colours on the model.
    lights.LightVertices(0, model, &set, away);
    for (const Vertex3& c : set.Buffer(0)->colours)
        EXPECT_EQ(c, Vertex3());
}

TEST(LightVertices, WithoutBuffersEachLightLightsTheModelInPlace)
{
    LightList lights;
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.5f, 0.5f, 0.5f}));
    lights.Append(std::make_unique<AmbientLight>(Vertex3{0.25f, 0.25f, 0.25f}));
    LitInPlaceProbe probe(BBox({0, 0, 0}, {1, 1, 1}));
    // With no buffers there is no model colour to gather, so no light counts twice: two lights
    // make exactly two LightBy calls.
    lights.LightVertices(0, probe, nullptr, Matrix34());
    EXPECT_EQ(probe.lightings, 2);
}

TEST(ColorBufferSet, BuffersAreMadeOnceAndClearedUpToTheFirstEmptySlot)
{
    ColorBufferSet set(3);
    VertexColorBuffer* first = set.Make(0, 2);
    // A slot that is already filled returns its buffer as it is; the 5 is ignored and the count
    // stays 2.
    EXPECT_EQ(set.Make(0, 5), first);
    EXPECT_EQ(set.TriangleCount(0), 2);
    // Slot 1 is left empty on purpose, because ClearAll stops at the first gap and so does not get
    // to slot 2.
    VertexColorBuffer* third = set.Make(2, 1);
    EXPECT_EQ(set.Make(3, 1), nullptr);
    EXPECT_EQ(set.Buffer(-1), nullptr);

    first->colours[0] = {1, 1, 1};
    third->colours[0] = {1, 1, 1};
    set.ClearAll();
    EXPECT_EQ(first->colours[0], Vertex3(0, 0, 0));
    EXPECT_EQ(third->colours[0], Vertex3(1, 1, 1));

    set.Destroy();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Buffer(0), nullptr);
}

} // namespace
