#pragma once
// The small tests of one NPC record that the group queries (MessageReceiver, NpcGroupQueries.cpp)
// and the behaviours share.
#include <cstdint>

class NpcRecord;

// The current weapon's entry (the first with its id) has a state word that is non-zero and below
// 13; false without such an entry. The state word is the entry's range.
bool IsWeaponReady(const NpcRecord& npc);
// The NPC runs a flag behaviour (pinned, panic or berserk).
bool HasBehaviourFlag(const NpcRecord& npc);
// A predicate that takes any two values.
bool AlwaysTrue(std::int32_t, std::int32_t);
