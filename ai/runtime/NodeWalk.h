#pragma once
// A walk over one of a room's two node lists (its nodes or its portal nodes), from the game's
// begin and end iterators. The caller holds the nav mutex for the whole walk.
#include "ai/AIContext.h"
#include "aibridge/NavNode.h"

#include <cstdint>

class NodeWalk {
public:
    // Iterators of two different lists (the room went away between the calls) give an empty walk.
    NodeWalk(AIContext& context, std::int32_t room, bool portals)
    {
        const AiCallbackTable& game = context.Callbacks();
        at_ = (portals ? game.navPortalNodeBegin : game.navNodeBegin)(context.Owner(), room);
        end_ = (portals ? game.navPortalNodeEnd : game.navNodeEnd)(context.Owner(), room);
        if (at_.List() != end_.List())
            at_ = end_;
    }
    bool Done() const { return at_ == end_ || at_.AtEnd(); }
    NavNode& Node() const { return **at_; }
    void Next() { ++at_; }

private:
    NavNodeIterator at_;
    NavNodeIterator end_;
};
