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

// A model room: the objects, a light that shades them, a camera; no portals.
DemoRoom Model(std::string fileName, std::unique_ptr<Drawable> object,
               std::unique_ptr<DrawableList> anchors = std::make_unique<DrawableList>())
{
    auto objects = std::make_unique<DrawableList>();
    objects->Append(std::move(object));
    auto lights = std::make_unique<LightList>();
    lights->Append(std::make_unique<AmbientLight>(Vertex3{0.35f, 0.35f, 0.35f}));
    lights->Append(std::make_unique<DirLight>(Vertex3{0.75f, 0.75f, 0.7f}, Vertex3{-0.4f, -0.3f, -1.0f}));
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
    add({.hipZ = 0.35f, .hipX = -1.5f, .pitch = 90, .thigh = {10, -10}, .arm = {150, 160}, .rifle = -90});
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
    for (const float f : {0.25f, 0.5f, 0.75f, 1.0f})
        add({.hipZ = 3.0f - 2.65f * f,
             .hipX = -1.0f * f,
             .pitch = -90 * f,
             .arm = {10 + 170 * f, 35 + 145 * f},
             .rifle = 45 - 135 * f});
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

struct RiflePose {
    // Moved from where it is held ready.
    Vertex3 offset{};
    // Muzzle up (+) or down.
    float pitch = 0.0f;
    // The magazine pulled down.
    float magazine = 0.0f;
};

void BuildRifle(MeshBuilder& mesh, const RiflePose& pose)
{
    const Vertex3 grip{0.45f, -0.55f, -1.6f};
    const Matrix34 held = Translate(grip + pose.offset) * TurnX(pose.pitch) * Translate(Vertex3{} - grip);
    AddBox(mesh, held, {0.35f, -0.62f, -3.0f}, {0.55f, -0.42f, -1.0f}, Gunmetal);
    AddBox(mesh, held, {0.41f, -0.5f, -3.8f}, {0.49f, -0.44f, -3.0f}, Gunmetal);
    AddBox(mesh, held, {0.42f, -0.42f, -2.0f}, {0.48f, -0.34f, -1.6f}, Boots);
    AddBox(mesh, held * Translate({0, -pose.magazine, 0}), {0.4f, -0.95f, -2.3f}, {0.5f, -0.62f, -2.0f}, Boots);
}

std::vector<RiflePose> RiflePoses()
{
    return {
        // Ready, swaying.
        {},
        {.offset = {0, 0.01f, 0}},
        // Fire: the kick.
        {.offset = {0, 0.03f, 0.15f}, .pitch = 4},
        {.offset = {0, 0.01f, 0.05f}, .pitch = 1},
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

// How far the crate is broken: 0 whole, 3 wrecked.
void BuildCrate(MeshBuilder& mesh, const int& stage)
{
    // Side panels stand on their bottom edge, 3 wide, facing out along x after the turn; they lean
    // out more at each stage and lie flat at the last.
    const float lean[] = {0.0f, 8.0f, 25.0f, 88.0f};
    const float dent[] = {0.0f, 0.2f, 0.3f, 0.0f};
    for (int side = 0; side < 4; ++side) {
        const float heading = 90.0f * static_cast<float>(side);
        const float c = std::cos(Radians(heading));
        const float s = std::sin(Radians(heading));
        const Matrix34 turn({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {});
        const float out = side % 2 == 0 ? lean[stage] : lean[stage] * 0.6f;
        const Matrix34 panel = turn * Translate({1.5f - (side == 1 ? dent[stage] : 0.0f), 0, 0}) * TurnY(out);
        AddBox(mesh, panel, {-0.15f, -1.5f, 0.0f}, {0.0f, 1.5f, 3.0f}, PlankColor);
    }
    const float lidTilt[] = {0.0f, 5.0f, 25.0f, 0.0f};
    const float lidZ[] = {3.0f, 3.1f, 3.0f, 0.15f};
    const float lidX[] = {0.0f, 0.1f, 0.6f, 2.5f};
    AddBox(mesh, Translate({lidX[stage], 0, lidZ[stage]}) * TurnX(lidTilt[stage]), {-1.5f, -1.5f, 0.0f},
           {1.5f, 1.5f, 0.15f}, PlankColor);
}

DemoRoom Crate()
{
    return Model("Crate.kiv", Animated<int>({0, 1, 2, 3}, BuildCrate));
}

// ---- still models ----

DemoRoom Bullet()
{
    MeshBuilder mesh;
    AddBox(mesh, Matrix34(), {-0.2f, -0.03f, -0.03f}, {0.2f, 0.03f, 0.03f}, {1.0f, 0.85f, 0.3f});
    return Model("Bullet.kiv", mesh.Build());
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
    models.push_back(Crate());
    models.push_back(Door());
    models.push_back(Medkit());
    models.push_back(Plate());
    models.push_back(MenuScene());
    return models;
}
