/*
 * Places one temporary nav node at a time through the game's callbacks and queues its deletion.
 */
#include "ai/runtime/TempNode.h"

#include "ai/AIContext.h"

TempNode::TempNode(AIContext& context, std::int32_t room) : context_(context), room_(room)
{
}

NavNode* TempNode::Place(const Vertex3& point, bool noFloorCheck, float* heights)
{
    // The iterator is overwritten below, so an earlier node must go while position_ still names
    // it.
    HandBack();
    const AiCallbackTable& game = context_.Callbacks();
    position_ = game.navNodeEnd(context_.Owner(), room_);
    NavNode* node = game.placeNavNode(context_.Owner(), room_, position_, point, noFloorCheck, heights);
    placed_ = node != nullptr;
    return node;
}

void TempNode::HandBack()
{
    if (!placed_)
        return;
    // Cleared before the call, so a later HandBack, such as the destructor's, deletes nothing
    // twice.
    placed_ = false;
    context_.Callbacks().deleteNavNodes(context_.Owner(), room_, position_);
}
