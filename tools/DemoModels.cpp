#include "tools/DemoModels.h"

#include "core/Matrix34.h"
#include "render/KivCamera.h"
#include "tools/DemoParts.h"
#include "world/BoneAnim.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/VertexPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

namespace {

float Radians(float degrees)
{
    return degrees * std::numbers::pi_v<float> / 180.0f;
}

Matrix34 Translate(const Vertex3& t)
{
    return Matrix34({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t);
}

// About y: up tips towards +x for a positive angle.
Matrix34 TurnY(float degrees)
{
    const float c = std::cos(Radians(degrees));
    const float s = std::sin(Radians(degrees));
    return Matrix34({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {});
}

// About x: +y turns towards +z for a positive angle.
Matrix34 TurnX(float degrees)
{
    const float c = std::cos(Radians(degrees));
    const float s = std::sin(Radians(degrees));
    return Matrix34({1, 0, 0}, {0, c, s}, {0, -s, c}, {});
}

// A limb hanging down swung forward (towards +x) by the angle.
Matrix34 Swing(float degrees)
{
    return TurnY(-degrees);
}

Matrix34 operator*(const Matrix34& a, const Matrix34& b)
{
    return a.Multiply(b);
}

// A light from above and the side that shades a model's faces apart.
std::unique_ptr<LightList> ShadingLights()
{
    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{0.35f, 0.35f, 0.35f}));
    lights->Append(std::make_unique<DirLight>(Vertex3{0.75f, 0.75f, 0.7f}, Vertex3{-0.4f, -0.3f, -1.0f}));
    return lights;
}

// Full white from every side: a model drawn with its own lighting shows its colours as they are,
// every face alike, as something that glows.
std::unique_ptr<LightList> GlowLights()
{
    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{1.0f, 1.0f, 1.0f}));
    return lights;
}

// A model room: the objects, the lights of its own lighting, a camera; no portals.
DemoRoom Model(std::string fileName, std::unique_ptr<Drawable> object,
               std::unique_ptr<DrawableList> anchors = std::make_unique<DrawableList>(),
               std::unique_ptr<LightList> lights = ShadingLights())
{
    auto objects = std::make_unique<DrawableList>();
    objects->Append(std::move(object));
    return {std::move(fileName),
            std::make_unique<RoomTemplate>(std::move(objects), std::move(lights), std::make_unique<TextureNameList>(),
                                           std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()),
                                           std::make_unique<DrawableList>(), std::make_unique<ObjectList>(),
                                           std::move(anchors))};
}

// The skinned mesh of the frames the pose function gives, one key every DemoFrameMs, and a spare
// last frame (the first pose again).
template <class Pose>
std::unique_ptr<BoneAnim> Animated(const std::vector<Pose>& poses,
                                   const std::function<void(MeshBuilder&, const Pose&)>& build)
{
    VertexPool pool;
    std::int32_t key = 0;
    const auto add = [&](const Pose& pose) {
        MeshBuilder mesh;
        build(mesh, pose);
        pool.Add(mesh.Build(), key);
        key += DemoFrameMs;
    };
    for (const Pose& pose : poses)
        add(pose);
    add(poses.front());
    return std::make_unique<BoneAnim>(pool);
}

// ---- the soldier ----

constexpr Vertex3 Uniform{0.33f, 0.38f, 0.22f};
constexpr Vertex3 Sleeves{0.28f, 0.32f, 0.18f};
constexpr Vertex3 Boots{0.18f, 0.16f, 0.12f};
constexpr Vertex3 Skin{0.82f, 0.66f, 0.52f};
constexpr Vertex3 Gunmetal{0.2f, 0.2f, 0.22f};

// Angles in degrees; index 0 is the left side (+y), 1 the right.
struct SoldierPose {
    // The hips over the ground, and forward of the origin.
    float hipZ = 3.0f;
    float hipX = 0.0f;
    // The whole body turned forward (+) or back about the hips.
    float pitch = 0.0f;
    // The torso forward over the hips.
    float lean = 0.0f;
    float thigh[2] = {0.0f, 0.0f};
    // The shin bent back from the thigh.
    float knee[2] = {0.0f, 0.0f};
    float arm[2] = {10.0f, 35.0f};
    // Muzzle up from straight ahead: 45 at port arms, 0 aimed.
    float rifle = 45.0f;
    float rifleRaise = 0.0f;
};

void BuildSoldier(MeshBuilder& mesh, const SoldierPose& pose)
{
    const Matrix34 root = Translate({pose.hipX, 0, pose.hipZ}) * TurnY(pose.pitch);
    const Matrix34 torso = root * TurnY(pose.lean);
    AddBox(mesh, torso, {-0.3f, -0.55f, 0.0f}, {0.3f, 0.55f, 2.2f}, Uniform);
    AddBox(mesh, torso, {-0.3f, -0.28f, 2.25f}, {0.3f, 0.28f, 3.05f}, Skin);
    for (int side = 0; side < 2; ++side) {
        const float y = side == 0 ? 1.0f : -1.0f;
        const Matrix34 arm = torso * Translate({0, 0.72f * y, 2.05f}) * Swing(pose.arm[side]);
        AddBox(mesh, arm, {-0.15f, -0.15f, -2.0f}, {0.15f, 0.15f, 0.0f}, Sleeves);
        const Matrix34 thigh = root * Translate({0, 0.3f * y, 0}) * Swing(pose.thigh[side]);
        AddBox(mesh, thigh, {-0.22f, -0.2f, -1.5f}, {0.22f, 0.2f, 0.0f}, Uniform);
        const Matrix34 shin = thigh * Translate({0, 0, -1.5f}) * Swing(-pose.knee[side]);
        AddBox(mesh, shin, {-0.2f, -0.18f, -1.5f}, {0.2f, 0.18f, 0.0f}, Boots);
    }
    const Matrix34 rifle = torso * Translate({0.45f, -0.25f, 1.3f + pose.rifleRaise}) * TurnY(-pose.rifle);
    AddBox(mesh, rifle, {-0.5f, -0.07f, -0.15f}, {1.1f, 0.07f, 0.15f}, Gunmetal);
}

// The pose a share f of the way from a to b.
SoldierPose Mix(const SoldierPose& a, const SoldierPose& b, float f)
{
    const auto mix = [f](float x, float y) { return x + (y - x) * f; };
    SoldierPose p;
    p.hipZ = mix(a.hipZ, b.hipZ);
    p.hipX = mix(a.hipX, b.hipX);
    p.pitch = mix(a.pitch, b.pitch);
    p.lean = mix(a.lean, b.lean);
    for (std::size_t side = 0; side < 2; ++side) {
        p.thigh[side] = mix(a.thigh[side], b.thigh[side]);
        p.knee[side] = mix(a.knee[side], b.knee[side]);
        p.arm[side] = mix(a.arm[side], b.arm[side]);
    }
    p.rifle = mix(a.rifle, b.rifle);
    p.rifleRaise = mix(a.rifleRaise, b.rifleRaise);
    return p;
}

std::vector<SoldierPose> SoldierPoses()
{
    std::vector<SoldierPose> poses;
    const auto add = [&](SoldierPose pose) { poses.push_back(pose); };
    // Stand: breathing.
    add({});
    add({.lean = 1, .arm = {12, 36}});
    // Walk: legs and arms swing in turn.
    for (const float s : {1.0f, 0.0f, -1.0f, 0.0f})
        add({.thigh = {25 * s, -25 * s},
             .knee = {s < 0 ? 20.0f : 5.0f, s > 0 ? 20.0f : 5.0f},
             .arm = {10 - 20 * s, 35}});
    // Run: leaning, longer strides.
    for (const float s : {1.0f, 0.0f, -1.0f, 0.0f})
        add({.hipZ = 2.9f,
             .lean = 15,
             .thigh = {40 * s, -40 * s},
             .knee = {s < 0 ? 60.0f : 15.0f, s > 0 ? 60.0f : 15.0f},
             .arm = {10 - 35 * s, 40}});
    // Kneel: one knee up, one on the ground, aiming.
    const SoldierPose kneel{.hipZ = 1.75f, .thigh = {80, -21}, .knee = {80, 69}, .arm = {70, 85}, .rifle = 0};
    add(kneel);
    add({.hipZ = 1.72f, .thigh = {80, -21}, .knee = {80, 69}, .arm = {70, 85}, .rifle = 2});
    // Prone: lying forward, crawling.
    const SoldierPose prone{
        .hipZ = 0.35f, .hipX = -1.5f, .pitch = 90, .thigh = {10, -10}, .arm = {150, 160}, .rifle = -90};
    add(prone);
    add({.hipZ = 0.35f, .hipX = -1.4f, .pitch = 90, .thigh = {-10, 10}, .arm = {160, 150}, .rifle = -90});
    // Fire: aimed, with recoil.
    add({.arm = {75, 85}, .rifle = 0});
    add({.lean = -4, .arm = {80, 90}, .rifle = 4});
    // Block: the rifle raised across the face.
    add({.arm = {150, 150}, .rifle = 0, .rifleRaise = 1.2f});
    add({.lean = -3, .arm = {155, 155}, .rifle = 0, .rifleRaise = 1.3f});
    // Hit: thrown back.
    add({.lean = -15, .arm = {40, 50}});
    add({.lean = -8, .arm = {25, 40}});
    // Die: falling on the back, ending flat with the arms and rifle along the floor.
    const auto fallen = [](float f) {
        return SoldierPose{.hipZ = 3.0f - 2.65f * f,
                           .hipX = -1.0f * f,
                           .pitch = -90 * f,
                           .arm = {10 + 170 * f, 35 + 145 * f},
                           .rifle = 45 - 135 * f};
    };
    for (const float f : {0.25f, 0.5f, 0.75f, 1.0f})
        add(fallen(f));
    // Die kneeling: from the kneel onto the back, ending as the fall from standing does.
    for (const float f : {0.35f, 0.7f, 1.0f})
        add(Mix(kneel, fallen(1.0f), f));
    // Die prone: going limp where it lies, the rifle let go.
    const SoldierPose limp{
        .hipZ = 0.3f, .hipX = -1.5f, .pitch = 90, .thigh = {4, -4}, .knee = {12, 8}, .arm = {100, 115}, .rifle = -40};
    add(Mix(prone, limp, 0.5f));
    add(limp);
    return poses;
}

DemoRoom Soldier()
{
    return Model("Soldier.kiv", Animated<SoldierPose>(SoldierPoses(), BuildSoldier));
}

// The main menu's scene: the soldier going through its moves once, seen from in front.
DemoRoom MenuScene()
{
    DemoRoom scene = Model("menuscene.kiv", Animated<SoldierPose>(SoldierPoses(), BuildSoldier));
    Matrix34 eye;
    eye.SetLookAt({14.0f, 4.0f, 4.0f}, {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    scene.room->camera = std::make_unique<KivCamera>(KivCamera::SimpleCam, eye);
    return scene;
}

// ---- the rifle in view ----

constexpr Vertex3 RifleMetal{0.45f, 0.45f, 0.5f};
constexpr Vertex3 RifleWood{0.5f, 0.32f, 0.16f};
// Lit by the room it is fired in, the flash's colour is many times full so that even the dimmest
// room's light saturates it to a yellow-white (colours are clamped to full when drawn).
constexpr Vertex3 FlashColor{8.0f, 6.5f, 2.5f};

struct RiflePose {
    // Moved from where it is held ready.
    Vertex3 offset{};
    // Muzzle up (+) or down.
    float pitch = 0.0f;
    // The magazine pulled down.
    float magazine = 0.0f;
    // The muzzle flash's size, 1 full. Every frame has the flash, as the frames of a skinned
    // mesh share their vertices: out of the fire frames it shrinks to a speck inside the barrel.
    float flash = 0.0f;
};

// A star of light at the muzzle, scaled by size about a point inside the barrel's end.
void AddMuzzleFlash(MeshBuilder& mesh, const Matrix34& held, float size)
{
    const float s = std::max(size, 0.01f);
    const Vertex3 muzzle{0.45f, -0.47f, -3.75f};
    const Matrix34 at = held * Translate(muzzle + Vertex3{0, 0, -0.25f * s});
    const auto box = [&](const Vertex3& low, const Vertex3& high) { AddBox(mesh, at, low * s, high * s, FlashColor); };
    box({-0.09f, -0.09f, -0.09f}, {0.09f, 0.09f, 0.09f});
    box({-0.28f, -0.03f, -0.03f}, {0.28f, 0.03f, 0.03f});
    box({-0.03f, -0.28f, -0.03f}, {0.03f, 0.28f, 0.03f});
    box({-0.04f, -0.04f, -0.45f}, {0.04f, 0.04f, 0.1f});
}

void BuildRifle(MeshBuilder& mesh, const RiflePose& pose)
{
    // Held low at the right, clear of the middle of the view.
    const Vertex3 grip{0.45f, -0.55f, -1.6f};
    const Matrix34 held =
        Translate(Vertex3{0.2f, 0, 0} + grip + pose.offset) * TurnX(pose.pitch) * Translate(Vertex3{} - grip);
    AddBox(mesh, held, {0.35f, -0.62f, -3.0f}, {0.55f, -0.42f, -1.0f}, RifleWood);
    AddBox(mesh, held, {0.41f, -0.5f, -3.8f}, {0.49f, -0.44f, -3.0f}, RifleMetal);
    AddBox(mesh, held, {0.42f, -0.42f, -2.0f}, {0.48f, -0.34f, -1.6f}, RifleMetal);
    AddBox(mesh, held * Translate({0, -pose.magazine, 0}), {0.4f, -0.95f, -2.3f}, {0.5f, -0.62f, -2.0f}, RifleMetal);
    AddMuzzleFlash(mesh, held, pose.flash);
}

std::vector<RiflePose> RiflePoses()
{
    return {
        // Ready, held still: a sway of a frame's length would shake it.
        {},
        {},
        // Fire: the kick, with the flash at its height and then fading.
        {.offset = {0, 0.03f, 0.15f}, .pitch = 4, .flash = 1.0f},
        {.offset = {0, 0.01f, 0.05f}, .pitch = 1, .flash = 0.5f},
        // Lift into view.
        {.offset = {0, -0.8f, 0.3f}, .pitch = -40},
        {.offset = {0, -0.35f, 0.1f}, .pitch = -15},
        // Drop out of view.
        {.offset = {0, -0.35f, 0.1f}, .pitch = -15},
        {.offset = {0, -0.8f, 0.3f}, .pitch = -40},
        // Reload: tilt, magazine out and back in.
        {.pitch = 10},
        {.pitch = 10, .magazine = 0.5f},
        {.pitch = 10, .magazine = 0.5f},
        {.pitch = 5},
        // Lowered.
        {.offset = {0, -0.25f, 0}, .pitch = -30},
        {.offset = {0, -0.26f, 0}, .pitch = -31},
    };
}

DemoRoom Rifle()
{
    return Model("Rifle.kiv", Animated<RiflePose>(RiflePoses(), BuildRifle));
}

// ---- the door ----

constexpr Vertex3 Wood{0.45f, 0.3f, 0.15f};

// In the doorway's frame: x down, y across, z out of the opening; the slab turns about its hinge
// at y = -2 by the angle.
void BuildDoor(MeshBuilder& mesh, const float& angle)
{
    const Matrix34 hinge = Translate({0, -2, 0}) * TurnX(angle) * Translate({0, 2, 0});
    AddBox(mesh, hinge, {-3.95f, -1.95f, -0.1f}, {4.0f, 1.95f, 0.1f}, Wood);
    AddBox(mesh, hinge, {0.0f, 1.4f, 0.1f}, {0.3f, 1.6f, 0.25f}, Gunmetal);
}

DemoRoom Door()
{
    auto anchors = std::make_unique<DrawableList>();
    // Its frame is the identity: the model's coordinates are the doorway's.
    anchors->Append(MarkerAnchor(1, {0, 0, 0}, {0, 1, 0}));
    return Model("Door.kiv", Animated<float>({0, 30, 60, 90, 60, 30, 0}, BuildDoor), std::move(anchors));
}

// ---- the pressure plate ----

void BuildPlate(MeshBuilder& mesh, const float& pressed)
{
    AddBox(mesh, Matrix34(), {-1.6f, -1.6f, 0.0f}, {1.6f, 1.6f, 0.03f}, Boots);
    AddBox(mesh, Translate({0, 0, -pressed}), {-1.4f, -1.4f, 0.03f}, {1.4f, 1.4f, 0.25f}, Gunmetal);
}

DemoRoom Plate()
{
    return Model("Plate.kiv", Animated<float>({0.0f, 0.1f, 0.2f, 0.1f, 0.0f}, BuildPlate));
}

// ---- the crate ----

constexpr Vertex3 PlankColor{0.62f, 0.45f, 0.25f};

// Stage: how far the crate is broken, 0 whole, 3 wrecked, between them a mix of the two whole
// stages on either side.
void BuildCrate(MeshBuilder& mesh, const float& stage)
{
    const auto at = [&](const std::array<float, 4>& values) {
        const float s = std::clamp(stage, 0.0f, 3.0f);
        const auto low = static_cast<std::size_t>(std::min(s, 2.0f));
        const float t = s - static_cast<float>(low);
        return values[low] + (values[low + 1] - values[low]) * t;
    };
    // Side panels stand on their bottom edge, 3 wide, facing out along x after the turn; they lean
    // out more at each stage and lie flat at the last.
    const float lean = at({0.0f, 8.0f, 25.0f, 88.0f});
    const float dent = at({0.0f, 0.2f, 0.3f, 0.0f});
    for (int side = 0; side < 4; ++side) {
        const float heading = 90.0f * static_cast<float>(side);
        const float c = std::cos(Radians(heading));
        const float s = std::sin(Radians(heading));
        const Matrix34 turn({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {});
        const float out = side % 2 == 0 ? lean : lean * 0.6f;
        const Matrix34 panel = turn * Translate({1.5f - (side == 1 ? dent : 0.0f), 0, 0}) * TurnY(out);
        AddBox(mesh, panel, {-0.15f, -1.5f, 0.0f}, {0.0f, 1.5f, 3.0f}, PlankColor);
    }
    AddBox(mesh,
           Translate({at({0.0f, 0.1f, 0.6f, 2.5f}), 0, at({3.0f, 3.1f, 3.0f, 0.15f})}) *
               TurnX(at({0.0f, 5.0f, 25.0f, 0.0f})),
           {-1.5f, -1.5f, 0.0f}, {1.5f, 1.5f, 0.15f}, PlankColor);
}

DemoRoom Crate()
{
    // The three damage stages, then the fall from the last of them to the wreck.
    return Model("Crate.kiv", Animated<float>({0.0f, 1.0f, 2.0f, 2.4f, 2.7f, 3.0f}, BuildCrate));
}

// A splinter of the crate's planks, along x.
DemoRoom Splinter()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.5f, -0.1f, -0.04f}, {0.5f, 0.1f, 0.04f}, PlankColor);
    AddBox(mesh, TurnY(20.0f), {0.3f, -0.05f, -0.03f}, {0.8f, 0.05f, 0.03f}, PlankColor);
    return Model("Splinter.kiv", mesh.Build());
}

// ---- still models ----

// A tracer: a round crosses a room between two frames, so it shows as the streak it leaves, bright
// at the round and trailing back along +x (a shot's placement turns its x axis against the flight).
DemoRoom Bullet()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.1f, -0.04f, -0.04f}, {0.3f, 0.04f, 0.04f}, {1.0f, 0.95f, 0.7f});
    AddBox(mesh, Matrix34(), {0.3f, -0.02f, -0.02f}, {6.0f, 0.02f, 0.02f}, {1.0f, 0.75f, 0.3f});
    return Model("Bullet.kiv", mesh.Build(), std::make_unique<DrawableList>(), GlowLights());
}

// A spark: a glowing speck, alike from every side, as sparks tumble.
DemoRoom Spark()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {1.0f, 0.85f, 0.3f});
    return Model("Spark.kiv", mesh.Build(), std::make_unique<DrawableList>(), GlowLights());
}

DemoRoom Medkit()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.6f, -0.4f, 0.0f}, {0.6f, 0.4f, 0.4f}, {0.9f, 0.9f, 0.88f});
    const Vertex3 red{0.8f, 0.1f, 0.1f};
    AddBox(mesh, Matrix34(), {-0.3f, -0.08f, 0.4f}, {0.3f, 0.08f, 0.42f}, red);
    AddBox(mesh, Matrix34(), {-0.08f, -0.3f, 0.4f}, {0.08f, 0.3f, 0.42f}, red);
    return Model("Medkit.kiv", mesh.Build());
}

} // namespace

std::vector<DemoRoom> BuildDemoModels()
{
    std::vector<DemoRoom> models;
    models.push_back(Soldier());
    models.push_back(Rifle());
    models.push_back(Bullet());
    models.push_back(Spark());
    models.push_back(Splinter());
    models.push_back(Crate());
    models.push_back(Door());
    models.push_back(Medkit());
    models.push_back(Plate());
    models.push_back(MenuScene());
    return models;
}
