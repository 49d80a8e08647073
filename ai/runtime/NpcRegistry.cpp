/*
 * Keeps the records in a map ordered by id and answers questions about them under one lock. Most
 * searches run through FirstWhere, which passes over inactive records and stops at the first
 * match, so the lowest id wins. The record pointers handed out are used after the lock is
 * released, so they rely on records being freed only on the AI thread.
 */
#include "ai/runtime/NpcRegistry.h"

#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "core/BBox.h"

bool BodyBoxHolds(const NpcRecord& record, const Vertex3& centre, const Vertex3& point)
{
    // The radius counts in full here, while the box in NpcRecord::NextPathPoint takes half of it.
    // A radius of 30.9 gives 30 across, and a halfHeight of 75 gives 37 up.
    const auto across = static_cast<float>(TruncToInt(record.radius));
    const auto up = static_cast<float>(TruncToInt(record.halfHeight * 0.5f));
    const BBox box(Vertex3{centre.x - across, centre.y - across, centre.z - up},
                   Vertex3{centre.x + across, centre.y + across, centre.z + up});
    return box.Contains(point);
}

std::unique_ptr<NpcRecord> NpcRegistry::Insert(std::unique_ptr<NpcRecord> record)
{
    if (!record)
        return nullptr;
    const std::scoped_lock hold(worldLock_);
    const std::int32_t id = record->characterId;
    // Looked up before the emplace, because a failed emplace may already have consumed the moved
    // pointer, and the caller must get its record back.
    if (records_.contains(id))
        return record;
    records_.emplace(id, std::move(record));
    return nullptr;
}

std::unique_ptr<NpcRecord> NpcRegistry::Erase(std::int32_t id)
{
    const std::scoped_lock hold(worldLock_);
    const auto found = records_.find(id);
    // A record whose character id has changed since it was stored is not erased under its old key.
    if (found == records_.end() || found->second->characterId != id)
        return nullptr;
    // Moved out before its entry goes, so the record survives the erase and the caller decides
    // when it is destroyed.
    std::unique_ptr<NpcRecord> record = std::move(found->second);
    records_.erase(found);
    return record;
}

NpcRecord* NpcRegistry::Find(std::int32_t id, bool skipDisabled) const
{
    const std::scoped_lock hold(worldLock_);
    const auto found = records_.find(id);
    if (found == records_.end())
        return nullptr;
    NpcRecord* record = found->second.get();
    if (skipDisabled && (record->flags & kFlagDisabled) != 0)
        return nullptr;
    return record;
}

void NpcRegistry::Clear()
{
    const std::scoped_lock hold(worldLock_);
    records_.clear();
}

std::size_t NpcRegistry::Size() const
{
    const std::scoped_lock hold(worldLock_);
    return records_.size();
}

std::vector<NpcRegistry::Entry> NpcRegistry::Walk() const
{
    const std::scoped_lock hold(worldLock_);
    std::vector<Entry> entries;
    entries.reserve(records_.size());
    // Only the pointers are copied: the records behind them can still change once the lock is
    // released.
    for (const auto& [id, record] : records_)
        entries.emplace_back(id, record.get());
    return entries;
}

NpcRegistry::Place NpcRegistry::PlaceOf(const NpcRecord& record) const
{
    const std::scoped_lock hold(worldLock_);
    return {record.position,  record.destination, record.legStart, record.room,
            record.moveState, record.stance,      record.health};
}

std::int32_t NpcRegistry::DrawOnSeed(NpcRecord& record, std::int32_t n) const
{
    const std::scoped_lock hold(worldLock_);
    return RandomUpTo(n, record.seed);
}

// The test runs with the world lock held, so it must stay short and must not call into the game.
template <class Test> NpcRecord* NpcRegistry::FirstWhere(Test test) const
{
    const std::scoped_lock hold(worldLock_);
    for (const auto& entry : records_) {
        NpcRecord& record = *entry.second;
        if (record.IsActive() && test(record))
            return &record;
    }
    return nullptr;
}

NpcRecord* NpcRegistry::FirstActive() const
{
    return FirstWhere([](const NpcRecord& r) { return r.control == 0; });
}

NpcRecord* NpcRegistry::FindSquadMember(std::uint8_t team, std::uint8_t squad) const
{
    return FirstWhere([&](const NpcRecord& r) { return r.control == 0 && r.teamId == team && r.squadId == squad; });
}

NpcRecord* NpcRegistry::FindByObjectNumber(std::int32_t n) const
{
    // Records start with object number 0, so a search for 0 would otherwise match one that was
    // never given an object.
    if (n == 0)
        return nullptr;
    return FirstWhere([&](const NpcRecord& r) { return r.objectNumber == n; });
}

NpcRecord* NpcRegistry::FindByCallsign(std::string_view text) const
{
    return FirstWhere([&](const NpcRecord& r) { return r.callsign == text; });
}

bool NpcRegistry::GoalShared(std::int32_t goal) const
{
    const std::scoped_lock hold(worldLock_);
    int sharing = 0;
    for (const auto& entry : records_) {
        // The counter rises only for a record that passes both tests before it, and the scan ends
        // at the second.
        if (entry.second->IsActive() && entry.second->goal == goal && ++sharing >= 2)
            return true;
    }
    return false;
}

bool NpcRegistry::IsPointOccupied(const Vertex3& point, std::int32_t room, std::int32_t excludeId) const
{
    return FirstWhere([&](const NpcRecord& r) {
               // An excludeId of 0 switches the exclusion off, so a record with id 0 cannot be
               // excluded.
               return r.room == room && (excludeId == 0 || r.characterId != excludeId) &&
                   BodyBoxHolds(r, r.position, point);
           }) != nullptr;
}

bool NpcRegistry::TeammatePointAt(const NpcRecord& record, const Vertex3& point, Vertex3 NpcRecord::*centre) const
{
    // The record itself is left out by address. Rooms are not compared, so a teammate's point
    // counts whichever room that teammate is in.
    return FirstWhere([&](const NpcRecord& r) {
               return &r != &record && r.teamId == record.teamId && BodyBoxHolds(r, r.*centre, point);
           }) != nullptr;
}

bool NpcRegistry::IsSpotFree(const NpcRecord& npc, const Vertex3& point, std::int32_t room,
                             std::int32_t excludeId) const
{
    // Each half takes the lock for itself. A caller that needs both answers from the same moment
    // holds WorldLock round the call, which the recursive lock permits. excludeId affects only the
    // first half.
    return !IsPointOccupied(point, room, excludeId) && !TeammatePointAtA(npc, point);
}

bool NpcRegistry::TeammatePointAtA(const NpcRecord& record, const Vertex3& point) const
{
    return TeammatePointAt(record, point, &NpcRecord::destination);
}

bool NpcRegistry::TeammatePointAtB(const NpcRecord& record, const Vertex3& point) const
{
    return TeammatePointAt(record, point, &NpcRecord::waypoint);
}

bool NpcRegistry::CheckRoomOpponents(const NpcRecord& record) const
{
    // Widened to 64 bits so that doubling cannot overflow. A radius of 30.9 gives a reach of 60:
    // an opponent with range value 60 counts, one with 59 does not, and one with 0 does.
    const std::int64_t reach = 2 * static_cast<std::int64_t>(TruncToInt(record.radius));
    return FirstWhere([&](const NpcRecord& r) {
               return r.teamId != record.teamId && r.room == record.room && r.health >= 1 &&
                   (r.rangeValue == 0 || r.rangeValue >= reach);
           }) == nullptr;
}
