// The drawn HUD types: each primitive's renderer call with its points, colour and origin; the
// gauge over and outside its range, with an empty range or no number, both ways and textured; the
// button's clicks and flash; the frame time a selectable's timed look sees.
#include "tests/support/HudScreen.h"
#include "tests/support/InList.h"

#include "hud/Button.h"
#include "hud/Gauge.h"
#include "hud/Selectable.h"
#include "render/TextureManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// One element type: the keys that go ahead of the shared points, and the one renderer call its
// drawing must log, character for character.
struct PrimitiveCase {
    const char* name;
    std::string keys;
    std::string call;
};

// Every case runs the same body, so a new primitive needs only a new row in the table below.
class HudPrimitiveTest : public ::testing::TestWithParam<PrimitiveCase> { };

TEST_P(HudPrimitiveTest, DrawsItsPointsAtTheOrigin)
{
    HudScreen screen;
    screen.renderer.logVertices = true;
    // The element is the child of a list that places it at (0.1, 0.2). That offset is the origin
    // in the expected calls, while the two points stay relative to it.
    HudElement& root = screen.Open(InList(GetParam().keys + "\nNum=2\nX1=0.5\nY1=0.5\nX2=0.25\nY2=0.75\n"));
    // Opening a screen may log calls of its own, and the comparison below covers the whole log, so
    // the log starts empty here.
    screen.Clear();
    screen.Draw(root);
    // Comparing the full list also fails on an extra call or a second draw, not just on a wrong
    // one.
    EXPECT_EQ(screen.renderer.calls, Calls{GetParam().call});
}

// A colour channel without a key is 1, so Green=0 alone gives (1,0,1,1). A ColorFunc that is found
// supplies the whole colour; a name that is not found leaves the section's own keys in force, here
// Red=0. For Points the sums are 0.5+0.1=0.6 and 0.5+0.2=0.7, then 0.35 and 0.95, which is why the
// logged origin is (0,0).
INSTANTIATE_TEST_SUITE_P(
    Types, HudPrimitiveTest,
    ::testing::Values(
        PrimitiveCase{"Lines", "Type=Lines\nRed=1\nGreen=0\nBlue=0\nAlpha=0.5",
                      "Draw2DLines([(0.5,0.5)(0.25,0.75)],(1,0,0,0.5),(0.1,0.2))"},
        PrimitiveCase{"PolyLine", "Type=PolyLine\nGreen=0",
                      "Draw2DLineStrip([(0.5,0.5)(0.25,0.75)],(1,0,1,1),(0.1,0.2))"},
        PrimitiveCase{"Polygon", "Type=Polygon", "Draw2DPolygon([(0.5,0.5)(0.25,0.75)],(1,1,1,1),(0.1,0.2))"},
        // The back ends take no origin for points: they are moved by it themselves.
        PrimitiveCase{"Points", "Type=Points\nBlue=0", "Draw2DPoints([(0.6,0.7)(0.35,0.95)],(1,1,0,1),(0,0))"},
        PrimitiveCase{"ColorFunc", "Type=Polygon\nColorFunc=cProbe",
                      "Draw2DPolygon([(0.5,0.5)(0.25,0.75)],(0.25,0.5,0.75,1),(0.1,0.2))"},
        PrimitiveCase{"UnknownColorFunc", "Type=Polygon\nColorFunc=cNothing\nRed=0",
                      "Draw2DPolygon([(0.5,0.5)(0.25,0.75)],(0,1,1,1),(0.1,0.2))"}),
    [](const ::testing::TestParamInfo<PrimitiveCase>& info) { return std::string(info.param.name); });

// The value is what vProbe reports, and the corners are those of the filled part, in the gauge's
// own coordinates before the origin is added.
struct GaugeCase {
    const char* name;
    std::string keys;
    float value;
    std::string corners;
};

class HudGaugeTest : public ::testing::TestWithParam<GaugeCase> { };

TEST_P(HudGaugeTest, FillsItsBoxByTheFraction)
{
    HudScreen screen;
    screen.renderer.logVertices = true;
    screen.host.probeValue = GetParam().value;
    HudElement& root = screen.Open(InList("Type=Gauge\nX1=0.1\nY1=0.2\nX2=0.5\nY2=0.6\n" + GetParam().keys));
    screen.Clear();
    screen.Draw(root);
    // The pair (0.1,0.2) appears twice with different meanings: first as the gauge's X1 and Y1 in
    // the corners, last as the list's offset for the child.
    EXPECT_EQ(screen.renderer.calls, Calls{"Draw2DPolygon(" + GetParam().corners + ",(1,1,1,1),(0.1,0.2))"});
}

// Without keys the range is 0 to 100 and the bar grows along Y. The end is start + fraction *
// size: 50 gives 0.2+0.5*0.4=0.4, 150 gives 0.2+1.5*0.4=0.8 and -25 gives 0.2-0.25*0.4=0.1, so the
// fraction is not clamped. With MinValue=-100 and MaxValue=50, a value of 50 is (50+100)/150=1. An
// empty range, NaN or infinity gives fraction 0, so no such number reaches the vertices. With no
// value function the bar is full, whatever the probe holds.
INSTANTIATE_TEST_SUITE_P(
    Values, HudGaugeTest,
    ::testing::Values(
        GaugeCase{"AtTheMinimum", "ValueFunc=vProbe\n", 0.0f, "[(0.1,0.2)(0.5,0.2)(0.5,0.2)(0.1,0.2)]"},
        GaugeCase{"HalfWay", "ValueFunc=vProbe\n", 50.0f, "[(0.1,0.2)(0.5,0.2)(0.5,0.4)(0.1,0.4)]"},
        GaugeCase{"AtTheMaximum", "ValueFunc=vProbe\nMinValue=-100\nMaxValue=50", 50.0f,
                  "[(0.1,0.2)(0.5,0.2)(0.5,0.6)(0.1,0.6)]"},
        GaugeCase{"AboveOverfills", "ValueFunc=vProbe\n", 150.0f, "[(0.1,0.2)(0.5,0.2)(0.5,0.8)(0.1,0.8)]"},
        GaugeCase{"BelowGoesBack", "ValueFunc=vProbe\n", -25.0f, "[(0.1,0.2)(0.5,0.2)(0.5,0.1)(0.1,0.1)]"},
        GaugeCase{"EmptyRangeIsZero", "ValueFunc=vProbe\nMinValue=5\nMaxValue=5", 50.0f,
                  "[(0.1,0.2)(0.5,0.2)(0.5,0.2)(0.1,0.2)]"},
        GaugeCase{"NoNumberIsZero", "ValueFunc=vProbe\n", std::numeric_limits<float>::quiet_NaN(),
                  "[(0.1,0.2)(0.5,0.2)(0.5,0.2)(0.1,0.2)]"},
        GaugeCase{"InfinityIsZero", "ValueFunc=vProbe\n", std::numeric_limits<float>::infinity(),
                  "[(0.1,0.2)(0.5,0.2)(0.5,0.2)(0.1,0.2)]"},
        GaugeCase{"Horizontal", "ValueFunc=vProbe\nVertical=0", 50.0f, "[(0.1,0.2)(0.3,0.2)(0.3,0.6)(0.1,0.6)]"},
        GaugeCase{"WithoutValueFuncFull", "ValueFunc=vNothing", 0.0f, "[(0.1,0.2)(0.5,0.2)(0.5,0.6)(0.1,0.6)]"}),
    [](const ::testing::TestParamInfo<GaugeCase>& info) { return std::string(info.param.name); });

TEST(HudGaugeTextureTest, BindsItsTextureForTheBarOnlyAndLetsGoOfIt)
{
    // The textures outlive the screen, as the game's texture manager outlives its HUD.
    TestAppContext textureApp;
    textureApp.prefs.graphics.skipNoTexture = true;
    RecordingRenderer textureRenderer(textureApp);
    const auto textures = std::make_unique<TextureManager>(textureRenderer);
    HudScreen screen;
    screen.renderer.logVertices = true;
    screen.host.app.textures = textures.get();
    screen.host.probeValue = 25.0f;
    HudElement& root = screen.Open(
        InList("Type=Gauge\nX1=0\nY1=0\nX2=1\nY2=0.5\nValueFunc=vProbe\nTexture=bar.tga\nGreen=0\nVertical=F\n"));
    ASSERT_NE(textures->Find("bar.tga"), nullptr);
    // The one reference is the gauge's own, taken while the screen was opened and before anything
    // was drawn.
    EXPECT_EQ(textures->Find("bar.tga")->ReferenceCount(), 1);
    screen.Clear();
    screen.Draw(root);
    // A value of 25 fills a quarter of the width, and the texture's first coordinate stops at 0.25
    // too, so the picture is uncovered rather than squeezed. Binding 0 afterwards keeps the
    // texture from leaking into whatever is drawn next.
    EXPECT_EQ(screen.renderer.calls,
              (Calls{"BindTexture(-1)",
                     "Draw2DTexturedPolygon([(0,0)(0.25,0)(0.25,0.5)(0,0.5)],[(0,0)(0.25,0)(0.25,1)(0,1)],(1,0,1,1),"
                     "(0.1,0.2))",
                     "BindTexture(0)"}));

    screen.host.probeValue = 50.0f;
    std::string other = InList("Type=Gauge\nX1=0\nY1=0\nX2=1\nY2=0.5\nValueFunc=vProbe\nTexture=bar.tga\n");
    // The first eight characters are the root section's header. It must carry the file's base
    // name, or Other.hud would have no root section to load.
    other.replace(0, 8, "[Other]");
    screen.Open(other, "Other.hud");
    screen.Clear();
    screen.Draw(*screen.manager->MainScreen());
    // Now vertical and half full: the box is 0.5 high, so the bar ends at 0.25, while the texture
    // coordinate ends at 0.5. The two differ because the texture follows the fraction and not the
    // position.
    EXPECT_EQ(
        screen.Calls("Draw2DTexturedPolygon"),
        Calls{"Draw2DTexturedPolygon([(0,0)(1,0)(1,0.25)(0,0.25)],[(0,0)(1,0)(1,0.5)(0,0.5)],(1,1,1,1),(0.1,0.2))"});
    // Both gauges are alive, as the first screen's tree stays loaded after the second one opens,
    // and each holds a reference of its own.
    EXPECT_EQ(textures->Find("bar.tga")->ReferenceCount(), 2);
    // Destroying the manager frees both trees and with them both references. The texture manager
    // keeps its entry at count 0, so Find still has something to return.
    screen.manager.reset();
    EXPECT_EQ(textures->Find("bar.tga")->ReferenceCount(), 0);
}

// A screen with one button, reached both through the manager, as real input would be, and
// directly.
class HudButtonTest : public ::testing::Test {
protected:
    HudButtonTest()
    {
        // The corners are given in reverse, 0.5 before 0.3, so the tests also show that the box is
        // put in order before a click is compared with it.
        root = &screen.Open(InList("Type=Button\nX1=0.5\nY1=0.5\nX2=0.3\nY2=0.3\nButtonFunc=bLogA\nNumber=7\n"));
        button = &screen.Child<Button>(*root, 0);
        screen.Clear();
    }

    HudScreen screen;
    HudElement* root = nullptr;
    Button* button = nullptr;
};

TEST_F(HudButtonTest, AClickInsideTheBoxPlaysTheButtonSoundAndCallsTheAction)
{
    struct Click {
        Vertex2 point;
        Calls calls;
    };
    // Points on the screen; the list moves them by its child's offset (0.1, 0.2).
    for (const Click& click : {Click{{0.5f, 0.6f}, {"Host.PlaySound(button,4)", "bLogA(0.4,0.4,7)"}},
                               Click{{0.4f, 0.5f}, {"Host.PlaySound(button,4)", "bLogA(0.3,0.3,7)"}},
                               Click{{0.39f, 0.6f}, {}}, Click{{0.5f, 0.71f}, {}}, Click{{0.0f, 0.0f}, {}}}) {
        screen.Clear();
        screen.manager->OnClick(click.point);
        EXPECT_EQ(screen.renderer.calls, click.calls) << click.point.x << "," << click.point.y;
    }
    // Without a host (no application) nothing is called.
    screen.Clear();
    // This call goes past the list, so the point is already in the button's coordinates and lies
    // inside the box.
    button->OnClick(nullptr, {0.4f, 0.4f});
    EXPECT_TRUE(screen.renderer.calls.empty());
}

TEST_F(HudButtonTest, AFlashOutlinesTheBoxFor250ms)
{
    // The log gives only the number of points here, as logVertices is off: five, which is what a
    // strip needs to close a box.
    const Calls outline{"Draw2DLineStrip(5,(0,1,0,1),(0.1,0.2))"};
    screen.host.app.systemTime = 1000;
    button->Flash();
    screen.Draw(*root);
    EXPECT_EQ(screen.renderer.calls, outline);
    // The flash began at 1000, so it still shows at 1249 and is over at 1250.
    screen.Advance(249);
    EXPECT_TRUE(button->Flashing());
    screen.Advance(1);
    EXPECT_FALSE(button->Flashing());
    screen.Clear();
    screen.Draw(*root);
    EXPECT_TRUE(screen.renderer.calls.empty());
}

TEST_F(HudButtonTest, ASecondFlashKeepsTheOutline250msFromItself)
{
    screen.host.app.systemTime = 1000;
    button->Flash();
    // The second flash starts at 1100 and so must last until 1350. The first one's end at 1250
    // would cut it short if it were not ignored; the checks fall at 1250, 1349 and 1350.
    screen.Advance(100);
    button->Flash();
    // The first flash's end comes and changes nothing.
    screen.Advance(150);
    EXPECT_TRUE(button->Flashing());
    screen.Advance(99);
    EXPECT_TRUE(button->Flashing());
    screen.Advance(1);
    EXPECT_FALSE(button->Flashing());
}

TEST(HudSelectableDrawTest, ATimedLookSeesTheTimeSinceTheChangeAndTheFrameTimeComesBack)
{
    HudScreen screen;
    // This look is a file of its own and the other two are sections of the screen, so both ways of
    // naming a look are drawn.
    screen.host.files["Look.hud"] = "[Look]\nType=Probe\nName=Look\nFrameTime=1\n";
    HudElement& root =
        screen.Open("[Screen]\nType=List\nNum=1\n1=Item\n"
                    "[Item]\nType=Selectable\nX1=0\nY1=0\nX2=1\nY2=1\nSelectingTime=120\n"
                    "UnselectHUD=Off\nSelectingHUD=Look.hud\nSelectHUD=On\n"
                    "[Off]\nType=Probe\nName=Off\nFrameTime=1\n[On]\nType=Probe\nName=On\nFrameTime=1\n");
    auto& item = screen.Child<Selectable>(root, 0);
    // A value far from any elapsed time below, so a look drawn with the wrong clock shows up at
    // once.
    screen.renderer.frameTime = 77000;
    screen.host.app.systemTime = 5000;
    // Dropping the focus first makes the next step a real change of state at time 5000, even if
    // opening the screen had already focused the item.
    screen.manager->DropFocus();
    screen.manager->FocusNext();
    ASSERT_EQ(item.GetState(), Selectable::Selecting);

    const auto drawn = [&] {
        screen.Clear();
        screen.Draw(root, {0.5f, 0.25f});
        return screen.renderer.calls;
    };
    screen.Advance(40);
    // The probe logs the frame time it sees while drawing: 5040-5000=40, not the renderer's 77000.
    EXPECT_EQ(drawn(), Calls{"Look.Draw(0.5,0.25)@40"});
    // The replaced frame time must be put back after the draw, or everything drawn later in the
    // frame would run on the item's clock.
    EXPECT_EQ(screen.renderer.frameTime.load(), 77000);
    screen.Advance(79);
    EXPECT_EQ(drawn(), Calls{"Look.Draw(0.5,0.25)@119"});
    // At 120 the SelectingTime is used up, so the item moves on to its SelectHUD look, which sees
    // the renderer's own time.
    screen.Advance(1);
    EXPECT_EQ(drawn(), Calls{"On.Draw(0.5,0.25)@77000"});
    EXPECT_EQ(screen.renderer.frameTime.load(), 77000);
}

} // namespace
