#include "world/ObjectRegistry.h"

#include "aibridge/CAIMessage.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/KivRand.h"
#include "core/TimeMath.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomCheck.h"
#include "world/SightTickEvent.h"
#include "world/WorldContext.h"
#include "world/WorldObject.h"
#include "world/WorldTickEvent.h"
#include "world/WorldTroop.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

// Counts a pass under way; the last one to end frees what was removed meanwhile.
class ObjectRegistry::PassGuard {
public:
    explicit PassGuard(ObjectRegistry& registry) : registry_(registry) { ++registry_.passDepth_; }
    ~PassGuard()
    {
        if (--registry_.passDepth_ == 0)
            registry_.retired_.clear();
    }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

private:
    ObjectRegistry& registry_;
};

namespace {

bool Alive(const WorldTroop& troop)
{
    return troop.Condition() != WorldTroop::Dead;
}

// A troop that takes part in sight tests: alive, of a team.
bool Sighted(const WorldTroop& troop)
{
    return Alive(troop) && troop.Team() >= 0;
}

void SendVisible(WorldContext& world, std::int32_t timeMs, bool visible, const WorldObject& observer,
                 const WorldObject& seen)
{
    world.SendToAi(MakeAiMessage<PlayerVisibleMessage>(timeMs, visible, seen.objectId, observer.objectId));
}

// The seeing half of a pair: a new contact partner is reported with both snapshots, a troop newly
// seen joins the sight set and is reported.
void Sees(WorldContext& world, WorldObject& observer, WorldTroop& observerTroop, WorldObject& seen,
          const WorldTroop& seenTroop, std::int32_t timeMs, bool updateSightSet)
{
    if (observerTroop.CheckContact(seen, timeMs)) {
        world.SendToAi(MakeAiMessage<SightPairMessage>(timeMs, observer.objectId, seen.objectId,
                                                       observerTroop.Snapshot(timeMs), seenTroop.Snapshot(timeMs)));
    }
    if (updateSightSet && observerTroop.SightSet().insert(seen.objectId).second)
        SendVisible(world, timeMs, true, observer, seen);
}

void LosesSight(WorldContext& world, WorldObject& observer, WorldTroop& observerTroop, const WorldObject& seen,
                std::int32_t timeMs)
{
    if (observerTroop.SightSet().erase(seen.objectId) != 0)
        SendVisible(world, timeMs, false, observer, seen);
}

} // namespace

ObjectRegistry::ObjectRegistry(WorldContext& world) : world_(world)
{
}

ObjectRegistry::~ObjectRegistry()
{
    Clear();
}

std::int32_t ObjectRegistry::AddObject(std::int32_t room, std::unique_ptr<WorldObject> object)
{
    const std::scoped_lock hold(lock_);
    const std::int32_t id = nextId_;
    WorldObject& added = *object;
    added.objectId = id;
    objects_[id] = std::move(object);
    // Ids only grow, so the list stays in id order.
    byId_.emplace_back(id, &added);
    if (added.TypeId() == WorldObject::TroopType && added.AsTroop())
        troops_.push_back(&added);
    Level* level = world_.CurrentLevel();
    if (added.targetId != 0 && level)
        level->AddTarget(&added);
    if (Room* target = level ? level->GetRoom(room) : nullptr)
        target->AddObject(&added);
    ++nextId_;
    return id;
}

bool ObjectRegistry::RemoveObject(std::int32_t objectId)
{
    const std::scoped_lock hold(lock_);
    const auto found = objects_.find(objectId);
    if (found == objects_.end())
        return false;
    std::unique_ptr<WorldObject> object = std::move(found->second);
    objects_.erase(found);
    if (const auto entry = std::ranges::lower_bound(byId_, objectId, {}, &IdEntry::first);
        entry != byId_.end() && entry->first == objectId)
        byId_.erase(entry);
    ++removals_;
    Level* level = world_.CurrentLevel();
    if (Room* room = level ? level->GetRoom(object->RoomIndex()) : nullptr)
        room->RemoveObject(object.get());
    if (object->targetId != 0 && level)
        level->RemoveTarget(object.get());
    // Users of the troop list and of the player expect every one of them to be alive.
    std::erase(troops_, object.get());
    if (player_ == object.get())
        SetPlayer(nullptr);
    if (followed_ == object.get())
        followed_ = nullptr;
    Retire(std::move(object));
    return true;
}

void ObjectRegistry::SetPlayer(WorldObject* object)
{
    player_ = object;
    playerId_.store(object ? object->objectId : 0);
}

bool ObjectRegistry::RemoveIfAlive(const WorldObject* object, std::int32_t objectId)
{
    const std::scoped_lock hold(lock_);
    return object && FindObject(objectId) == object && RemoveObject(objectId);
}

void ObjectRegistry::Clear()
{
    const std::scoped_lock hold(lock_);
    SetPlayer(nullptr);
    followed_ = nullptr;
    troops_.clear();
    while (!objects_.empty())
        RemoveObject(objects_.begin()->first);
}

void ObjectRegistry::Retire(std::unique_ptr<WorldObject> object)
{
    if (passDepth_ > 0)
        retired_.push_back(std::move(object));
}

WorldObject* ObjectRegistry::FindObject(std::int32_t objectId) const
{
    const std::scoped_lock hold(lock_);
    const auto found = objects_.find(objectId);
    return found == objects_.end() ? nullptr : found->second.get();
}

bool ObjectRegistry::Holds(const WorldObject* object) const
{
    return FindObject(object->objectId) == object;
}

WorldObject* ObjectRegistry::FindTroop(std::int32_t squad, std::int32_t team, std::int32_t n) const
{
    const std::scoped_lock hold(lock_);
    std::int32_t counted = 0;
    for (WorldObject* object : troops_) {
        if (object == player_)
            continue;
        if (n <= 0)
            return object;
        const WorldTroop& troop = *object->AsTroop();
        if (squad == -1 || (troop.Squad() == squad && troop.Team() == team)) {
            if (++counted >= n)
                return object;
        }
    }
    return nullptr;
}

std::int32_t ObjectRegistry::NextTroopIndex()
{
    const std::scoped_lock hold(lock_);
    const std::int32_t next = followedTroopIndex_ + 1;
    followedTroopIndex_ = next >= static_cast<std::int32_t>(troops_.size()) ? 0 : next;
    return next;
}

std::size_t ObjectRegistry::ObjectCount() const
{
    const std::scoped_lock hold(lock_);
    return objects_.size();
}

void ObjectRegistry::StartPlay(std::int32_t nowMs)
{
    tickCounter_ = 0;
    sightCounter_ = 0;
    ++playGeneration_;
    EventQueue& queue = world_.App().GameTimeQueue();
    queue.Post(SaturatingAddMs(nowMs, TickStepMs),
               std::make_unique<WorldTickEvent>(*this, TickStepMs, playGeneration_));
    queue.Post(SaturatingAddMs(nowMs, FirstSightDelayMs), std::make_unique<SightTickEvent>(*this, playGeneration_));
}

void ObjectRegistry::UpdateObjects(std::int32_t timeMs, std::int32_t stepMs)
{
    world_.PollInput(timeMs);
    {
        const std::scoped_lock hold(lock_);
        const PassGuard pass(*this);
        if (tickCounter_++ >= TicksPerCountDown - 1) {
            tickCounter_ = 0;
            if (Level* level = world_.CurrentLevel())
                level->CountDown(1);
        }
        // The rooms' contact grids read every object where it stands now, whatever moved it
        // between ticks.
        if (Level* level = world_.CurrentLevel()) {
            for (std::int32_t index = 1; index <= level->NumRooms(); ++index) {
                if (Room* room = level->GetRoom(index))
                    room->RefreshContacts();
            }
        }
        // By id: an update may remove any object, itself included (then the next is looked up
        // again), and objects added meanwhile get their step too.
        for (std::size_t at = 0; at < byId_.size();) {
            // Ahead of the steps: the head of the object after next, and the rest of what the
            // next one reads (its head was asked for a step ago, so its vtable is likely there).
            if (at + 2 < byId_.size())
                byId_[at + 2].second->PrefetchHead();
            if (at + 1 < byId_.size())
                byId_[at + 1].second->PrefetchForTick();
            const std::int32_t id = byId_[at].first;
            const std::uint64_t removals = removals_;
            byId_[at].second->TickUpdate(world_, SaturatingAddMs(timeMs, -stepMs), stepMs, false);
            at = removals == removals_
                ? at + 1
                : static_cast<std::size_t>(std::ranges::upper_bound(byId_, id, {}, &IdEntry::first) - byId_.begin());
        }
        CheckRooms(timeMs);
    }
    world_.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, stepMs),
                                      std::make_unique<WorldTickEvent>(*this, stepMs, playGeneration_));
}

void ObjectRegistry::CheckRooms([[maybe_unused]] std::int32_t timeMs)
{
#ifdef KIV_ROOM_CHECK
    const Level* level = world_.CurrentLevel();
    if (!level)
        return;
    for (const RoomBreach& breach : FindRoomBreaches(*level, troops_, timeMs)) {
        if (roomBreaches_.insert(breach.objectId).second)
            std::fprintf(stderr, "%s\n", DescribeBreach(breach, timeMs).c_str());
    }
#endif
}

void ObjectRegistry::SightTick(std::int32_t timeMs)
{
    const std::scoped_lock hold(lock_);
    const PassGuard pass(*this);
    Level* level = world_.CurrentLevel();
    // A copy: proximity reactions and messages may change the list; a troop removed meanwhile is
    // still in memory until the pass ends and is skipped.
    const std::vector<WorldObject*> troops = troops_;
    // Which of them are still listed. Every troop of the list is, until something is taken out;
    // the map is asked again only then, not for each of the pass's n^2/2 pairs.
    std::vector<char> held(troops.size(), 1);
    std::uint64_t heldAt = removals_;
    const auto stillHeld = [&](std::size_t k) {
        if (heldAt != removals_) {
            for (std::size_t n = 0; n < troops.size(); ++n)
                held[n] = held[n] != 0 && Holds(troops[n]) ? 1 : 0;
            heldAt = removals_;
        }
        return held[k] != 0;
    };
    // A troop's team and condition change by the tick's damage and by posted events, never within
    // this pass (its reactions post their changes), so each troop's are read once for its pairs.
    std::vector<std::int32_t> teams(troops.size());
    std::vector<char> sighted(troops.size());
    for (std::size_t k = 0; k < troops.size(); ++k) {
        const WorldTroop& troop = *troops[k]->AsTroop();
        teams[k] = troop.Team();
        sighted[k] = Sighted(troop) ? 1 : 0;
    }
    for (std::size_t i = 0; i < troops.size(); ++i) {
        WorldObject& first = *troops[i];
        if (!stillHeld(i) || !Alive(*first.AsTroop()))
            continue;
        if (Room* room = level ? level->GetRoom(first.RoomIndex()) : nullptr) {
            room->lastOccupied = timeMs;
            room->ProximityCheck(world_, first, timeMs);
        }
        if (!stillHeld(i) || sighted[i] == 0)
            continue;
        for (std::size_t j = i + 1; j < troops.size(); ++j) {
            if (sighted[j] == 0 || teams[j] == teams[i] || !stillHeld(j))
                continue;
            SightPair(first, *troops[j], timeMs);
        }
    }
    if (++sightCounter_ >= SightPassesPerIdlePass) {
        sightCounter_ = 0;
        if (level)
            level->IdlePass();
    }
    if (followed_) {
        world_.SetListener(followed_->GetPosition(timeMs), followed_->PanAxis(timeMs), followed_->RoomIndex(), timeMs);
    }
}

void ObjectRegistry::SightPair(WorldObject& first, WorldObject& second, std::int32_t timeMs)
{
    const std::scoped_lock hold(lock_);
    WorldTroop* firstTroop = first.AsTroop();
    WorldTroop* secondTroop = second.AsTroop();
    if (!firstTroop || !secondTroop)
        return;
    const Level* level = world_.CurrentLevel();
    const Room* room = level ? level->GetRoom(first.RoomIndex()) : nullptr;
    const bool seen = room && room->CheckSight(timeMs, first, second, 0);
    if (seen) {
        Sees(world_, first, *firstTroop, second, *secondTroop, timeMs, true);
        Sees(world_, second, *secondTroop, first, *firstTroop, timeMs, Alive(*secondTroop));
        if (player_ == &first || player_ == &second) {
            Chatter(first, second, timeMs);
            Chatter(second, first, timeMs);
        }
        return;
    }
    LosesSight(world_, first, *firstTroop, second, timeMs);
    if (Alive(*firstTroop))
        LosesSight(world_, second, *secondTroop, first, timeMs);
}

// The speaker's sound, when the listener's pause is over; the listener then waits again.
void ObjectRegistry::Chatter(WorldObject& listener, WorldObject& speaker, std::int32_t timeMs)
{
    WorldTroop& troop = *listener.AsTroop();
    if (troop.NextChatterTime() >= timeMs)
        return;
    world_.PlaySoundOnObject(speaker.AsTroop()->ChatterSound(), speaker.objectId, timeMs, ChatterFlags, ChatterRange);
    troop.SetNextChatterTime(SaturatingAddMs(timeMs, ChatterPauseMs + KivRand() / 2));
}
