/*
 * Builds a character from its description or a saved block, steers it on each motion update, and
 * draws, lights and saves it. SetGait and SetKeyState fill a table of movement requests, which
 * GetMoveVelocity turns into a velocity; MoveStep turns the heading itself but posts the velocity
 * as an event on the game queue. CheckContact picks the partner that MoveStep then closes on, kept
 * as an object id and looked up again at each use. Weapon slots and ammunition types count from 1,
 * and a slot may be empty. Write, goSize and the reading constructor describe one layout and have
 * to change together.
 */
#include "objects/Troop.h"

#include "aibridge/CAIMessage.h"
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/Prefetch.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/CharacterDesc.h"
#include "objects/GameWorld.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/MoverWakeEvent.h"
#include "objects/TroopMoveInputEvent.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponHandler.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// The record's size word counts this much besides its parts' own sizes.
constexpr std::int32_t OwnSizeBase = 66;
// A weapon entry without a handler is written as a record naming no file.
constexpr std::int32_t EmptyHandlerAnimCode = (WeaponHandler::Ready << 8) | (1 << 4);
// Below this squared speed a troop stands.
constexpr float MovingSpeed = 0.00001f;
// A blocked move whose goal is this close (squared) gives up.
constexpr float BlockedReach = 0.000025f;
// Arrival radius (squared) of the move step when not closing on a partner.
constexpr float ArrivalRadius = 1.5f;
// A goal closer than 1e-6 gives no direction to turn to.
constexpr float NoDirection = 1e-12f;
// Relighting: after moving this far (squared) or turning this much, on every eighth frame.
constexpr float RelightDistance = 9.0f;
// A quarter of pi, so 45 degrees.
constexpr float RelightTurn = 0.7853982f;
constexpr std::int32_t RelightFrames = 7;
constexpr std::int32_t KilledMessageMs = 10000;
// Killing blows dealt before giving up on a troop that will not die (shields, invulnerability).
constexpr int KillTries = 3;
// A bump wakes the troop within this long.
constexpr std::int32_t BumpWakeMs = 200;

// The movement key codes and the request each sets.
struct KeySlot {
    std::int32_t code;
    Troop::Request request;
};
// SetKeyState searches this table; a code that is not in it changes no request.
constexpr KeySlot KeySlots[] = {
    {1, Troop::Forward}, {2, Troop::Backward},    {7, Troop::Running},
    {8, Troop::Jumping}, {9, Troop::StrafeFirst}, {10, Troop::StrafeSecond},
};

// Into -pi .. pi.
float WrapAngle(float angle)
{
    // std::remainder rounds to the nearest whole turn, so the result takes the short way round:
    // 1.5 pi comes back as -0.5 pi, where fmod would leave it at 1.5 pi.
    return std::remainder(angle, 2.0f * Pi);
}

// Laid out for the check in the reading constructor: after the version it skips seven words (the
// size and the six values here), takes the zero word as the sign of an empty entry, and then reads
// three single bytes.
void WriteEmptyHandler(BinaryWriter& writer)
{
    writer.WriteInt32(WeaponHandler::RecordVersion);
    writer.WriteInt32(WeaponHandler::RecordFixedSize);
    for (const std::int32_t value : {1, 1, 1, static_cast<std::int32_t>(WeaponHandler::Ready), EmptyHandlerAnimCode, 0})
        writer.WriteInt32(value);
    writer.WriteInt32(0);
    for (int i = 0; i < 3; ++i)
        writer.WriteUInt8(0);
}

// The rotation setter comes in as a member pointer, so one helper serves turns about different
// axes. The matrix passed in stays as it was.
Matrix34 Turned(const Matrix34& m, void (Matrix34::*setRotation)(float), float angle)
{
    Matrix34 turn;
    (turn.*setRotation)(angle);
    return m.Multiply(turn);
}

} // namespace

// Marks a troop that holds no carried state in the y of its target point. CopyFrom overwrites that
// point, and the mark with it.
Troop::Troop()
{
    targetPoint.y = NothingCarried;
}

Troop::Troop(CharacterDesc& description, const CharacterInfo* given, const Mover& start, GameWorld& world,
             std::int32_t timeMs, std::int32_t targetIdGiven)
    : ActiveObject(&description, start), world_(&world)
{
    // Zero means that no id was given, and the member keeps its default.
    if (targetIdGiven != 0)
        targetId = targetIdGiven;
    // The target starts where the troop stands, so MoveStep has no distance to cover until someone
    // sets another target.
    targetPoint = start.PositionAt(timeMs);
    objectCollisionMode = Cylinder;
    projectileCollisionMode = Cylinder;
    mass = description.mass;
    if (given)
        info = *given;
    // Has to follow the copy of the given character: the stances allowed are those of this
    // description, whatever the copied state says.
    info.allowedStances = description.allowedStances;
    info.UpdateAnimCode(timeMs);
    ArmFrom(description, timeMs);
    CreateLights();
}

// Fills weapons and ammunition from the description. It hands the world to each handler, so world_
// must be set before the call.
void Troop::ArmFrom(CharacterDesc& description, std::int32_t timeMs)
{
    for (std::size_t i = 0; i < description.weapons.size(); ++i) {
        std::unique_ptr<WeaponHandler> handler;
        if (WeaponDesc* weapon = description.weapons[i]) {
            handler = std::make_unique<WeaponHandler>(*weapon, *this, *world_, timeMs);
            // The list of owned weapons may be shorter than the list of weapons; a slot beyond its
            // end starts as not owned.
            handler->hasWeapon = i < description.hasWeapon.size() && description.hasWeapon[i];
        }
        // A weapon missing from the description still takes an entry, a null one, so that slot
        // numbers keep matching the description's order.
        handlers_.push_back(std::move(handler));
    }
    const std::int32_t types = description.ammoTypeCount;
    ammo_.assign(static_cast<std::size_t>(std::max(types, 0)), Ammo{});
    // The first type gets 50 rounds besides its starting amount: with a starting entry of 20 it is
    // raised by 70 in all.
    if (!ammo_.empty())
        ammo_[0].amount += 50.0f;
    for (std::size_t i = 0; i < ammo_.size(); ++i) {
        if (i < description.startingAmmo.size())
            ammo_[i].amount += static_cast<float>(description.startingAmmo[i]);
    }
    // The first slot with a handler becomes the current one and is marked as owned, even where the
    // description says otherwise.
    currentSlot_ = FirstArmedSlot();
    if (WeaponHandler* current = CurrentWeapon())
        current->hasWeapon = true;
}

// Reads the fields in the order in which Write puts them out. The weapons need a world, which
// comes from the reader's context; without one, a record that names a weapon throws.
Troop::Troop(BlockReader& reader) : ActiveObject(reader)
{
    if (auto* source = dynamic_cast<WorldDescriptionSource*>(reader.Context()))
        world_ = &source->World();
    const std::string& stream = reader.Stream().Name();
    flag = reader.ReadUInt8();
    mass = reader.ReadFloat();
    contactMode = reader.ReadUInt8();
    contactValue = reader.ReadFloat();

    // The character's block header is read here and its body by info.Read. The size word is there
    // only from SizedBlockVersion on, so skipping it without that test would shift all later
    // fields of an older block.
    const std::int32_t infoType = reader.ReadInt32();
    const std::int32_t infoVersion = reader.ReadInt32();
    if (infoVersion >= SizedBlockVersion)
        reader.ReadInt32();
    if (infoType != BlockType::CharacterInfo)
        throw KivError(FormatText("%s: block %d where a troop's character belongs", stream.c_str(), infoType));
    info.Read(reader);

    // Kept aside until the handlers are read, because whether the slot can be used depends on
    // them.
    const std::int32_t current = reader.ReadInt32();
    const std::int32_t weaponCount = reader.ReadInt32();
    CheckCount(reader, weaponCount, WeaponHandler::RecordFixedSize, BytesLeft(reader), "troop weapon count");
    for (std::int32_t i = 0; i < weaponCount; ++i) {
        InputStream& in = reader.Stream();
        // The record is first read ahead to see whether it names a file, so its start is
        // remembered for the return.
        const std::int32_t start = in.Tell();
        const std::int32_t version = reader.ReadInt32();
        if (version != WeaponHandler::RecordVersion)
            throw KivError(FormatText("%s: weapon record version %d", stream.c_str(), version));
        for (int word = 0; word < 7; ++word)
            reader.ReadInt32();
        if (reader.ReadInt32() == 0) {
            // An entry whose weapon did not load.
            for (int b = 0; b < 3; ++b)
                reader.ReadUInt8();
            handlers_.push_back(nullptr);
            continue;
        }
        if (!world_)
            throw KivError(FormatText("%s: a troop's weapons are read only into a world", stream.c_str()));
        // Back to the version word: the handler's constructor reads the whole record itself.
        in.Seek(start);
        handlers_.push_back(std::make_unique<WeaponHandler>(reader, *world_));
        handlers_.back()->SetOwner(*this, *world_);
    }

    const std::int32_t ammoCount = reader.ReadInt32();
    CheckCount(reader, ammoCount, AmmoRecordSize, BytesLeft(reader), "troop ammunition count");
    for (std::int32_t i = 0; i < ammoCount; ++i) {
        // The record's version and size, written by Write and not used here.
        reader.ReadInt32();
        reader.ReadInt32();
        Ammo record;
        record.spare = reader.ReadInt32();
        record.amount = reader.ReadFloat();
        record.maximum = reader.ReadFloat();
        ammo_.push_back(record);
    }
    targetPoint = reader.ReadVertex3();
    secondPoint = reader.ReadVertex3();
    requestedGait = reader.ReadInt32();
    // The partner is found again by the sight pass.
    reader.ReadInt32();
    // A saved slot that is out of range or has no handler gives way to the first armed one. A
    // saved 3 with two weapons, of which only the second loaded, becomes 2.
    currentSlot_ = current >= 1 && current <= WeaponSlotCount() && handlers_[static_cast<std::size_t>(current - 1)]
        ? current
        : FirstArmedSlot();
    CreateLights();
}

Troop::~Troop() = default;

// Null when there is no description or it is of another kind, so callers test the result before
// use.
CharacterDesc* Troop::Desc() const
{
    return dynamic_cast<CharacterDesc*>(Description());
}

// Opens the main screen, then the overlay, then the current weapon's own display. A failure of the
// main screen is thrown again with the character's name in front, and the later two are then not
// opened.
void Troop::ShowHud()
{
    if (!world_)
        return;
    if (const CharacterDesc* description = Desc()) {
        try {
            world_->OpenMainScreen(description->hudFile);
        } catch (const KivError& e) {
            // The player's screen comes from the character's object file: the box names it.
            throw KivError(description->name +
                           (description->hudNamed ? " [HUD] Main=" + description->hudFile + ": "
                                                  : " has no [HUD] Main, so it cannot be the player's character "
                                                    "(CONTROL=0 in the mission file): ") +
                           e.what());
        }
    }
    world_->OpenOverlay("");
    if (WeaponHandler* weapon = CurrentWeapon())
        weapon->ShowHud();
}

// Slots count from 1 and 0 means none, so handlers {null, A} give 2. Whether the weapon is owned
// plays no part.
std::int32_t Troop::FirstArmedSlot() const
{
    for (std::size_t i = 0; i < handlers_.size(); ++i) {
        if (handlers_[i])
            return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

// Takes the other troop's character, orders, contact, weapons and ammunition, but not its mover or
// target id, which stay this troop's own.
void Troop::CopyFrom(const Troop& other)
{
    ShareDescription(other);
    // A world already set is kept. This has to be settled before the handlers are copied, since
    // they are bound to it below.
    if (!world_)
        world_ = other.world_;
    requests = other.requests;
    contactMode = other.contactMode;
    contactValue = other.contactValue;
    objectCollisionMode = other.objectCollisionMode;
    projectileCollisionMode = other.projectileCollisionMode;
    mass = other.mass;
    flag = other.flag;
    requestedGait = other.requestedGait;
    contactPartner = other.contactPartner;
    info = other.info;
    targetPoint = other.targetPoint;
    secondPoint = other.secondPoint;
    handlers_.clear();
    for (const auto& handler : other.handlers_) {
        std::unique_ptr<WeaponHandler> copy;
        if (handler) {
            // Each handler is copied and then given this troop as its owner; sharing it or leaving
            // the old owner would tie the weapon to the other troop.
            copy = std::make_unique<WeaponHandler>(*handler);
            if (world_)
                copy->SetOwner(*this, *world_);
        }
        handlers_.push_back(std::move(copy));
    }
    currentSlot_ = other.currentSlot_;
    ammo_ = other.ammo_;
}

// Puts carried state into a troop that already has its own description and weapons. Unlike
// CopyFrom it keeps the slots as they are and moves over only what both troops have.
void Troop::TakeOver(const Troop& carried, std::int32_t timeMs)
{
    if (carried.CarriesNothing())
        return;
    // The allowed stances belong to this character, so they are saved across the copy of the
    // carried one.
    const std::int32_t allowed = info.allowedStances;
    info = carried.info;
    info.allowedStances = allowed;
    info.UpdateAnimCode(timeMs);
    // The two descriptions may have different numbers of types; only the types both have are
    // copied, the rest keep their own amounts.
    for (std::size_t i = 0; i < std::min(ammo_.size(), carried.ammo_.size()); ++i)
        ammo_[i] = carried.ammo_[i];
    const WeaponHandler* carriedCurrent = carried.currentSlot_ > 0
        ? carried.handlers_[static_cast<std::size_t>(carried.currentSlot_ - 1)].get()
        : nullptr;
    for (std::size_t i = 0; i < handlers_.size(); ++i) {
        WeaponHandler* own = handlers_[i].get();
        if (!own)
            continue;
        // Weapons are matched by description name, because the same weapon may sit in another
        // slot. The first match counts.
        for (const auto& theirs : carried.handlers_) {
            if (!theirs || theirs->DescriptionName() != own->DescriptionName())
                continue;
            own->hasWeapon = theirs->hasWeapon;
            own->currentMode = theirs->currentMode;
            own->firingMode = theirs->firingMode;
            own->targetMode = theirs->targetMode;
            // The current weapon follows by identity, not by number: carried in slot 3 and found
            // here in slot 1, it makes slot 1 current. Without a match the current slot stays
            // unchanged.
            if (theirs.get() == carriedCurrent)
                currentSlot_ = static_cast<std::int32_t>(i + 1);
            break;
        }
    }
}

// ---- movement ----

void Troop::SetGait(std::int32_t gait, std::int32_t timeMs)
{
    // Codes 3 and 4 run when the troop stands and walk in any other stance; 1 walks.
    if (gait == 3 || gait == 4)
        gait = info.stance == CharacterInfo::Stand ? CharacterInfo::Run : CharacterInfo::Walk;
    else if (gait == 1)
        gait = CharacterInfo::Walk;
    if (gait == CharacterInfo::Walk || gait == CharacterInfo::Run) {
        requests[Forward] = 1;
        // The other directions are cleared, since a strafe or backward request left over would be
        // added to the forward velocity.
        requests[Backward] = 0;
        requests[StrafeFirst] = 0;
        requests[StrafeSecond] = 0;
        requests[Running] = gait == CharacterInfo::Run ? 1 : 0;
    } else if (gait == CharacterInfo::Still) {
        // Jumping is not among these, so coming to a halt leaves a jump request as it was.
        for (const Request r : {Forward, Backward, Running, StrafeFirst, StrafeSecond})
            requests[r] = 0;
    }
    // Reached for other codes as well: they leave the requests alone but still go to the
    // character.
    info.SetMoveCode(gait, timeMs);
}

void Troop::SetStance(std::int32_t stance, std::int32_t timeMs)
{
    const CharacterDesc* description = Desc();
    // The description decides where there is one; the character's own copy of the mask is the
    // fallback.
    const std::int32_t allowed = description ? description->allowedStances : info.allowedStances;
    const bool refused = (stance == CharacterInfo::Kneel && !(allowed & CharacterInfo::MayKneel)) ||
        (stance == CharacterInfo::Prone && !(allowed & CharacterInfo::MayGoProne)) ||
        (stance == CharacterInfo::Fly && !(allowed & CharacterInfo::MayFly));
    // A refused stance is dropped without a word to the caller, and the old one stays.
    if (!refused)
        info.SetStance(stance, timeMs);
}

float Troop::GetGaitSpeed() const
{
    const CharacterDesc* description = Desc();
    if (!description)
        return 0.0f;
    return RequestSet(Running) ? description->runSpeed : description->walkSpeed;
}

float Troop::GetJumpSpeed() const
{
    const CharacterDesc* description = Desc();
    return description ? description->jumpSpeed : 0.0f;
}

// Builds the movement of one tick in the troop's own axes: forward is negative y, the first strafe
// positive x. Requests are summed, so opposite ones cancel. With a walk speed of 5 and a tick of
// 0.04, d is 0.2 and c is 0.12, and forward with the first strafe gives (0.12, -0.2, 0) before the
// movement factor.
Vertex3 Troop::GetMoveVelocity(double tickLength) const
{
    const auto tick = static_cast<float>(tickLength);
    const float d = GetGaitSpeed() * tick;
    const float c = 0.6f * d;
    const float j = GetJumpSpeed() * tick;
    Vertex3 v;
    if (RequestSet(StrafeFirst))
        v.x += c;
    if (RequestSet(StrafeSecond))
        v.x -= c;
    if (RequestSet(Backward))
        v.y += d;
    if (RequestSet(Forward))
        v.y -= d;
    // A jump request gives height here only under the alwaysFly preference.
    if (RequestSet(Jumping) && world_ && world_->App().Prefs().physics.alwaysFly)
        v.z = j;
    return v * MovementFactor();
}

Vertex3 Troop::GetMoveVelocity() const
{
    // Without a world the tick length is 0, and so is the velocity.
    return GetMoveVelocity(world_ ? world_->TickLength() : 0.0);
}

void Troop::SetKeyState(std::int32_t code, bool pressed)
{
    for (const KeySlot& slot : KeySlots) {
        if (slot.code == code)
            requests[slot.request] = pressed ? 1 : 0;
    }
}

// Gives input times that rise strictly, even when the clock stands still or steps back. After
// 1000, a request for 1000 or 990 gets 1001, while 1005 stays 1005.
std::int32_t Troop::NextInputTime(std::int32_t timeMs)
{
    if (inputPosted_ && timeMs <= lastInputTime_)
        timeMs = SaturatingAddMs(lastInputTime_, 1);
    lastInputTime_ = timeMs;
    inputPosted_ = true;
    return timeMs;
}

ActiveObject* Troop::Partner() const
{
    if (contactPartner < 0 || !world_)
        return nullptr;
    return world_->FindObject(contactPartner);
}

// Returns true only when the other troop becomes a new partner. While the present partner can be
// found and was confirmed within ContactRefreshMs, the other one is not considered: the call then
// only confirms the partner or lets it go.
bool Troop::CheckContact(Troop& other, float value, std::int32_t timeMs)
{
    if (other.RoomIndex() != RoomIndex())
        return false;
    const Vertex3 mine = GetPosition(timeMs);
    const Vertex3 theirs = other.GetPosition(timeMs);
    if (const ActiveObject* partner = Partner(); partner && timeMs - partnerTime <= ContactRefreshMs) {
        const Vertex3 apart = partner->GetPosition(timeMs) - mine;
        if (apart.LengthSquared() >= ContactReach * ContactReach) {
            contactPartner = -1;
            // Only a closing troop falls back to idle; any other contact mode outlives the loss of
            // the partner.
            if (contactMode == Closing)
                contactMode = Idle;
        } else {
            partnerTime = timeMs;
        }
        return false;
    }
    const Vertex3 d = theirs - mine;
    // Stricter in the plane than the test that keeps a partner: this one adds the x and y
    // distances, so an offset of (3, 4) counts as 7 here and as 5 there. The negated form also
    // turns down a distance that is not a number.
    if (!(std::fabs(d.z) < ContactHeight && std::fabs(d.x) + std::fabs(d.y) < ContactReach))
        return false;
    // Has to be taken before contactPartner is overwritten below.
    const bool fresh = contactPartner != other.objectId;
    partnerTime = timeMs;
    contactMode = Closing;
    contactPartner = other.objectId;
    contactValue = value;
    return fresh;
}

bool Troop::CheckContact(WorldObject& other, std::int32_t timeMs)
{
    WeaponHandler* weapon = CurrentWeapon();
    auto* troop = dynamic_cast<Troop*>(&other);
    if (!weapon || !troop)
        return false;
    // The weapon's range becomes contactValue, so MoveStep stops closing in once the partner is
    // within range.
    return CheckContact(*troop, weapon->GetRange(), timeMs);
}

// The velocity does not change here but when the event runs. The event gets the object's id, not a
// pointer to the troop.
void Troop::PostInput(GameWorld& world, std::int32_t timeMs, const Vertex3& movement)
{
    world.App().GameTimeQueue().Post(timeMs, std::make_unique<TroopMoveInputEvent>(world, objectId, movement));
}

// One step of carrying out the troop's orders: choose a goal, stop if it may not move, otherwise
// turn towards the goal and post the velocity, or post the arrival. The early returns depend on
// their order.
void Troop::MoveStep(GameWorld& world, std::int32_t timeMs, bool blocked)
{
    if (requestedGait == NoGait)
        return;
    const Vertex3 position = GetPosition(timeMs);
    const ActiveObject* partner = Partner();
    const bool closing = partner && (contactMode == Closing || info.pose == 2);
    Vertex3 goal = (closing ? partner->GetPosition(timeMs) : targetPoint) - position;
    // Tested before each stop, so that a troop already standing posts no more zero inputs.
    const bool moving = mover.velocity.LengthSquared() > MovingSpeed;

    const bool dead = info.condition == CharacterInfo::Dead || info.condition == CharacterInfo::Dying;
    // A dead or dying troop is stopped and done. An idle one in a pose other than 1 is stopped
    // too, but goes on, since it may still turn.
    if (dead || (contactMode == Idle && info.pose != 1)) {
        if (moving)
            PostInput(world, timeMs, Vertex3());
        if (dead)
            return;
    }
    // Outside pose 1 the troop does not walk; its goal serves to face the partner, if it has one.
    if (info.pose != 1) {
        if (moving)
            PostInput(world, timeMs, Vertex3());
        if (partner)
            goal = partner->GetPosition(timeMs) - position;
    }
    // The player's troop can be stopped above, but its gait and heading are not steered from here.
    if (world.PlayerObject() == this)
        return;
    // Before GetMoveVelocity is asked below, because SetGait sets the requests from which the
    // velocity is made.
    if (info.moveCode != requestedGait)
        SetGait(requestedGait, timeMs);
    // The limit is a distance of 0.005. Setting the gait to Still also keeps the message from
    // being sent again on the next blocked step.
    if (blocked && requestedGait != CharacterInfo::Still && goal.LengthSquared() < BlockedReach) {
        contactMode = Idle;
        requestedGait = CharacterInfo::Still;
        world.SendToAi(MakeAiMessage<BlockedMessage>(timeMs, objectId, 0, MakeObjInfo(timeMs), nullptr));
        return;
    }

    // Both sides are squared: a contactValue of 10 gives 100, so a partner at (6, 7), with 85, is
    // within reach. For a plain target the radius is about 1.22.
    const float radius = contactMode == Closing ? contactValue * contactValue : ArrivalRadius;
    const float planar = goal.x * goal.x + goal.y * goal.y;
    if (planar >= radius || info.pose != 1) {
        const Vertex3 wanted = info.pose == 1 ? GetMoveVelocity() : Vertex3();
        // A stopped troop does not turn to a point it no longer walks to.
        const bool turns = info.pose != 1 || wanted.LengthSquared() > 0.0f;
        // A second step at the same time must not turn again, or the troop could turn by more than
        // MaxTurn at once.
        const bool turnedNow = turned_ && lastTurnTime_ == timeMs;
        // The heading turns in the plane: a goal straight above or below gives no way to face.
        if (turns && !turnedNow && planar >= NoDirection) {
            turned_ = true;
            lastTurnTime_ = timeMs;
            const float heading = mover.GetHeading();
            // The quarter turn is added because heading 0 faces negative y: a goal at (0, -5) has
            // the angle -pi/2 and gives heading 0. Wrapping picks the shorter way round, and the
            // clamp spreads a large turn over several steps.
            const float turn =
                std::clamp(WrapAngle(std::atan2(goal.y, goal.x) + Pi * 0.5f - heading), -MaxTurn, MaxTurn);
            // Only the rotation changes: the position keeps running from the mover's start time.
            if (turn != 0.0f)
                mover.SetHeading(heading + turn);
        }
        // Posted only on a change, so steady walking adds no events to the queue.
        if (info.pose == 1 && !(wanted == mover.input))
            PostInput(world, timeMs, wanted);
        return;
    }
    // Within reach from here on. A troop that already stands has nothing to finish, so the arrival
    // is posted only while it moves.
    if (mover.velocity.LengthSquared() < MovingSpeed)
        return;
    world.App().GameTimeQueue().Post(timeMs, std::make_unique<MoveToTargetEvent>(world, objectId));
}

void Troop::PrefetchForTick() const
{
    ActiveObject::PrefetchForTick();
    // The troop's own members, after the active object's (whose large collision cache comes last):
    // its character's condition, its mass, its requests and its move target.
    PrefetchSpan(static_cast<const ActiveObject*>(this) + 1, this + 1);
}

bool Troop::UpdateMotionState(GameWorld& world, std::int32_t timeMs, const ContactList* contacts)
{
    // A contact list that is present counts as blocked, even an empty one; what it holds is not
    // looked at.
    MoveStep(world, timeMs, contacts != nullptr);
    return false;
}

void Troop::OnBump(GameWorld& world, ActiveObject& other, const Vertex3& otherVelocity, const Vertex3& normal,
                   std::int32_t now)
{
    // An object without mass causes neither a message nor a wake.
    if (other.GetMass() == 0.0f)
        return;
    const WorldTroop* troop = other.TypeId() == BlockType::Troop ? other.AsTroop() : nullptr;
    // The AI hears of bumps between troops of different teams, and not of those the player's troop
    // runs into.
    if (troop && world.PlayerObject() != this && troop->Team() != Team()) {
        world.SendToAi(
            MakeAiMessage<TroopContactMessage>(now, objectId, other.objectId, MakeObjInfo(now), troop->Snapshot(now)));
    }
    ActiveObject::OnBump(world, other, otherVelocity, normal, now);
    ScheduleMoverWake(world, *this, now, SaturatingAddMs(now, BumpWakeMs));
}

// ---- record ----

void Troop::Write(std::ostream& out) const
{
    // The order here is the one the reading constructor expects, with the base object's fields
    // first and the current slot before the weapon count.
    ActiveObject::Write(out);
    BinaryWriter writer(out);
    writer.WriteUInt8(flag);
    writer.WriteFloat(mass);
    writer.WriteUInt8(contactMode);
    writer.WriteFloat(contactValue);
    info.Write(out);
    writer.WriteInt32(currentSlot_);
    writer.WriteInt32(WeaponSlotCount());
    for (const auto& handler : handlers_) {
        if (handler)
            handler->Write(out);
        else
            WriteEmptyHandler(writer);
    }
    writer.WriteInt32(static_cast<std::int32_t>(ammo_.size()));
    for (const Ammo& record : ammo_) {
        writer.WriteInt32(AmmoRecordVersion);
        writer.WriteInt32(AmmoRecordSize);
        writer.WriteInt32(record.spare);
        writer.WriteFloat(record.amount);
        writer.WriteFloat(record.maximum);
    }
    writer.WriteVertex3(targetPoint);
    writer.WriteVertex3(secondPoint);
    writer.WriteInt32(requestedGait);
    // An id that no longer leads to an object is saved as -1.
    writer.WriteInt32(Partner() ? contactPartner : -1);
}

std::int32_t Troop::TypeId() const
{
    return BlockType::Troop;
}

std::int32_t Troop::goVersion() const
{
    return std::max(ActiveObject::goVersion(), SizedBlockVersion);
}

std::int32_t Troop::goSize() const
{
    // Has to agree with what Write puts out: a new fixed field there needs its bytes in
    // OwnSizeBase. An empty slot counts too, since WriteEmptyHandler writes a record for it.
    std::int32_t size = ActiveObject::goSize() + info.goSize() + OwnSizeBase;
    for (const auto& handler : handlers_)
        size += handler ? handler->goSize() : WeaponHandler::RecordFixedSize;
    return size + AmmoRecordSize * static_cast<std::int32_t>(ammo_.size());
}

// ---- events ----

bool Troop::OnEvent(AppContext&, std::int32_t time, std::int32_t code, std::int32_t)
{
    // Code 1 kills the troop and code 2 restores full health; any other code is reported as not
    // handled.
    switch (code) {
    case 1:
        if (world_ && world_->OnScreenText())
            world_->ShowMessage(FormatText("Troop %s %d is killed.", info.Name().c_str(), targetId),
                                Color4{1.0f, 1.0f, 0.0f, -1.0f}, KilledMessageMs);
        // One point more than health and shields together: 80 and 20 give a blow of 101. The
        // amount is worked out anew for each try.
        for (int i = 0; i < KillTries && info.Health() > 0.0f && world_; ++i)
            TakeDamage(*world_, info.Health() + info.shields + 1.0f, nullptr, time, -1);
        return true;
    case 2:
        // A troop without health is not brought back, yet the event counts as handled.
        if (info.Health() > 0.0f)
            info.SetHealth(info.maxHealth, time);
        return true;
    default:
        return false;
    }
}

// ---- drawing and sight ----

Ray Troop::EyeRay(std::int32_t timeMs) const
{
    const Matrix34 frame = FiringFrame(timeMs);
    // The fourth column of the matrix holds the position. The stance offset is added to it
    // unrotated, so the eye follows the stance.
    const Vertex3 eye = Vertex3{frame.m[3], frame.m[7], frame.m[11]} + GetStanceOffset();
    return Ray(eye, frame.GetZAxis().Negated());
}

Vertex3 Troop::GetStanceOffset() const
{
    if (const CharacterDesc* description = Desc())
        return description->GetStanceOffset(info.stance);
    return ActiveObject::GetStanceOffset();
}

// The mover's frame turned half round about z and then a quarter about x. The two turns cannot be
// swapped, and EyeRay looks along the negated z axis of the result.
Matrix34 Troop::FiringFrame(std::int32_t timeMs) const
{
    Matrix34 frame = mover.TransformAt(timeMs);
    frame = Turned(frame, &Matrix34::SetRotationZ, Pi);
    frame = Turned(frame, &Matrix34::SetRotationX, Pi * 0.5f);
    return frame;
}

std::optional<Vertex3> Troop::PartnerPosition(std::int32_t timeMs) const
{
    if (const ActiveObject* partner = Partner())
        return partner->GetPosition(timeMs);
    return std::nullopt;
}

bool Troop::IsPlayer() const
{
    return world_ && world_->Player() == this;
}

Sound* Troop::ChatterSound()
{
    const CharacterDesc* description = Desc();
    return description ? description->seeSound : nullptr;
}

// Types count from 1, and one out of range gives null. The pointer leads into the ammunition list,
// so it must not be kept across a CopyFrom, which replaces the list.
float* Troop::AmmoAmount(std::int32_t type)
{
    if (type < 1 || type > static_cast<std::int32_t>(ammo_.size()))
        return nullptr;
    return &ammo_[static_cast<std::size_t>(type - 1)].amount;
}

// Null stands both for a number out of range and for a slot whose weapon is missing; slot 0, no
// current weapon, falls under the first.
WeaponHandler* Troop::WeaponSlot(std::int32_t slot)
{
    if (slot < 1 || slot > WeaponSlotCount())
        return nullptr;
    return handlers_[static_cast<std::size_t>(slot - 1)].get();
}

WeaponHandler* Troop::CurrentWeapon()
{
    return WeaponSlot(currentSlot_);
}

void Troop::SetCurrentWeapon(std::int32_t slot)
{
    // A slot without a handler is ignored and the current weapon stays.
    if (WeaponSlot(slot))
        currentSlot_ = slot;
}

ObjInfoPtr Troop::MakeObjInfo(std::int32_t timeMs) const
{
    std::vector<float> ranges;
    for (const auto& handler : handlers_) {
        const WeaponDesc* weapon = handler ? handler->Description() : nullptr;
        const WeaponMode* mode = weapon ? weapon->GetMode(1) : nullptr;
        // A slot without a weapon or without mode 1 adds a range of 0, so that positions in the
        // list keep matching the slots.
        ranges.push_back(mode ? mode->range : 0.0f);
    }
    return std::make_unique<TroopObjInfo>(timeMs, Width(), Height(), mover, TypeId(), targetId, info,
                                          WeaponSummary(ranges));
}

void Troop::LightFrom(const ::Light& lights, std::int32_t timeMs)
{
    const CharacterDesc* description = Desc();
    const AnimRecord* anim = description ? description->FindAnim(info.animCode) : nullptr;
    // Submodels count from 1, each with its own colour buffers. Leaving here keeps the last lit
    // place unchanged, so Draw goes on treating the lighting as stale.
    if (!anim || anim->subModel < 1 || anim->subModel > static_cast<std::int32_t>(Lights().size()))
        return;
    ColorBufferSet* cache = Lights()[static_cast<std::size_t>(anim->subModel - 1)].get();
    const Matrix34 placement = mover.TransformAt(timeMs);
    cache->ClearAll();
    description->LightAnim(timeMs, placement, lights, cache, info.animCode, info.animTime);
    // Draw measures its distance and turn from these to decide when the lighting is out of date.
    lastLitPosition_ = Vertex3{placement.m[3], placement.m[7], placement.m[11]};
    lastLitHeading_ = mover.GetHeading();
}

void Troop::Relight(GameWorld& world, std::int32_t timeMs)
{
    const Room* room = world.GetRoom(RoomIndex());
    // Lights at once, without Draw's tests for distance and turn; a room without lights leaves the
    // colours as they are.
    if (room && room->GetTemplate().lights)
        LightFrom(*room->GetTemplate().lights, timeMs);
}

bool Troop::DrawsOpaque() const
{
    const CharacterDesc* description = Desc();
    return !IsPlayer() && description && description->DrawsOpaque(info.animCode);
}

void Troop::Draw(Renderer& renderer, const ::Light* lights)
{
    // The player's own troop is not drawn, but its frame count goes on.
    if (IsPlayer()) {
        ++frameCounter_;
        return;
    }
    const CharacterDesc* description = Desc();
    const AnimRecord* anim = description ? description->FindAnim(info.animCode) : nullptr;
    if (!anim)
        return;
    // Without a matching buffer the troop is still drawn, with a null cache, but it is not relit.
    ColorBufferSet* cache = anim->subModel >= 1 && anim->subModel <= static_cast<std::int32_t>(Lights().size())
        ? Lights()[static_cast<std::size_t>(anim->subModel - 1)].get()
        : nullptr;
    const std::int32_t timeMs = renderer.frameTime.load();
    const Matrix34 placement = mover.TransformAt(timeMs);
    const Vertex3 at{placement.m[3], placement.m[7], placement.m[11]};
    // The limit is 3 units: a shift of (2, 2, 1) comes to exactly 9 and is not yet stale.
    const bool stale = (at - lastLitPosition_).LengthSquared() > RelightDistance ||
        std::fabs(mover.GetHeading() - lastLitHeading_) > RelightTurn;
    ++frameCounter_;
    if (stale && lights && cache && (objectId & frameCounter_ & RelightFrames) == 0 && world_) {
        const WorldObject* player = world_->Player();
        const WorldTroop* viewer = player ? player->AsTroop() : nullptr;
        // Relighting is spent on troops in the viewed room or in the player's sight set. It comes
        // before the view test below, so a troop outside the view volume can be relit too.
        if (RoomIndex() == world_->ViewRoom() || (viewer && viewer->SightSet().contains(objectId)))
            LightFrom(*lights, timeMs);
    }
    // A crowd stands mostly out of view, and the rear-view mirror sees little of it: a troop
    // wholly outside the view volume would only be posed and sent for clipping to drop.
    if (description->OutOfView(renderer, placement, info.animCode))
        return;
    description->DrawAnim(renderer, placement, 0, info.animCode, info.animTime, cache);
}
