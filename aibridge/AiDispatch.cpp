// The game's ReceiveMessage: every order of the AI library arrives here, mostly on its thread. It
// changes nothing in the world itself: it looks objects up (under the world lock) and posts events
// at the message's time; the only writes are a troop's fire-busy time, under the world lock. The
// crash report ends the game at once. The message is freed here, the crash report excepted.
#include "aibridge/AiDispatch.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiSpawnEvent.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"
#include "objects/AiShootEvent.h"
#include "objects/AiStanceEvent.h"
#include "objects/ChangeTeamEvent.h"
#include "objects/FlushNavDeletionsEvent.h"
#include "objects/LockedTroop.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/RallyEvent.h"
#include "objects/SpeakEvent.h"
#include "objects/TimedCallbackEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// A troop never queues shots further ahead than this.
constexpr std::int32_t ShotHorizonMs = 1000;

// The cast is unchecked, so the caller must first have matched GetType() against Order::Type, as
// the cases of Handle do. RequestCallbackMessage is cast by hand instead, because moving its
// argument out needs a message that is not const.
template <class Order> const Order& As(const CAIMessage& message)
{
    return static_cast<const Order&>(message);
}

// Lives for one message: AiDispatchMessage makes a temporary, calls Handle once and lets it go. It
// holds only references and no state between orders.
class Dispatch {
public:
    Dispatch(AiInterface& binding, GameWorld& world) : binding_(binding), world_(world) { }

    void Handle(CAIMessage& message);

private:
    // Takes ownership of the event and queues it by game time. Work that must not wait for game
    // time has to go past this helper, as the node deletion does.
    void Post(std::int32_t timeMs, std::unique_ptr<Event> event)
    {
        world_.App().GameTimeQueue().Post(timeMs, std::move(event));
    }
    void Shoot(const ShootCmdMessage& order);
    void Spawn(const CreateCmdMessage& order);
    void Talk(const TalkCmdMessage& order);

    AiInterface& binding_;
    GameWorld& world_;
};

// An order either becomes an event or is dropped by an early return, and the library is not told
// which. Troop events are given the npcId rather than the troop found here, since the troop may be
// gone when they run.
void Dispatch::Handle(CAIMessage& message)
{
    const std::int32_t at = message.time;
    switch (message.GetType()) {
    case MoveCmdMessage::Type: {
        const auto& order = As<MoveCmdMessage>(message);
        if (!Finite(order.target))
            return;
        // Declared inside the if so that the LockedTroop lives until the event is queued. An id
        // that finds no troop drops the order.
        if (const LockedTroop troop{world_, order.npcId})
            Post(at, std::make_unique<AiMoveEvent>(world_, order.npcId, order.target, order.gait));
        return;
    }
    case ShootCmdMessage::Type:
        Shoot(As<ShootCmdMessage>(message));
        return;
    case StanceCmdMessage::Type: {
        const auto& order = As<StanceCmdMessage>(message);
        if (const LockedTroop troop{world_, order.npcId})
            Post(at, std::make_unique<AiStanceEvent>(world_, order.npcId, order.stance));
        return;
    }
    case ObjectPokeMessage::Type: {
        const std::scoped_lock hold(world_.GetWorldLock());
        world_.FindObject(As<ObjectPokeMessage>(message).npcId);
        return;
    }
    case RallyCmdMessage::Type: {
        const auto& order = As<RallyCmdMessage>(message);
        // No look-up is made here: both ids go into the event just as they came.
        Post(at, std::make_unique<RallyEvent>(world_, order.npcId, order.ralliedId));
        return;
    }
    case RequestCallbackMessage::Type: {
        auto& order = static_cast<RequestCallbackMessage&>(message);
        // Due at the callTime the library asked for, not at the message's own time. The argument
        // is moved into the event because the message is destroyed when the dispatch returns,
        // which may be well before the callback runs.
        Post(order.callTime, std::make_unique<TimedCallbackEvent>(order.function, std::move(order.argument), &world_));
        return;
    }
    case CreateCmdMessage::Type:
        Spawn(As<CreateCmdMessage>(message));
        return;
    case TalkCmdMessage::Type:
        Talk(As<TalkCmdMessage>(message));
        return;
    case DeleteNodesCmdMessage::Type: {
        // At once and on the real-time queue: the AI thread waits for it also while play is
        // paused, in a menu or loading.
        AppContext& app = world_.App();
        app.RealTimeQueue().Post(
            app.SystemTime(),
            std::make_unique<FlushNavDeletionsEvent>(world_, As<DeleteNodesCmdMessage>(message).done));
        return;
    }
    case DefendCmdMessage::Type: {
        const auto& order = As<DefendCmdMessage>(message);
        const LockedTroop troop(world_, order.npcId);
        // Without a troop the weapon is null as well, so the test below stops at its first part
        // and never follows an empty troop. Pose and weapon state are judged when the order
        // arrives, not when the event runs.
        WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
        if (weapon && troop->info.pose == 1 && weapon->state == WeaponHandler::Ready)
            Post(at, std::make_unique<AiDefendEvent>(world_, order.npcId, order.attackerId));
        return;
    }
    case ChangeTeamMessage::Type: {
        const auto& order = As<ChangeTeamMessage>(message);
        if (const LockedTroop troop{world_, order.npcId})
            Post(at, std::make_unique<ChangeTeamEvent>(world_, order.npcId, order.team, order.squad));
        return;
    }
    default:
        return;
    }
}

// Spaces a troop's shots by the length of its firing animation. With shotTime 5000 and a duration
// of 300, an order for 5100 is moved to 5300, and shotTime becomes 5300 for the next order to
// build on.
void Dispatch::Shoot(const ShootCmdMessage& order)
{
    const LockedTroop troop(world_, order.npcId);
    WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr;
    if (!weapon)
        return;
    const std::int32_t now = world_.GameTime();
    const std::int32_t duration = weapon->StateAnimMs(WeaponHandler::Firing);
    std::int32_t start = order.time;
    // The earliest time the previous shot leaves free. The sum is made in 64 bits because two
    // large 32-bit times could overflow.
    const std::int64_t free = static_cast<std::int64_t>(troop->info.shotTime) + duration;
    if (start < free)
        start = static_cast<std::int32_t>(free);
    // A shot due a full horizon ahead or later is dropped and shotTime stays as it was, so refused
    // orders do not push later ones back. At now 4400 the limit is 5400: a start of 5300 is
    // queued, one of 5600 is not.
    if (static_cast<std::int64_t>(start) >= static_cast<std::int64_t>(now) + ShotHorizonMs)
        return;
    troop->info.shotTime = start;
    Post(start, std::make_unique<AiShootEvent>(world_, order.npcId, order.targetId));
}

void Dispatch::Spawn(const CreateCmdMessage& order)
{
    if (!world_.CurrentLevel())
        return;
    const Vertex3 at = order.placement.Translation();
    if (!Finite(at))
        return;
    // A time of 0 means now; other values are used as they are.
    const std::int32_t spawnTime = order.time != 0 ? order.time : world_.GameTime();
    // The fields are copied into an order of the event's own, because the message is freed long
    // before a later spawn time comes.
    AiSpawnEvent::Order spawn;
    spawn.placement = order.placement;
    spawn.rosterName = order.rosterName;
    spawn.insertionFlags = order.insertionFlags;
    spawn.team = order.team;
    spawn.squad = order.squad;
    spawn.aiId = order.npcId;
    spawn.controlValue = order.controlValue;
    Post(spawnTime, std::make_unique<AiSpawnEvent>(world_, std::move(spawn)));
}

// Chooses one voice by preference, sampled sounds or spoken text, and shows the written line
// independently of that choice. With sampled speech on and both sound names empty nothing is
// voiced; the text is not spoken in their place.
void Dispatch::Talk(const TalkCmdMessage& order)
{
    const Preferences& prefs = world_.App().Prefs();
    if (prefs.sounds.sampledSpeech) {
        if (!order.firstSound.empty() || !order.secondSound.empty())
            Post(order.time,
                 std::make_unique<AiSpeechEvent>(world_, binding_.SpeechBusy(), order.firstSound, order.secondSound));
    } else {
        // The spoken wording wins, with the displayed text as its fallback; if both are empty no
        // event is made.
        const std::string& line = order.spokenText.empty() ? order.displayText : order.spokenText;
        if (!line.empty())
            Post(order.time, std::make_unique<SpeakEvent>(world_, line));
    }
    // Shown as the order arrives, whereas the voice waits for the order's time.
    if (prefs.graphics.displayTalk && !order.displayText.empty())
        world_.ShowMessage(order.displayText, order.colour, order.displayTimeMs);
}

} // namespace

long AiDispatchMessage(AiInterface& binding, CAIMessage* message) noexcept
{
    if (!message)
        return 0;
    // Handled before ownership is taken, because this message stays the library's. It needs only a
    // world and not an open binding, so a report made while the library is still starting also
    // gets through.
    if (message->GetType() == AiCrashMessage::Type) {
        // Copied: the library may write its report again meanwhile.
        if (GameWorld* world = binding.World())
            world->FailAtOnce(std::string(static_cast<AiCrashMessage*>(message)->Text()));
        return 0;
    }
    // Owned from here on, so the message is freed on each later way out: no world, a closed
    // binding, an exception or a normal end.
    const AiMessagePtr owned(message);
    GameWorld* world = binding.World();
    if (!world || !binding.IsOpen())
        return 0;
    try {
        Dispatch(binding, *world).Handle(*message);
    } catch (...) {
        // An order the game cannot carry out is dropped; nothing is thrown into the library.
    }
    return 0;
}
