/*
 * Moves the record out to the stored function, so ownership goes along.
 */
#include "objects/TimedCallbackEvent.h"

void TimedCallbackEvent::Execute()
{
    if (function_ && (!world_ || world_->AiOpen()))
        function_(std::move(record_), time);
}
