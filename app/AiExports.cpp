// The game's callbacks exported by name (kiv.exports lists them), for AI libraries that look them
// up instead of reading the table InitAI receives. Each forwards to the table's own function.
#include "aibridge/AiCallbacks.h"
#include "aibridge/AiInterface.h"

#define KIV_EXPORT extern "C" __attribute__((visibility("default"), used))

// C linkage here only keeps the names unmangled for look-up; the libraries that call them are C++
// and share NavNodeIterator, which clang would otherwise flag as a return type C cannot hold.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

const AiCallbackTable& Table()
{
    return AiInterface::CallbackTable();
}

} // namespace

KIV_EXPORT long ReceiveMessage(void* owner, CAIMessage* message)
{
    return Table().receiveMessage(owner, message);
}

KIV_EXPORT GameObjInfo* GetCharacterInfo(void* owner, std::int32_t objectId)
{
    return Table().getCharacterInfo(owner, objectId);
}

KIV_EXPORT NavNodeIterator NavNodeBegin(void* owner, std::int32_t room)
{
    return Table().navNodeBegin(owner, room);
}

KIV_EXPORT NavNodeIterator NavNodeEnd(void* owner, std::int32_t room)
{
    return Table().navNodeEnd(owner, room);
}

KIV_EXPORT NavNode* GetNavNode(void* owner, std::int32_t room, const Vertex3& point)
{
    return Table().getNavNode(owner, room, point);
}

KIV_EXPORT NavNode* PlaceNavNode(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                 bool noFloorCheck, float* heights)
{
    return Table().placeNavNode(owner, room, out, point, noFloorCheck, heights);
}

KIV_EXPORT NavNode* PlaceNavNodes(void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                  bool noFloorCheck, const BBox& box, float spacing)
{
    return Table().placeNavNodes(owner, room, out, point, noFloorCheck, box, spacing);
}

KIV_EXPORT void DeleteNavNodes(void* owner, std::int32_t room, NavNodeIterator& position)
{
    Table().deleteNavNodes(owner, room, position);
}

KIV_EXPORT bool CheckVisible(void* owner, std::int32_t observerId, std::int32_t targetId, const Vertex3* point,
                             std::int32_t unused, std::uint32_t flags)
{
    return Table().checkVisible(owner, observerId, targetId, point, unused, flags);
}

KIV_EXPORT NavNodeIterator NavPortalNodeBegin(void* owner, std::int32_t room)
{
    return Table().navPortalNodeBegin(owner, room);
}

KIV_EXPORT NavNodeIterator NavPortalNodeEnd(void* owner, std::int32_t room)
{
    return Table().navPortalNodeEnd(owner, room);
}

// A sight test toward a point rather than an object; not in the table.
KIV_EXPORT bool CheckVisibleOld(void* owner, std::int32_t observerId, float range, float height, const Vertex3* point,
                                std::int32_t room, std::uint32_t flags)
{
    return owner && static_cast<AiInterface*>(owner)->CheckVisibleOld(observerId, range, height, point, room, flags);
}
