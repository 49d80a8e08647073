// Object files through the object-file loader. The input holds up to four files, a.kof to d.kof,
// separated by lines "%%"; a.kof is loaded. Names they give for nested loads (weapons, death
// impacts, shard types) are answered from those four, and models from two rooms made here: m.kiv,
// a sliding skinned triangle over six key times beside a still quad, and s.kiv, the quad alone.
// Anything else is missing. Whatever the text, loading ends in a description, nothing or a
// KivError, and a description answers its queries; a destroyable made from one takes blows, level
// actions and queries at any stage; doors and vehicles made from one answer theirs.
#include "tests/support/LoaderWorld.h"
#include "tests/support/RecordingRenderer.h"

#include "core/KivError.h"
#include "objects/AnimObjDesc.h"
#include "objects/CharacterDesc.h"
#include "objects/ControlObject.h"
#include "objects/Destroyable.h"
#include "objects/DestroyableDesc.h"
#include "objects/Door.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"
#include "render/KivCamera.h"
#include "world/BoneAnim.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/VertexPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The corner sits at (x, 0, 0) and the triangle lies flat at z 0. Planes and box are computed last
// because they derive from the vertices and indices set above.
std::unique_ptr<TriMesh> Triangle(float x)
{
    auto mesh = std::make_unique<TriMesh>(3, 0, 1);
    mesh->vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    mesh->triangles[0].vertices = {0, 1, 2};
    // The rooms built below carry an empty texture name list, so there is no entry a texture
    // number could pick.
    mesh->triangles[0].textureNumber = -1;
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

// Builds a room in memory and returns it in its written form, so the loader under test reads the
// models through its own file path.
std::string RoomBytes(bool animated)
{
    auto objects = std::make_unique<DrawableList>();
    if (animated) {
        VertexPool pool;
        // Six copies at key times 0, 100, up to 500, each one unit further along x: the copy for f
        // = 3 starts at x 3 and is keyed at 300.
        for (int f = 0; f < 6; ++f)
            pool.Add(Triangle(static_cast<float>(f)), 100 * f);
        objects->Append(std::make_unique<BoneAnim>(pool));
    }
    // At x 20 to 21 this mesh stays clear of the sliding one, which never passes x 6.
    objects->Append(Triangle(20));
    const RoomTemplate room(std::move(objects), std::make_unique<LightList>(), std::make_unique<TextureNameList>(),
                            std::make_unique<KivCamera>(KivCamera::SimpleCam, Matrix34()),
                            std::make_unique<DrawableList>(), std::make_unique<ObjectList>(),
                            std::make_unique<DrawableList>());
    std::ostringstream out;
    room.Write(out);
    return out.str();
}

void Query(AnimObjDesc& desc, LoaderWorld& world)
{
    RecordingRenderer renderer(world.app);
    for (const auto& [type, anim] : desc.animIndex) {
        (void)desc.GetAnimLength(type);
        // The lowest value is spelt as a subtraction because 2147483648 does not fit an int, and
        // the list needs a single element type.
        for (const std::int32_t elapsed : {0, 1, 999, 2147483647, -2147483647 - 1}) {
            // elapsed is const, so KeyTimeAt gets a copy to work on and the later calls still see
            // the original value.
            std::int32_t time = elapsed;
            desc.KeyTimeAt(type, time, 0);
            float key = 0.0f;
            desc.CollisionKeyTimeAt(type, elapsed, key);
            renderer.frameTime = elapsed;
            desc.DrawAnim(renderer, Matrix34(), 0, type, 0, nullptr);
            SegmentHit hit;
            // In model coordinates the segment crosses z 0 at (0.5, 0.2), inside the triangle
            // standing at x 0 since 0.5 + 0.2 is below 1, and outside the one at x 1. Hits and
            // misses can both occur.
            desc.AnimSegmentNearestHit(elapsed, type, {0.5f, 0.2f, 1}, {0.5f, 0.2f, -1}, &hit);
            ContactProbe probe;
            probe.position = {0.5f, 0.2f, -0.5f};
            probe.height = 2;
            probe.radius = 0.5f;
            ContactList contacts;
            desc.AnimCollectContacts(elapsed, type, probe, contacts);
            SweepResult sweep;
            desc.AnimCollideTransformed(elapsed, type, BBox({0, 0, -1}, {1, 1, 1}), {0, 0, 0.5f}, 0.7f, Matrix34(),
                                        sweep);
        }
        renderer.calls.clear();
    }
    // Starts one below the first index and runs up to the count itself, so both ends are
    // overstepped.
    for (std::int32_t i = -1; i <= desc.GetSubModelCount(); ++i)
        (void)desc.GetFrameCount(i);
    // Caught here because the caller's only try block surrounds the load; an escaping KivError
    // would end the process.
    try {
        (void)desc.GetAnimBox(1);
    } catch (const KivError&) {
        // No sub-models.
    }
}

void QueryKinds(ObjDesc& desc, LoaderWorld& world)
{
    if (auto* doorDesc = dynamic_cast<DoorDesc*>(&desc)) {
        Door door(world, *doorDesc, WorldDoor::StateClosed, 3);
        const Portal portal(3, 0, 1);
        // code is both the event number and, times 1000, the clock, so time moves forward between
        // events. Even codes pass true for the side, odd ones false.
        for (std::int32_t code = 0; code <= 7; ++code) {
            door.OnEvent(world.app, code * 1000, code, 1);
            (void)door.GetTransform(portal, code % 2 == 0);
            (void)door.SegmentHit(code * 1000, {0, 0, 1}, {0, 0, -1}, portal, code % 2 == 0);
        }
        door.SetState(world, WorldDoor::StateOpen);
        door.Close(world, 2147483647);
        // The event queue belongs to world, which outlives door, so it is emptied before door goes
        // out of scope.
        world.app.gameTime.Flush();
    }
    if (auto* vehicle = dynamic_cast<ControlObjectDesc*>(&desc)) {
        const auto count = static_cast<std::int32_t>(vehicle->controllers.size());
        for (const ControllerRecord& part : vehicle->controllers) {
            // Part and child indices are checked before a vehicle is built from them. A child may
            // be -1 or an index into controllers.
            if (part.subModel < 0 || part.subModel > vehicle->GetSubModelCount())
                __builtin_trap();
            for (const std::int32_t child : part.children) {
                if (child < -1 || child >= count)
                    __builtin_trap();
            }
        }
        ControlObject car(world, *vehicle, Mover(), 0);
        car.UpdateControls(world, 0);
        for (const std::int32_t t : {0, 2500, -2147483647 - 1})
            if (car.PlaceParts(Matrix34(), t).size() > static_cast<std::size_t>(count))
                __builtin_trap();
    }
}

// One object takes all the blows, so its state carries over. Each round queries first and strikes
// afterwards: the first round sees it undamaged, and the effect of 1e30 is seen in the round of
// the last blow.
void Break(DestroyableDesc& desc, LoaderWorld& world)
{
    Destroyable object(desc, Mover(), world, 0);
    RecordingRenderer renderer(world.app);
    for (const float blow : {0.0f, 0.5f, -30.0f, 7.0f, 1e30f, 5.0f}) {
        for (const std::int32_t time : {0, 1, 1000, 2147483647}) {
            if (object.GetAnimType(time) < 1)
                __builtin_trap();
            (void)object.GetBoxAt(time);
            (void)object.GetPosition(time);
            (void)object.MakeObjInfo(time);
            (void)object.SegmentHitBox(time, {0.5f, 0.2f, 1}, {0.5f, 0.2f, -1});
            renderer.frameTime = time;
            object.Draw(renderer, nullptr);
            renderer.calls.clear();
        }
        object.TakeDamage(world, blow, nullptr, 100, 0);
    }
    for (std::int32_t code = 0; code <= 5; ++code)
        object.OnEvent(world.app, 200, code, 0);
    world.app.gameTime.Flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The model bytes are the same for every input and are built once; world is new each time, so
    // no description carries over.
    static const std::string animated = RoomBytes(true);
    static const std::string still = RoomBytes(false);

    LoaderWorld world;
    world.files.Add("m.kiv", animated);
    world.files.Add("s.kiv", still);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const char name : {'a', 'b', 'c', 'd'}) {
        // For "x\n%%\ny" end is 1: a.kof gets "x", and dropping 1 + 4 characters leaves "y" for
        // b.kof. Without a separator the rest becomes the current file, and the names after it
        // stay missing.
        const std::size_t end = input.find("\n%%\n");
        world.files.Add(std::string(1, name) + ".kof", std::string(input.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 4);
    }

    ObjDesc* desc = nullptr;
    try {
        desc = world.LoadObjectFile("a.kof");
    } catch (const KivError&) {
        return 0;
    }
    if (!desc)
        return 0;
    // A second load under another letter case must give the same pointer, not a second
    // description.
    if (world.LoadObjectFile("A.KOF") != desc)
        __builtin_trap();
    if (auto* anim = dynamic_cast<AnimObjDesc*>(desc))
        Query(*anim, world);
    if (auto* destroyable = dynamic_cast<DestroyableDesc*>(desc))
        Break(*destroyable, world);
    if (auto* troop = dynamic_cast<CharacterDesc*>(desc)) {
        if (troop->startingAmmo.size() > ObjDesc::MaxCount || troop->hasWeapon.size() != troop->weapons.size())
            __builtin_trap();
        for (std::int32_t stance = 0; stance <= 4; ++stance)
            (void)troop->GetStanceOffset(stance);
    }
    if (auto* weapon = dynamic_cast<WeaponDesc*>(desc)) {
        for (std::int32_t n = -1; n <= weapon->ModeCount() + 1; ++n)
            (void)weapon->GetMode(n);
        for (std::int32_t n = -1; n <= weapon->LaunchCount() + 1; ++n)
            (void)weapon->GetLaunch(n);
        RecordingRenderer renderer(world.app);
        weapon->ApplyView(renderer);
    }
    if (auto* shard = dynamic_cast<ShardDesc*>(desc)) {
        for (std::int32_t i = 0; i < shard->GetTypeCount(); ++i)
            (void)shard->GetTypeName(i);
    }
    QueryKinds(*desc, world);
    RecordingRenderer renderer(world.app);
    // Drawn through the base class, so kinds that matched none of the casts are exercised too.
    desc->Draw(renderer, 1234, Matrix34(), nullptr);
    return 0;
}
