/*
 * Fills the snapshots by copying the given values; the destroyable kind then re-bases its mover,
 * and the weapon summary cuts its list to fit.
 */
#include "aibridge/GameObjInfo.h"

#include <algorithm>

GameObjInfo::GameObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover, std::int32_t typeId,
                         std::int32_t targetId)
    : time(timeMs), width(width), height(height), mover(mover), typeId(typeId), targetId(targetId)
{
}

GameObjInfo::~GameObjInfo() = default;

DestroyableObjInfo::DestroyableObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover,
                                       std::int32_t typeId, std::int32_t targetId, std::int32_t state,
                                       const Vertex3& boxCentre)
    : GameObjInfo(timeMs, width, height, mover, typeId, targetId), state(state)
{
    // The parameter hides the member of the same name, so this-> is needed to reach the snapshot's
    // own copy; the caller's mover stays as it was.
    this->mover.SetTranslation(boxCentre);
    this->mover.startTime = timeMs;
}

WeaponSummary::WeaponSummary(std::span<const float> firstModeRanges)
    : count(static_cast<std::int32_t>(firstModeRanges.size()))
{
    // Bounded by both sizes: five ranges give a count of 5 with three copied, while two leave the
    // third at its initial 0.
    std::copy_n(firstModeRanges.begin(), std::min(firstModeRanges.size(), ranges.size()), ranges.begin());
}

TroopObjInfo::TroopObjInfo(std::int32_t timeMs, float width, float height, const Mover& mover, std::int32_t typeId,
                           std::int32_t targetId, const CharacterInfo& character, const WeaponSummary& weapons)
    : GameObjInfo(timeMs, width, height, mover, typeId, targetId), character(character), weapons(weapons)
{
}
