/*
 * Backs the task allocator with malloc and free.
 */
#include "platform/ComUnknown.h"

#include <cstdlib>

void* TaskAlloc(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void TaskFree(void* block)
{
    std::free(block);
}
