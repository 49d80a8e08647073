#include "objects/PlacedObjects.h"

#include "core/AppContext.h"
#include "core/BlockTypes.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/ControlObject.h"
#include "objects/Destroyable.h"
#include "objects/DestroyableDesc.h"
#include "objects/GameWorld.h"
#include "objects/ObjDesc.h"
#include "objects/Pickup.h"
#include "objects/Projectile.h"
#include "objects/ProjectileDesc.h"
#include "objects/ProximityObj.h"
#include "objects/Troop.h"
#include "world/KivAnchor.h"

#include <algorithm>
#include <iterator>

namespace {

using Creator = std::unique_ptr<AddObjectEvent> (*)(GameWorld& world, ObjDesc& description, const Mover& placement,
                                                    const Vertex3& position, std::int32_t targetId);

// A placed projectile flies its LifeTime and is then taken out of the world.
std::unique_ptr<AddObjectEvent> CreateProjectile(GameWorld& world, ObjDesc& description, const Mover& placement,
                                                 const Vertex3&, std::int32_t)
{
    auto* projectile = dynamic_cast<ProjectileDesc*>(&description);
    if (!projectile)
        return nullptr;
    const std::int32_t now = world.GameTime();
    // No shooter: a placed shot hurts every team.
    auto object = std::make_unique<Projectile>(projectile, placement, 0, now);
    return std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0,
                                            SaturatingAddMs(now, projectile->lifeTimeMs));
}

// A placed troop stands where it is put, with its description's person and weapons.
std::unique_ptr<AddObjectEvent> CreateTroop(GameWorld& world, ObjDesc& description, const Mover& placement,
                                            const Vertex3&, std::int32_t targetId)
{
    auto* character = dynamic_cast<CharacterDesc*>(&description);
    if (!character)
        return nullptr;
    auto object = std::make_unique<Troop>(*character, nullptr, placement, world, world.GameTime(), targetId);
    auto arrival =
        std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0, AddObjectEvent::NoRemoval);
    arrival->SoundRoomOnArrival();
    return arrival;
}

// A placed destroyable stands whole, its animation counting from now, until it is destroyed.
std::unique_ptr<AddObjectEvent> CreateDestroyable(GameWorld& world, ObjDesc& description, const Mover& placement,
                                                  const Vertex3&, std::int32_t targetId)
{
    // Kinds built on destroyables have creators of their own: only the plain kind is made here.
    auto* destroyable = dynamic_cast<DestroyableDesc*>(&description);
    if (!destroyable)
        return nullptr;
    auto object = std::make_unique<Destroyable>(*destroyable, placement, world, world.GameTime(), targetId);
    return std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0, AddObjectEvent::NoRemoval);
}

// A placed pickup waits where it is put for the player's troop.
std::unique_ptr<AddObjectEvent> CreatePickup(GameWorld& world, ObjDesc& description, const Mover& placement,
                                             const Vertex3&, std::int32_t targetId)
{
    auto* pickup = dynamic_cast<PickupDesc*>(&description);
    if (!pickup)
        return nullptr;
    auto object = std::make_unique<Pickup>(world, *pickup, placement, world.GameTime(), targetId);
    return std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0, AddObjectEvent::NoRemoval);
}

// A placed trigger answers nearness around the point it is put at.
std::unique_ptr<AddObjectEvent> CreateProximity(GameWorld& world, ObjDesc& description, const Mover& placement,
                                                const Vertex3& position, std::int32_t targetId)
{
    auto* trigger = dynamic_cast<ProximityDesc*>(&description);
    if (!trigger)
        return nullptr;
    auto object = std::make_unique<ProximityObj>(world, *trigger, placement, world.GameTime(), position, targetId);
    return std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0, AddObjectEvent::NoRemoval);
}

// A placed vehicle stands where it is put, its parts at their first settings.
std::unique_ptr<AddObjectEvent> CreateControlObject(GameWorld& world, ObjDesc& description, const Mover& placement,
                                                    const Vertex3&, std::int32_t targetId)
{
    auto* vehicle = dynamic_cast<ControlObjectDesc*>(&description);
    if (!vehicle)
        return nullptr;
    auto object = std::make_unique<ControlObject>(world, *vehicle, placement, targetId);
    return std::make_unique<AddObjectEvent>(world, std::move(object), placement.room, 0, 0, AddObjectEvent::NoRemoval);
}

struct CreatorRow {
    std::int32_t classId;
    Creator create;
};

// The kinds a placement makes, by their description's class; each other kind joins with its code.
constexpr CreatorRow Creators[] = {
    {BlockType::Projectile, &CreateProjectile},      {BlockType::Troop, &CreateTroop},
    {BlockType::Destroyable, &CreateDestroyable},    {BlockType::Pickup, &CreatePickup},
    {BlockType::ProximityTrigger, &CreateProximity}, {BlockType::ControlObject, &CreateControlObject},
};

} // namespace

std::unique_ptr<AddObjectEvent> CreateObject(GameWorld& world, const std::string& objectFile, Mover placement,
                                             const KivAnchor* anchor, std::int32_t targetId)
{
    ObjDesc* description = world.LoadObjectFile(objectFile);
    if (!description)
        return nullptr;
    Vertex3 position = placement.Translation();
    if (anchor) {
        placement.transform = anchor->frame;
        placement.transform = description->GetMountMatrix(placement);
        position = {anchor->frame.m[3], anchor->frame.m[7], anchor->frame.m[11]};
    }
    const std::int32_t classId = description->TypeId();
    const auto row = std::ranges::find_if(Creators, [&](const CreatorRow& r) { return r.classId == classId; });
    if (row == std::end(Creators))
        return nullptr;
    return row->create(world, *description, placement, position, targetId);
}

void GameWorld::PlaceObject(const std::string& objectFile, const Mover& placement, const KivAnchor* anchor,
                            std::int32_t targetId)
{
    if (std::unique_ptr<AddObjectEvent> arrival = CreateObject(*this, objectFile, placement, anchor, targetId))
        App().RealTimeQueue().Post(App().SystemTime(), std::move(arrival));
}
