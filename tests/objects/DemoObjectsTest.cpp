// The demo game's object files (data/) over the models the demo tool writes: every file loads, the
// kinds that exist are read with what the files say, the soldier has an animation for every code
// the character rules reach, and the models keep the sizes the files leave at their defaults.
#include "DescTestSupport.h"

#include "core/IniFile.h"
#include "core/Preferences.h"
#include "hud/HudViewWindow.h"
#include "objects/CharacterDesc.h"
#include "objects/CharacterInfo.h"
#include "objects/DestroyableDesc.h"
#include "objects/Door.h"
#include "objects/DoorDesc.h"
#include "objects/ProjectileDesc.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"
#include "render/ViewTransform.h"
#include "tools/DemoModels.h"
#include "tools/DemoRooms.h"
#include "world/LevelObjectives.h"
#include "world/Portal.h"
#include "world/RoomTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

namespace {

class DemoObjectsTest : public DescTest {
protected:
    void SetUp() override
    {
        world.files.folders.push_back(KIV_DATA);
        for (const DemoRoom& model : BuildDemoModels()) {
            std::ostringstream bytes;
            model.room->Write(bytes);
            world.files.Add(model.fileName, bytes.str());
        }
    }

    // The animated part of an object file read on its own, whatever its kind; its animation types
    // read as numbers.
    std::unique_ptr<PlainAnimDesc> PlainFromData(const std::string& name)
    {
        const IniFile file(std::string(KIV_DATA) + "/" + name, true);
        EXPECT_TRUE(file.IsLoaded()) << name;
        return std::make_unique<PlainAnimDesc>(file, world);
    }
};

TEST_F(DemoObjectsTest, EveryObjectFileLoads)
{
    const struct {
        const char* name;
        std::int32_t typeId; // 0: a kind the game does not know, which describes nothing
    } files[] = {
        {"player.kof", 31}, {"soldier.kof", 31}, {"rifle.kof", 56},     {"bullet.kof", 39},
        {"sparks.kof", 64}, {"spark.kof", 39},   {"crate.kof", 54},     {"door.kof", 50},
        {"medkit.kof", 66}, {"plate.kof", 67},   {"splinters.kof", 64}, {"splinter.kof", 39},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ObjDesc* desc = nullptr;
        ASSERT_EQ(KivErrorText([&] { desc = world.LoadObjectFile(f.name); }), NothingThrown);
        EXPECT_EQ(desc ? desc->TypeId() : 0, f.typeId);
    }

    for (const char* name : {"player.kof", "soldier.kof"}) {
        SCOPED_TRACE(name);
        const auto* troop = dynamic_cast<CharacterDesc*>(world.LoadObjectFile(name));
        ASSERT_NE(troop, nullptr);
        ASSERT_EQ(troop->WeaponCount(), 1);
        EXPECT_EQ(troop->weapons[0], world.LoadObjectFile("rifle.kof"));
        EXPECT_EQ(troop->hasWeapon, (std::vector<bool>{true}));
        EXPECT_EQ(troop->startingAmmo, (std::vector<std::int32_t>{120}));
        // The sizes are the defaults: the model is made to them.
        EXPECT_EQ(troop->GetWidth(), 2.5f);
        EXPECT_EQ(troop->GetHeight(), 6.5f);
        EXPECT_EQ(troop->stepHeight, 2.0f);
        EXPECT_EQ(troop->GetStanceOffset(1), Vertex3(0, 0, 5.25f));
        EXPECT_EQ(troop->allowedStances, 7);
        EXPECT_EQ(troop->anims.size(), 28u);
    }
    const auto* soldier = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("soldier.kof"));
    EXPECT_EQ(soldier->deathImpact, world.LoadObjectFile("sparks.kof"));

    const auto* rifle = dynamic_cast<WeaponDesc*>(world.LoadObjectFile("rifle.kof"));
    ASSERT_NE(rifle, nullptr);
    for (const char* code : {"Q", "Q1", "F1", "L1", "D1", "W1", "R1"})
        EXPECT_NE(rifle->FindAnim(WeaponDesc::ParseWeaponAnimCode(code)), nullptr) << code;
    ASSERT_NE(rifle->GetMode(1), nullptr);
    EXPECT_EQ(rifle->GetMode(1)->ammoType, 1);
    ASSERT_NE(rifle->GetLaunch(1), nullptr);
    EXPECT_EQ(rifle->GetLaunch(1)->bullet, "bullet.kof");

    const auto* bullet = dynamic_cast<ProjectileDesc*>(world.LoadObjectFile("bullet.kof"));
    EXPECT_TRUE(bullet->hasImpact);
    EXPECT_EQ(bullet->impactName, "sparks.kof");
    EXPECT_NE(bullet->model, nullptr);
    const auto* sparks = dynamic_cast<ShardDesc*>(world.LoadObjectFile("sparks.kof"));
    EXPECT_EQ(sparks->GetTypeName(0), "spark.kof");
    // What the rounds and their impacts throw is drawn: each has a model.
    for (const char* name : {"spark.kof", "splinter.kof"}) {
        const auto* shard = dynamic_cast<ProjectileDesc*>(world.LoadObjectFile(name));
        ASSERT_NE(shard, nullptr) << name;
        EXPECT_EQ(shard->damage, 0) << name;
        EXPECT_NE(shard->model, nullptr) << name;
    }
}

TEST_F(DemoObjectsTest, TheCrateBreaksUnderTheSecondRifleShotAndRunsALevelAction)
{
    const auto* crate = dynamic_cast<DestroyableDesc*>(world.LoadObjectFile("crate.kof"));
    ASSERT_NE(crate, nullptr);
    const auto* bullet = dynamic_cast<ProjectileDesc*>(world.LoadObjectFile("bullet.kof"));
    EXPECT_EQ(crate->hits, 20.0f);
    EXPECT_EQ(bullet->damage, 10);
    EXPECT_EQ(crate->NumAnims(), 4);
    // It breaks into splinters, and its last animation, the fall apart, runs before it goes.
    EXPECT_EQ(crate->deathImpact, world.LoadObjectFile("splinters.kof"));
    EXPECT_GT(crate->GetAnimLength(crate->NumAnims()), 0);
    ASSERT_NE(crate->actionId, 0);
    // Its action shows a text when the crate breaks.
    const IniFile stats(std::string(KIV_DATA) + "/Demo.KAF", true);
    const auto trigger = LevelTrigger::Parse(stats.GetString(std::to_string(crate->actionId), "Trigger1", ""));
    ASSERT_TRUE(trigger.has_value());
    EXPECT_EQ(trigger->code, ActionCode::ShowText);
    EXPECT_EQ(trigger->text, "The crate breaks.");
}

// The sounds the demo's object files name, each where the game takes it from: an animation's
// sound (by the animation's name) or a description sound of [Sounds].
TEST_F(DemoObjectsTest, EachObjectFileGivesItsSoundsWhereTheGamePlaysThem)
{
    const auto anim = [this](const char* file, const char* name) -> Sound* {
        const auto* desc = dynamic_cast<AnimObjDesc*>(world.LoadObjectFile(file));
        const AnimRecord* record = desc ? desc->FindAnim(desc->AnimTypeFromName(name)) : nullptr;
        return record ? record->sound : nullptr;
    };
    const auto described = [this](const char* file, const char* key) -> Sound* {
        ObjDesc* desc = world.LoadObjectFile(file);
        const std::string k = key;
        if (auto* shot = dynamic_cast<ProjectileDesc*>(desc))
            return k == "Shoot" ? shot->shootSound : k == "Ricochet" ? shot->ricochetSound : nullptr;
        if (auto* burst = dynamic_cast<ShardDesc*>(desc))
            return k == "Impact" ? burst->impactSound : nullptr;
        if (auto* door = dynamic_cast<DoorDesc*>(desc))
            return k == "Locked" ? door->lockedSound : nullptr;
        if (auto* breaks = dynamic_cast<DestroyableDesc*>(desc))
            return k == "Hit" ? breaks->hitSound : nullptr;
        return nullptr;
    };
    const struct {
        const char* file;
        const char* animation; // null: the [Sounds] key
        const char* key;
        const char* sound;
    } named[] = {
        {"rifle.kof", "F1", nullptr, "wav\\RifleShot.wav"},
        {"rifle.kof", "R1", nullptr, "wav\\RifleReload.wav"},
        // The weapon's lowering after its last round: the empty rifle's click.
        {"rifle.kof", "D1", nullptr, "wav\\RifleEmpty.wav"},
        {"bullet.kof", nullptr, "Shoot", "wav\\Shot.wav"},
        {"sparks.kof", nullptr, "Impact", "wav\\Impact.wav"},
        {"crate.kof", nullptr, "Hit", "wav\\CrateHit.wav"},
        {"crate.kof", "4", nullptr, "wav\\CrateBreak.wav"},
        {"door.kof", "opening", nullptr, "wav\\DoorOpen.wav"},
        {"door.kof", "closing", nullptr, "wav\\DoorClose.wav"},
        {"door.kof", nullptr, "Locked", "wav\\DoorLocked.wav"},
        {"plate.kof", "triggering", nullptr, "wav\\PlateDown.wav"},
        {"plate.kof", "releasing", nullptr, "wav\\PlateUp.wav"},
        {"medkit.kof", nullptr, "Hit", "wav\\Pickup.wav"},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(std::string(n.file) + " " + (n.animation ? n.animation : n.key));
        EXPECT_EQ(n.animation ? anim(n.file, n.animation) : described(n.file, n.key), world.SoundNamed(n.sound));
    }
    // Every troop is heard when hit and when it falls, in whatever stance.
    for (const char* file : {"player.kof", "soldier.kof"}) {
        for (const char* stance : {"S", "K", "P"}) {
            SCOPED_TRACE(std::string(file) + " " + stance);
            EXPECT_EQ(anim(file, (std::string(stance) + "IXX").c_str()), world.SoundNamed("wav\\TroopHit.wav"));
            EXPECT_EQ(anim(file, (std::string(stance) + "YXX").c_str()), world.SoundNamed("wav\\TroopDeath.wav"));
        }
    }
    // The shot's bounce is never heard: the demo's round does not bounce.
    EXPECT_EQ(described("bullet.kof", "Ricochet"), nullptr);
    EXPECT_EQ(dynamic_cast<ProjectileDesc*>(world.LoadObjectFile("bullet.kof"))->bounceCount, 0);
}

TEST_F(DemoObjectsTest, AnimatedPartsReadWithTheirModelsAndAnimations)
{
    const struct {
        const char* name;
        std::size_t anims;
    } files[] = {{"crate.kof", 4}, {"door.kof", 4}, {"medkit.kof", 1}, {"plate.kof", 4}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<PlainAnimDesc> desc;
        ASSERT_EQ(KivErrorText([&] { desc = PlainFromData(f.name); }), NothingThrown);
        ASSERT_EQ(desc->subModels.size(), 1u);
        EXPECT_NE(desc->subModels[0].model, nullptr);
        EXPECT_EQ(desc->anims.size(), f.anims);
    }
    // Door and plate keep the default reach: their files do not set it.
    for (const char* name : {"door.kof", "plate.kof"}) {
        const IniFile file(std::string(KIV_DATA) + "/" + name, true);
        EXPECT_FALSE(file.FindString("Info", "Range").has_value()) << name;
    }
}

// Every stance, condition, gait and pose the character rules can combine, for a kind that may not
// fly: the code each gives has an animation, or the troop would not be drawn.
TEST_F(DemoObjectsTest, TheSoldierHasAnAnimationForEveryCodeTheRulesReach)
{
    const auto* soldier = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("soldier.kof"));
    ASSERT_NE(soldier, nullptr);
    std::set<std::int32_t> codes;
    for (const std::int32_t stance :
         {CharacterInfo::Stand, CharacterInfo::Kneel, CharacterInfo::Prone, CharacterInfo::Fly}) {
        for (const std::int32_t condition : {CharacterInfo::Healthy, CharacterInfo::Wounded, CharacterInfo::Dead,
                                             CharacterInfo::BeingHit, CharacterInfo::Dying}) {
            for (const std::int32_t move : {CharacterInfo::Still, CharacterInfo::Walk, CharacterInfo::Run}) {
                for (const std::int32_t pose : {1, 2, 3}) {
                    CharacterInfo info;
                    info.allowedStances = soldier->allowedStances;
                    info.condition = condition;
                    info.SetStance(stance, 0);
                    info.SetMoveCode(move, 0);
                    info.pose = pose;
                    info.UpdateAnimCode(0);
                    codes.insert(info.animCode);
                }
            }
        }
    }
    // Stance S, K or P by healthy or wounded, still or walking; running; the five poses by stance.
    EXPECT_EQ(codes.size(), 12u + 1u + 15u);
    for (const std::int32_t code : codes)
        EXPECT_NE(soldier->FindAnim(code), nullptr) << std::hex << code;
}

TEST_F(DemoObjectsTest, ModelsKeepTheirSizesAndMoveTheirParts)
{
    const auto* soldier = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("soldier.kof"));
    ASSERT_NE(soldier, nullptr);
    // Standing, it fits the default cylinder beside the rifle it holds forward.
    const BBox standing = soldier->GetAnimBox(CharacterDesc::ParseAnimName("SHNS"));
    EXPECT_GE(standing.min.z, -0.01f);
    EXPECT_LE(standing.max.z, 6.5f);
    EXPECT_LE(standing.max.y, 1.25f);
    EXPECT_GE(standing.min.y, -1.25f);
    // Its rigid parts move as matrices; the dead lie on the floor.
    const BoneAnim& body = *soldier->subModels[0].boneAnim;
    EXPECT_TRUE(std::ranges::any_of(body.Bones().Bones(),
                                    [](const auto& bone) { return bone->TypeId() == BlockType::MatrixBone; }));
    const BBox dead = soldier->GetAnimBox(CharacterDesc::ParseAnimName("SDXX"));
    EXPECT_LE(dead.max.z, 1.0f);
    EXPECT_GE(dead.min.z, -0.01f);
    // A troop dies from where it kneels or lies, never rising above it, and lies on the floor.
    const struct {
        const char* still;
        const char* dying;
        const char* corpse;
    } stances[] = {{"KHNS", "KYXX", "KDXX"}, {"PHNS", "PYXX", "PDXX"}};
    for (const auto& s : stances) {
        SCOPED_TRACE(s.dying);
        const float top = soldier->GetAnimBox(CharacterDesc::ParseAnimName(s.still)).max.z;
        EXPECT_LE(soldier->GetAnimBox(CharacterDesc::ParseAnimName(s.dying)).max.z, top + 0.1f);
        EXPECT_LE(soldier->GetAnimBox(CharacterDesc::ParseAnimName(s.corpse)).max.z, 1.0f);
    }

    // The door fills a doorway, 4 wide and 8 high, in the doorway's own frame.
    const auto door = PlainFromData("door.kof");
    const BBox closed = door->anims[0].box;
    EXPECT_NEAR(closed.min.x, -4.0f, 0.1f);
    EXPECT_NEAR(closed.max.x, 4.0f, 0.1f);
    EXPECT_NEAR(closed.min.y, -2.0f, 0.1f);
    EXPECT_NEAR(closed.max.y, 2.0f, 0.1f);
    const auto* anchor = dynamic_cast<const KivAnchor*>(&door->subModels[0].model->anchors->Member(0));
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->frame, Matrix34());
}

// The rifle in view, with the lens and clip distances of its own file: every frame of its ready,
// fire, reload, lift, drop and lowered animations lies between the near and far planes, the ready
// rifle's middle in the lower right of the view, and the muzzle flash reaches out past the muzzle
// in the fire frames only.
TEST_F(DemoObjectsTest, TheRifleInViewLiesInItsOwnFrustumWithAFlashWhenFiring)
{
    const auto* rifle = dynamic_cast<WeaponDesc*>(world.LoadObjectFile("rifle.kof"));
    ASSERT_NE(rifle, nullptr);
    ViewTransform view;
    view.SetFocal(rifle->focal);
    view.SetNearFar(rifle->nearDistance, rifle->farDistance);
    view.Resize(640, 480, 1.0);
    view.UpdateProjection();
    const Matrix44& projection = view.Projection();
    // Camera space looks along -z.
    const auto across = [&](const Vertex3& p) { return p.x / -p.z * projection.m[0]; };
    const auto up = [&](const Vertex3& p) { return p.y / -p.z * projection.m[5]; };

    for (const char* code : {"Q1", "F1", "R1", "L1", "D1", "W1"}) {
        SCOPED_TRACE(code);
        const BBox box = rifle->GetAnimBox(WeaponDesc::ParseWeaponAnimCode(code));
        EXPECT_LT(box.max.z, -rifle->nearDistance);
        EXPECT_GT(box.min.z, -rifle->farDistance);
    }
    const BBox ready = rifle->GetAnimBox(WeaponDesc::ParseWeaponAnimCode("Q1"));
    const Vertex3 middle = (ready.min + ready.max) * 0.5f;
    EXPECT_GT(across(middle), 0.0f);
    EXPECT_LT(across(middle), 1.0f);
    EXPECT_LT(up(middle), 0.0f);
    EXPECT_GT(up(middle), -1.0f);

    // The barrel ends 3.8 ahead of the eye; the flash stands well out in front of it.
    const BBox fire = rifle->GetAnimBox(WeaponDesc::ParseWeaponAnimCode("F1"));
    EXPECT_LT(fire.min.z, -4.2f);
    for (const char* code : {"Q1", "R1", "L1", "D1", "W1"})
        EXPECT_GT(rifle->GetAnimBox(WeaponDesc::ParseWeaponAnimCode(code)).min.z, -3.9f) << code;
}

// Drawn from the corridor or from the office, the far door is the same slab, standing in the
// doorway between them; the level's flips say which side turns it.
TEST_F(DemoObjectsTest, TheOfficeDoorStandsInItsDoorwayFromEitherSide)
{
    const auto* desc = dynamic_cast<const DoorDesc*>(world.LoadObjectFile("door.kof"));
    ASSERT_NE(desc, nullptr);
    EXPECT_NE(desc->actionId, 0);
    const Door door(world, *desc, WorldDoor::StateClosed, 3);
    const IniFile level(std::string(KIV_DATA) + "/Demo.lev", true);
    ASSERT_EQ(level.GetString("Room2", "Door2"), "door.kof");
    ASSERT_EQ(level.GetString("Room3", "Door1"), "door.kof");
    std::vector<DemoRoom> rooms = BuildDemoRooms();
    const auto room = [&](const char* name) -> RoomTemplate& {
        return *std::ranges::find(rooms, std::string(name), &DemoRoom::fileName)->room;
    };
    const Matrix34 fromCorridor =
        door.GetTransform(*room("Corridor.kiv").FindPortal(2), level.GetBool("Room2", "DoorFlip2", false));
    const Matrix34 fromOffice =
        door.GetTransform(*room("Office.kiv").FindPortal(1), level.GetBool("Room3", "DoorFlip1", false));
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(fromCorridor.m[i], fromOffice.m[i], 1e-4f) << i;
    // The closed slab fills the opening at x = 80, y 13..17, up to 8; its handle stands out.
    BBox placed;
    const BBox closed = desc->GetAnimBox(WorldDoor::StateClosed);
    for (const float x : {closed.min.x, closed.max.x})
        for (const float y : {closed.min.y, closed.max.y})
            for (const float z : {closed.min.z, closed.max.z})
                placed.Extend(fromOffice.TransformPoint({x, y, z}));
    EXPECT_NEAR(placed.min.x, 79.8f, 0.1f);
    EXPECT_NEAR(placed.max.x, 80.2f, 0.1f);
    EXPECT_NEAR(placed.min.y, 13.0f, 0.1f);
    EXPECT_NEAR(placed.max.y, 17.0f, 0.1f);
    EXPECT_NEAR(placed.min.z, 0.0f, 0.1f);
    EXPECT_NEAR(placed.max.z, 8.0f, 0.1f);
}

} // namespace

// ---- the view from a troop's eyes ----

namespace {

// How far from the eye the near plane reaches: its farthest corner, with the demo's lens in a
// window of the given size.
float NearCornerDistance(const Preferences& prefs, std::int32_t width, std::int32_t height, float focal)
{
    ViewTransform view;
    view.SetFocal(focal);
    view.SetNearFar(static_cast<float>(prefs.graphics.nearPlane), static_cast<float>(prefs.graphics.farPlane));
    view.Resize(width, height, prefs.graphics.aspect);
    view.UpdateProjection();
    const Matrix44& projection = view.Projection();
    const float n = view.Near();
    // At the near plane the frustum spans n / m[0] to each side and n / m[5] up and down.
    return std::sqrt(n * n + (n / projection.m[0]) * (n / projection.m[0]) +
                     (n / projection.m[5]) * (n / projection.m[5]));
}

// Which 16-bit (or 32-bit) depth step a point at this view distance lands in.
std::int64_t DepthStep(const Preferences& prefs, float distance)
{
    ViewTransform view;
    view.SetNearFar(static_cast<float>(prefs.graphics.nearPlane), static_cast<float>(prefs.graphics.farPlane));
    view.Resize(640, 480, prefs.graphics.aspect);
    view.UpdateProjection();
    const Matrix44& p = view.Projection();
    const double clipZ = static_cast<double>(p.m[10]) * -distance + p.m[11];
    const double window = (clipZ / distance + 1.0) / 2.0;
    const int bits = prefs.graphics.bz32 ? 32 : 16;
    return static_cast<std::int64_t>(std::floor(window * std::ldexp(1.0, bits)));
}

} // namespace

// The demo's near plane lies nearer the eye than any wall can come at any stance, so that a wall
// the player stands against, faces or turns to is drawn, in the main view as in the rear-view
// mirror (the same eye turned about). Lowered from 1.5, it must still leave the depth buffer able
// to tell the pressure plate's rim from the floor under it across the demo's longest sight line.
TEST_F(DemoObjectsTest, TheViewsNearPlaneStaysInsideATroopAndKeepsTheFarEndApart)
{
    Preferences prefs;
    prefs.Read(IniFile(std::string(KIV_DATA) + "/Preferences.ini", true));
    const auto* troop = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("player.kof"));
    ASSERT_NE(troop, nullptr);

    // The walls' contact tests keep the troop's axis a radius from a wall, less at most their
    // margin.
    constexpr float Skin = 0.0125f;
    const float focal = static_cast<float>(prefs.graphics.focal);
    const struct {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        float focal;
    } windows[] = {
        {"screen", prefs.graphics.xRes, prefs.graphics.yRes, focal},
        // The display's mirror, with the view window's own lens.
        {"mirror", 180, 70, HudViewWindow::DefaultFocal},
        // The widest corner any window shape gives.
        {"square", 480, 480, focal},
    };
    for (const std::int32_t stance : {1, 2, 3}) {
        const Vertex3 eye = troop->GetStanceOffset(stance);
        // The eye's distance to the cylinder's side, its floor and its top, each a wall's nearest.
        const float reach =
            std::min({troop->GetWidth() / 2.0f - std::hypot(eye.x, eye.y), eye.z, troop->GetHeight() - eye.z}) - Skin;
        for (const auto& window : windows) {
            EXPECT_LT(NearCornerDistance(prefs, window.width, window.height, window.focal), reach)
                << window.name << ", stance " << stance;
        }
    }

    // From one end of the demo's rooms to the other, a standing eye looking level at the floor:
    // the ray meets the plate's rim (0.03 above the floor) this much nearer than the floor.
    BBox rooms;
    for (const DemoRoom& room : BuildDemoRooms())
        rooms.Extend(room.room->GetBBox());
    const float farEnd = std::hypot(rooms.max.x - rooms.min.x, rooms.max.y - rooms.min.y);
    constexpr float PlateRim = 0.03f;
    const float eyeHeight = troop->GetStanceOffset(1).z;
    const float rim = farEnd * (eyeHeight - PlateRim) / eyeHeight;
    // One step apart could round together; two cannot.
    EXPECT_GE(DepthStep(prefs, farEnd) - DepthStep(prefs, rim), 2) << "at " << farEnd;
}
