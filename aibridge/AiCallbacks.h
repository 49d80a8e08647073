#pragma once
// The contract between the game and an AI library: the three entries the game looks up in the
// library, and the twelve game functions it hands over in a table. Shared by both binaries.
//
// No entry is declared here as a function: the game exports its own ReceiveMessage, so an AI
// library defines its three entries itself and links with a version script and
// -Bsymbolic-functions, never binding one of them to the game's.
//
// Every callback takes the owner handle that InitAI received first. None throws; a missing level,
// room or object answers none (null, 0, false, or an empty range). Callbacks hold the game's locks
// only while they run. The AI library holds the nav mutex (NavNodeIterator::Lock) before its world
// lock, and never holds its world lock while it waits for the game. Its entry lock (the one its
// code runs under) may be held in a callback, so the game never calls into the AI while it holds
// its own world lock or the nav mutex; node deletions, which the AI only queues, excepted.
#include "aibridge/CAIMessage.h"
#include "aibridge/NavNode.h"
#include "core/BBox.h"
#include "core/Vertex3.h"

#include <cstdint>

// The AI library's root object; the game only hands it back.
class AIContext;

// Floats of PlaceNavNode's heights buffer: the floor count, then up to 50 floor heights.
inline constexpr int kNavHeightBufferFloats = 51;

namespace AiCallback {
using ReceiveMessage = long (*)(void* owner, CAIMessage* message);
// A new snapshot that the caller frees; null for no object.
using GetCharacterInfo = GameObjInfo* (*)(void* owner, std::int32_t objectId);
using NavNodeRange = NavNodeIterator (*)(void* owner, std::int32_t room);
using GameClock = std::int32_t (*)(void* owner);
using GetNavNode = NavNode* (*)(void* owner, std::int32_t room, const Vertex3& point);
// heights, when given, holds kNavHeightBufferFloats floats.
using PlaceNavNode = NavNode* (*)(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                  bool noFloorCheck, float* heights);
// The box and spacing are accepted and unused.
using PlaceNavNodes = NavNode* (*)(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                   bool noFloorCheck, const BBox& box, float spacing);
// Queues the node's deletion; the game deletes it later on its own thread.
using DeleteNavNodes = void (*)(void* owner, std::int32_t room, NavNodeIterator& position);
// The point and the int are accepted and unused; the flags pick what may block the sight.
using CheckVisible = bool (*)(void* owner, std::int32_t observerId, std::int32_t targetId, const Vertex3* point,
                              std::int32_t unused, std::uint32_t flags);
} // namespace AiCallback

// By slot: the AI library reads them in this order.
struct AiCallbackTable {
    AiCallback::ReceiveMessage receiveMessage; // 0
    AiCallback::GetCharacterInfo getCharacterInfo; // 1
    AiCallback::NavNodeRange navNodeBegin; // 2
    AiCallback::NavNodeRange navNodeEnd; // 3
    AiCallback::GameClock gameClock; // 4
    AiCallback::GetNavNode getNavNode; // 5
    AiCallback::PlaceNavNode placeNavNode; // 6
    AiCallback::PlaceNavNodes placeNavNodes; // 7
    AiCallback::DeleteNavNodes deleteNavNodes; // 8
    AiCallback::CheckVisible checkVisible; // 9
    AiCallback::NavNodeRange navPortalNodeBegin; // 10
    AiCallback::NavNodeRange navPortalNodeEnd; // 11
};
inline constexpr std::int32_t AiCallbackCount = 12;

// The library's entries, found by these names.
namespace AiEntry {
// (owner, table, AiCallbackCount, 0): starts the AI thread; null when the library cannot run.
using InitAI = AIContext* (*)(void* owner, const AiCallbackTable* table, std::int32_t entryCount,
                              std::int32_t reserved);
// (context, 0): stops the AI thread and frees the context.
using CloseAI = void (*)(AIContext* context, std::int32_t reserved);
// The message belongs to the library from the call on.
using ReceiveMessage = long (*)(AIContext* context, CAIMessage* message);

inline constexpr const char* InitAIName = "InitAI";
inline constexpr const char* CloseAIName = "CloseAI";
inline constexpr const char* ReceiveMessageName = "ReceiveMessage";
} // namespace AiEntry

// An AI library answers the game's DeleteNodesMessage with a DeleteNodesCmdMessage and waits on its
// signal until the game has flushed. It gives up that wait once it has been told that the mission
// ends (MissionEndMessage): the game may then be clearing its world instead of flushing.
