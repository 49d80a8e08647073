#include "objects/TimedCallbackEvent.h"

void TimedCallbackEvent::Execute()
{
    if (function_)
        function_(std::move(record_), time);
}
