/*
 * Forwards to the world's FlushNavDeletions, whose default still sets the signal so the waiting
 * side wakes.
 */
#include "objects/FlushNavDeletionsEvent.h"

#include "objects/GameWorld.h"

void FlushNavDeletionsEvent::Execute()
{
    world_.FlushNavDeletions(done_);
}
