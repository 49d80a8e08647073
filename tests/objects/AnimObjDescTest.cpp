/*
 * Checks how an animated object description turns its text and model files into animation lengths,
 * key times, boxes, drawing, collision and sounds. The fixture puts two model files into the test
 * world, and the tests parse short descriptions over them. The timing, drawing, view and collision
 * tests share one table of six animations, so a change to its numbers reaches them all. A query
 * goes from an animation type to its record, on to a sub-model, and turns the elapsed time into a
 * key time that poses the skinned mesh; where a step finds nothing, the tests expect null, false,
 * zero or an unchanged time.
 */
#include "DescTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include "objects/Mover.h"
#include "render/KivCamera.h"
#include "world/ColorBufferSet.h"
#include "world/Contact.h"
#include "world/Light.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Slide.kiv: the sliding triangle over key times 0, 100, ... 1000 (11 frames, so a period of
// 1099 as read back), beside a still quad at x 20; Still.kiv: the quad alone.
class AnimObjDescTest : public DescTest {
protected:
    void SetUp() override
    {
        // Two drawables in one model, one skinned and one still, so boxes and counts have to take
        // in both.
        world.files.Add("Slide.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(11)), Quad())));
        world.files.Add("Still.kiv", RoomFileBytes(Drawables(Quad())));
    }

    static std::unique_ptr<TriMesh> Quad() { return UprightQuad({20, 0, 1}, {-1, 0, 0}, 1, 1); }

    // Animations over Slide.kiv, sections and keys as given after the header.
    std::unique_ptr<PlainAnimDesc> Slide(std::int32_t animCount, const std::string& anims)
    {
        // animCount must match the numbered sections in anims, since it is the only number of
        // animations in the header.
        return Plain("[Stats]\nNumRooms=1\nNumAnims=" + std::to_string(animCount) + "\n[Room1]\nRoom=Slide.kiv\n" +
                     anims);
    }
};

// In order: a one-shot, the same frames looping, a single frame, a stretched range that does not
// start at frame 0, one shorter than a millisecond, and one naming a sub-model that does not
// exist. The section number and Type are the same here, but the lookups go by Type.
constexpr const char* TimingAnims = R"([1]
Room=1
LastFrame=9
Loop=0
Type=1
[2]
Room=1
LastFrame=9
Type=2
[3]
Room=1
FirstFrame=4
LastFrame=4
Type=3
[4]
Room=1
FirstFrame=2
LastFrame=5
TimeScale=2
Type=4
[5]
Room=1
LastFrame=1
TimeScale=0.0025
Type=5
[6]
Room=2
Type=6
)";

TEST_F(AnimObjDescTest, LengthsComeFromTheKeyTimesOfTheFrames)
{
    const auto desc = Slide(6, TimingAnims);
    const struct {
        std::int32_t type;
        std::int32_t length;
    } cases[] = {
        {1, 1000}, // frames 0..9: 900 between, and 100 for the first frame
        {2, 1000}, {3, 0}, // one frame: a still pose
        {4, 800}, // (500 - 200 + 100) x 2
        {5, 0}, // 0.5 ms
        {6, 0}, // no such sub-model
        {99, 0}, // no such animation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(desc->GetAnimLength(c.type), c.length);
    }
    // The record keeps the fraction, (100 - 0 + 100) x 0.0025 = 0.5, and only GetAnimLength cuts
    // it to 0. Code that divides by the whole-number length must expect that zero.
    EXPECT_FLOAT_EQ(desc->FindAnim(5)->lengthMs, 0.5f);
    EXPECT_EQ(desc->GetSubModelCount(), 1);
    // Counts the drawables, triangle and quad, not the 11 key frames of the skinned mesh; a model
    // index past the end gives 0.
    EXPECT_EQ(desc->GetFrameCount(0), 2);
    EXPECT_EQ(desc->GetFrameCount(1), 0);
    ASSERT_NE(desc->subModels[0].boneAnim, nullptr);
    EXPECT_EQ(desc->subModels[0].boneAnim->Period(), 1099);
}

TEST_F(AnimObjDescTest, KeyTimesWrapLoopsHoldEndsAndScale)
{
    // The elapsed time is wrapped or held within the length, scaled back to key units and added to
    // the first frame's key time. Type 4 at 1000 wraps at its length of 800 to 200; at TimeScale 2
    // that is 100 key units past frame 2, which lies at 200, so the key is 300.
    const auto desc = Slide(6, TimingAnims);
    const struct {
        const char* name;
        std::int32_t type;
        std::int32_t elapsed;
        std::int32_t key; // -1: no sub-model, the time stays
    } cases[] = {
        {"a one-shot of 1000 ms at 1500 holds its end: key from 998", 1, 1500, 999},
        {"within it, the same as looping", 1, 500, 499},
        {"a looping one wraps: key from 498", 2, 1500, 499},
        {"one frame holds its pose", 3, 5000, 401},
        {"two key units a millisecond", 4, 1000, 300},
        {"shorter than a millisecond holds its first pose", 5, 123, 1},
        {"no sub-model", 6, 100, -1},
        {"no animation", 99, 100, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Not zero, so that a call which forgot to take the start off the time would give other
        // keys.
        const std::int32_t start = 7000;
        std::int32_t time = start + c.elapsed;
        // The time goes in as a clock time and comes back as a key time in the same variable, so a
        // caller that still needs the clock must keep a copy.
        const SubModel* sub = desc->KeyTimeAt(c.type, time, start);
        if (c.key < 0) {
            EXPECT_EQ(sub, nullptr);
            // The unchanged time matters as much as the null, since a caller may go on using it.
            EXPECT_EQ(time, start + c.elapsed);
            continue;
        }
        EXPECT_EQ(sub, &desc->subModels[0]);
        EXPECT_EQ(time, c.key);
    }
}

TEST_F(AnimObjDescTest, CollisionKeyTimesAlwaysWrapAndKeepTheirFraction)
{
    // Unlike drawing, the key is a float here and the Loop setting plays no part. Type 4 at 1001
    // wraps at 800 to 201 and keeps the half that the scaling leaves.
    const auto desc = Slide(6, TimingAnims);
    const struct {
        std::int32_t type;
        std::int32_t elapsed;
        float key;
    } cases[] = {
        {1, 1500, 499.0f}, // wraps although it does not loop
        {4, 1001, 299.5f}, // 201 + 201 / 2 - 2
        {3, 5000, 401.0f},
        {5, 77, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // No case expects -1, so the value compared below must have been written by the call.
        float key = -1.0f;
        EXPECT_NE(desc->CollisionKeyTimeAt(c.type, c.elapsed, key), nullptr);
        EXPECT_FLOAT_EQ(key, c.key);
    }
    float key = -1.0f;
    EXPECT_EQ(desc->CollisionKeyTimeAt(6, 10, key), nullptr);
}

TEST_F(AnimObjDescTest, FramesOutsideTheSkinnedMeshAreRefused)
{
    const struct {
        const char* keys;
        const char* error;
    } cases[] = {
        {"LastFrame=10\n", NothingThrown},
        {"FirstFrame=10\nLastFrame=10\n", NothingThrown},
        {"LastFrame=11\n", "Anim 2 uses frame 11. Only 11 frames in file."},
        {"FirstFrame=11\nLastFrame=10\n", "Anim 2 uses frame 11. Only 11 frames in file."},
        {"FirstFrame=-1\n", "Anim 2 uses frame -1. Only 11 frames in file."},
        {"LastFrame=-2147483648\n", "Anim 2 uses frame -2147483648. Only 11 frames in file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The first animation is valid in every case, so the 2 in the message shows that the
        // section at fault is named. Frames count from 0, which makes 10 the last one allowed out
        // of 11, and both ends of the range are checked, the first one too when the last is in
        // order.
        EXPECT_EQ(KivErrorText([&] { Slide(2, std::string("[1]\nRoom=1\n[2]\nRoom=1\n") + c.keys); }), c.error);
    }
    // Without a skinned mesh there are no key times to read past.
    EXPECT_EQ(KivErrorText([&] {
                  Plain(
                      "[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Still.kiv\n[1]\nRoom=1\nLastFrame=2147483647\n");
              }),
              NothingThrown);
}

TEST_F(AnimObjDescTest, CountsThatSizeArraysStayWithinBounds)
{
    // Both ends of 0..1024 are allowed. The last case also shows that the counts alone are enough:
    // none of the 1024 models and animations has a section, and that is no error.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[Stats]\nNumRooms=-1\n", "NumRooms -1 is outside 0..1024"},
        {"[Stats]\nNumRooms=1025\n", "NumRooms 1025 is outside 0..1024"},
        {"[Stats]\nNumAnims=2000000000\n", "NumAnims 2000000000 is outside 0..1024"},
        {"[Stats]\nNumRooms=1024\nNumAnims=1024\n", NothingThrown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KivErrorText([&] { Plain(c.text); }), c.error);
    }
}

TEST_F(AnimObjDescTest, TheIndexKeepsTheLastAnimationOfATypeAndNoUntypedOne)
{
    // All five records are kept in order, but the index holds only type 8, pointing at the later
    // of its two sections. Sections whose type is ~, 0 or not a number can be reached by position
    // only.
    const auto desc = Slide(5, "[1]\nType=8\n[2]\nType=8\nLastFrame=1\n[3]\nType=~\n[4]\nType=0\n[5]\nType=x\n");
    ASSERT_EQ(desc->anims.size(), 5u);
    EXPECT_EQ(desc->FindAnim(8), &desc->anims[1]);
    EXPECT_EQ(desc->animIndex.size(), 1u);
    EXPECT_EQ(desc->FindAnim(0), nullptr);
}

TEST_F(AnimObjDescTest, WithoutModelsNothingIsDrawnOrHitAndTheBoxIsAnError)
{
    const auto desc = Plain("");
    EXPECT_EQ(desc->GetSubModelCount(), 0);
    // A box has no sensible value without a model, so asking for one throws, while drawing and
    // collision simply answer false.
    EXPECT_EQ(KivErrorText([&] { desc->GetAnimBox(1); }), "No Rooms in AnimObjDesc.");
    EXPECT_EQ(KivErrorText([&] { desc->GetModelBox(); }), "No Rooms in AnimObjDesc.");
    RecordingRenderer renderer(world.app);
    EXPECT_FALSE(desc->DrawAnim(renderer, Matrix34(), 0, 1, 0, nullptr));
    EXPECT_TRUE(renderer.calls.empty());
    SegmentHit hit;
    EXPECT_FALSE(desc->AnimSegmentNearestHit(0, 1, {0, 0, 1}, {0, 0, -1}, &hit));
    ContactProbe probe;
    ContactList contacts;
    EXPECT_FALSE(desc->AnimCollectContacts(0, 1, probe, contacts));
    Mover mover;
    mover.transform.SetOrigin(1, 2, 3);
    // With no model there is no anchor either, and the mount falls back to the mover's own
    // placement.
    EXPECT_EQ(desc->GetMountMatrix(mover), mover.transform);
}

TEST_F(AnimObjDescTest, AnimationBoxesHoldEveryFrameTheyShow)
{
    const auto desc = Slide(3,
                            "[1]\nRoom=1\nFirstFrame=2\nLastFrame=4\nType=1\n"
                            "[2]\nRoom=0\nType=2\n"
                            "[3]\nRoom=1\nFirstFrame=4\nLastFrame=3\nType=3\n");
    // Frames 2, 3 and 4 of the triangle, and the quad beside it.
    const BBox box = desc->GetAnimBox(1);
    // In frame n the triangle covers x from n to n + 1, so frame 2 sets the lower end; the upper
    // end at 20 comes from the quad, which is there in every frame.
    EXPECT_EQ(box.min, Vertex3(2, -1, 0));
    EXPECT_EQ(box.max, Vertex3(20, 1, 2));
    EXPECT_TRUE(desc->GetAnimBox(2).empty);
    // The first frame lies after the last, so the range holds no frame and even the quad is left
    // out.
    EXPECT_TRUE(desc->GetAnimBox(3).empty);
    // No animation of the type: the model's box, every frame of it.
    EXPECT_TRUE(desc->GetAnimBox(77).Equals(desc->GetModelBox()));
    // The model's box starts at 0 because it takes in frame 0, which animation 1 leaves out.
    EXPECT_EQ(desc->GetModelBox().min.x, 0.0f);

    const auto still = Plain("[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Still.kiv\n[1]\nRoom=1\nType=1\n");
    // Without a skinned mesh there are no frames to choose from, so the animation's box is that of
    // the whole model.
    EXPECT_TRUE(still->GetAnimBox(1).Equals(still->GetModelBox()));
}

TEST_F(AnimObjDescTest, DrawingCarriesTheKeyTimeForTheCallOnly)
{
    const auto desc = Slide(6, TimingAnims);
    BoneAnim& anim = *desc->subModels[0].boneAnim;
    RecordingRenderer renderer(world.app);
    renderer.frameTime = 8500;
    // Looping type 2 started at 7000: key 499, frame 4 of 11 over 1099 ms.
    EXPECT_TRUE(desc->DrawAnim(renderer, Matrix34(), 0, 2, 7000, nullptr));
    // 1500 ms wrap at 1000 to 500, giving key 499, and 499 * 11 / 1099 is 4.99, cut to 4.
    EXPECT_EQ(anim.CurrentFrame(), 4);
    // The frame time must read 8500 again after the call, or whatever is drawn next would be posed
    // or placed at this object's key time.
    EXPECT_EQ(renderer.frameTime.load(), 8500);
    EXPECT_EQ(renderer.Names().front(), "PushMatrix");

    // Lighting poses the same way and gives the meshes their buffers.
    ColorBufferSet colours(2);
    const LightList lights;
    EXPECT_TRUE(desc->LightAnim(7000 + 100, Matrix34(), lights, &colours, 1, 7000));
    // Type 6 names a sub-model that does not exist, so there is nothing to light.
    EXPECT_FALSE(desc->LightAnim(7100, Matrix34(), lights, &colours, 6, 7000));
}

TEST_F(AnimObjDescTest, OnlyAModelWhollyOutsideTheViewVolumeIsOutOfView)
{
    // The model's box (x 0 to 20, y -1 to 1, z 0 to 2, every frame) seen from 30 back along x.
    const auto desc = Slide(6, TimingAnims);
    RecordingRenderer renderer(world.app);
    renderer.Resize(640, 480);
    Matrix34 camera;
    camera.SetLookAt({-30, 0, 1}, {0, 0, 1}, {0, 0, 1});
    KivCamera(KivCamera::SimpleCam, camera).Apply(renderer);
    renderer.SetFocal(View::DefaultFocal);
    // A quarter turn lays the model's 20 units across the view and leaves only its width of 2 in
    // depth. Placed at x -24 it covers -25 to -23, which is 5 to 7 from the eye at -30; at -27.5
    // it covers 1.5 to 3.5 and falls short of a near plane at 4.
    constexpr float Across = 1.5707964f;
    const struct {
        const char* where;
        Vertex3 at;
        float turn;
        float nearDistance;
        bool out;
    } cases[] = {
        {"ahead", {0, 0, 0}, 0.0f, View::DefaultNear, false},
        {"behind the eye", {-60, 0, 0}, 0.0f, View::DefaultNear, true},
        {"around the eye, partly ahead", {-40, 0, 0}, 0.0f, View::DefaultNear, false},
        {"across the view, crossing the near plane", {-28.5f, -10, 0}, Across, View::DefaultNear, false},
        // Depth 5 to 7 with the near plane at 4: nearer than the middle of the depth range, where
        // the projection's depth is still below 0 (a first-person model's place).
        {"across the view just past the near plane", {-24, -10, 0}, Across, 4.0f, false},
        {"across the view just short of the near plane", {-27.5f, -10, 0}, Across, 4.0f, true},
        {"far to the side", {0, 200, 0}, 0.0f, View::DefaultNear, true},
        {"turned across the view from the side", {-20, 12, 0}, -1.2f, View::DefaultNear, false},
        {"high above", {0, 0, 300}, 0.0f, View::DefaultNear, true},
        {"beyond the far plane", {View::DefaultFar + 100.0f, 0, 0}, 0.0f, View::DefaultNear, true},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since two of them move the near plane and the setting would
        // carry over to the next.
        renderer.SetNearFar(c.nearDistance, View::DefaultFar);
        Matrix34 placement;
        placement.SetRotationZ(c.turn);
        placement.SetTranslationColumn(c.at);
        EXPECT_EQ(desc->OutOfView(renderer, placement, 2), c.out) << c.where;
    }
    // Without a model for the type there is nothing to judge.
    Matrix34 behind;
    behind.SetTranslationColumn({-60, 0, 0});
    // The same place counts as out of view for type 2 above. For a type without a model the answer
    // is false, so a caller that skips what is out of view does not skip this one.
    EXPECT_FALSE(desc->OutOfView(renderer, behind, 77));
}

TEST_F(AnimObjDescTest, CollisionAsksTheSkinnedMeshPosedAtTheCollisionKeyTime)
{
    const auto desc = Slide(6, TimingAnims);
    // Looping type 2: elapsed 501 is key 500, frame 5 for the segment tests (the triangle over
    // x 5..6), frame 5 for sweeps and contacts too; elapsed 101 is frame 1.
    SegmentHit hit;
    EXPECT_TRUE(desc->AnimSegmentNearestHit(501, 2, {5.3f, 0.3f, 1}, {5.3f, 0.3f, -1}, &hit));
    EXPECT_EQ(hit.mesh, desc->subModels[0].boneAnim);
    // At key 100 the triangle is in frame 1 and covers x 1 to 2, so the segment at 5.3 passes it
    // by.
    EXPECT_FALSE(desc->AnimSegmentNearestHit(101, 2, {5.3f, 0.3f, 1}, {5.3f, 0.3f, -1}, &hit));

    // Placed 10 along x: the segment is taken into the model and the hit brought back.
    Matrix34 placed;
    placed.SetOrigin(10, 0, 0);
    // Taking off the placement of 10 turns 15.3 into the 5.3 that hit above, and the point comes
    // back as 15.3, in the caller's space.
    ASSERT_TRUE(desc->AnimSegmentHitTransformed(501, 2, {15.3f, 0.3f, 1}, {15.3f, 0.3f, -1}, placed, &hit));
    EXPECT_FLOAT_EQ(hit.point.x, 15.3f);
    SweepResult sweep;
    EXPECT_TRUE(desc->AnimCollideTransformed(501, 2, BBox({15.2f, 0.2f, 1}, {15.4f, 0.4f, 2}), {0, 0, -2}, 0.7f, placed,
                                             sweep));

    ContactProbe probe;
    // The probe comes down from z 0.5 to 0 over the triangle of frame 5, so the first contact must
    // push it straight up.
    probe.position = {5.3f, 0.3f, 0};
    probe.previousPosition = {5.3f, 0.3f, 0.5f};
    probe.motion = {0, 0, -1};
    probe.height = 4;
    probe.radius = 0.2f;
    ContactList contacts;
    ASSERT_TRUE(desc->AnimCollectContacts(501, 2, probe, contacts));
    EXPECT_EQ(contacts.firstNormal, Vertex3(0, 0, 1));
    ContactList none;
    EXPECT_FALSE(desc->AnimCollectContacts(101, 2, probe, none));
    // An animation without a sub-model asks nothing.
    EXPECT_FALSE(desc->AnimCollectContacts(501, 6, probe, none));
}

TEST_F(AnimObjDescTest, SoundsAreLookedUpOnlyWhenNamed)
{
    const auto desc = Plain("[Stats]\nNumAnims=2\n[1]\nSound=step.wav\nSoundLoop=1\nSoundRange=40\n"
                            "[2]\nSoundLoop=1\nSoundRange=40\nSoundDirectional=0\n");
    EXPECT_EQ(world.soundsAsked, (std::vector<std::string>{"step.wav"}));
    const AnimRecord& named = desc->anims[0];
    EXPECT_NE(named.sound, nullptr);
    // SoundDirectional is not given in the first section, so it counts as on unless it is switched
    // off.
    EXPECT_EQ(named.soundFlags, AnimRecord::LoopFlag | AnimRecord::DirectionalFlag);
    EXPECT_EQ(named.soundRange, 40.0f);
    const AnimRecord& silent = desc->anims[1];
    EXPECT_EQ(silent.sound, nullptr);
    // Without a sound name the loop, range and direction keys are not taken over either, so the
    // record stays as if they were not there.
    EXPECT_EQ(silent.soundFlags, 0);
    EXPECT_EQ(silent.soundRange, 0.0f);
    EXPECT_FALSE(silent.soundLoop);

    world.soundsAsked.clear();
    // A key that is present but names nothing means no sound, while a missing key falls back to
    // the default name. The list below shows that only the second asked the world.
    EXPECT_EQ(ObjDesc::LookupSound(Description("[Sounds]\nSee=\n"), world, "See", "x.wav"), nullptr);
    EXPECT_NE(ObjDesc::LookupSound(Description(""), world, "See", "x.wav"), nullptr);
    EXPECT_EQ(world.soundsAsked, (std::vector<std::string>{"x.wav"}));
}

TEST_F(AnimObjDescTest, MountsSitAtTheFirstAnchorOfTheFirstModel)
{
    auto anchor = std::make_unique<KivAnchor>(3, 0, 1);
    anchor->marker->vertices = {{2, 0, 0}, {4, 0, 0}, {3, 0, 2}};
    anchor->marker->triangles[0].vertices = {0, 1, 2};
    anchor->marker->triangles[0].textureNumber = -1;
    // Has to follow the marker's vertices and triangle, since the frame is worked out from them.
    anchor->ComputeFrame();
    // Copied now because the anchor is moved into the model's list just below.
    const Matrix34 frame = anchor->frame;
    std::vector<std::unique_ptr<KivAnchor>> anchors;
    anchors.push_back(std::move(anchor));
    world.files.Add("Mount.kiv", RoomFileBytes(Drawables(Quad()), std::move(anchors)));
    const auto desc = Plain("[Stats]\nNumRooms=2\n[Room1]\nRoom=Mount.kiv\n[Room2]\nRoom=Still.kiv\n");

    Mover mover;
    mover.transform.SetRotationZ(0.5f);
    mover.transform.SetTranslationColumn({5, 6, 7});
    const Matrix34 mount = desc->GetMountMatrix(mover);
    // Multiplying by the inverse of the anchor's frame places the model so that its anchor, not
    // its origin, falls on the mover.
    EXPECT_EQ(mount, mover.transform.Multiply(frame.InverseRigid()));
    // Rules out the fallback for models without an anchor, which returns the mover's placement
    // itself.
    EXPECT_NE(mount, mover.transform);
}

TEST_F(AnimObjDescTest, SubModelsNameTheirModelOrNone)
{
    const auto desc = Plain("[Stats]\nNumRooms=3\n[Room1]\nRoom=Slide.kiv\nNumAttach=2\n[Room2]\nRoom=~\n"
                            "[Room3]\nRoom=Still.kiv\n");
    ASSERT_EQ(desc->subModels.size(), 3u);
    EXPECT_EQ(desc->subModels[0].attachCount, 2);
    EXPECT_NE(desc->subModels[0].boneAnim, nullptr);
    // A room given as ~ has no model but keeps its slot, so the animations' room numbers still
    // point at the right sub-models.
    EXPECT_EQ(desc->subModels[1].model, nullptr);
    EXPECT_EQ(desc->GetFrameCount(1), 0);
    EXPECT_NE(desc->subModels[2].model, nullptr);
    EXPECT_EQ(desc->subModels[2].boneAnim, nullptr);
    EXPECT_EQ(desc->GetFrameCount(2), 1);
    // One read of each model, shared.
    EXPECT_EQ(world.files.Opens("Slide.kiv"), 1);
    EXPECT_EQ(KivErrorText([&] { Plain("[Stats]\nNumRooms=1\n[Room1]\nRoom=Nowhere.kiv\n"); }),
              "Can't open KIV file: Nowhere.kiv");
}

TEST_F(AnimObjDescTest, InfoKeysOfTheAnimatedPart)
{
    // Loaded first, so that the death impact named below has an object to resolve to.
    Load("Boom.kof", "[Info]\nType=IMPACT\n[Stats]\nShardTypes=0\n");
    const auto defaults = Plain("");
    EXPECT_EQ(defaults->GetWidth(), 2.5f);
    EXPECT_EQ(defaults->GetHeight(), 6.5f);
    EXPECT_EQ(defaults->deathImpact, nullptr);
    EXPECT_EQ(defaults->bulletGraphic, "laser.kof");
    EXPECT_EQ(defaults->TypeId(), 29);

    const auto set = Plain("[Info]\nWidth=4\nHeight=9\nDeathImpact=boom\n[Bullets]\n1=hole.kof\n");
    EXPECT_EQ(set->GetWidth(), 4.0f);
    EXPECT_EQ(set->GetHeight(), 9.0f);
    // The name boom, without its extension and in lower case, leads to the very object that
    // BOOM.KOF gives, so impacts are shared and not loaded again for each description.
    EXPECT_EQ(set->deathImpact, world.LoadObjectFile("BOOM.KOF"));
    EXPECT_NE(set->deathImpact, nullptr);
    EXPECT_EQ(set->bulletGraphic, "hole.kof");
    // A death impact that cannot be opened fails the whole description, and the message carries
    // the name in upper case.
    EXPECT_EQ(KivErrorText([&] { Plain("[Info]\nDeathImpact=gone.kof\n"); }), "Can't open file for input: GONE.KOF");
}

} // namespace
