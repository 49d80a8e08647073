/*
 * Builds a recursive lock from a plain mutex, an owner id and a depth; a Released object drops all
 * levels and later restores them.
 */
#include "ai/runtime/EntryMutex.h"

void EntryMutex::lock()
{
    if (HeldByThisThread()) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
}

bool EntryMutex::try_lock()
{
    if (HeldByThisThread()) {
        ++depth_;
        return true;
    }
    if (!mutex_.try_lock())
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void EntryMutex::unlock()
{
    if (--depth_ > 0)
        return;
    // Cleared while the mutex is still held; done afterwards, it could wipe the next holder's id.
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
}

EntryMutex::Released::Released(EntryMutex& mutex) : mutex_(mutex)
{
    if (!mutex_.HeldByThisThread())
        return;
    depth_ = mutex_.depth_;
    // At depth 1 the single unlock below really frees the mutex.
    mutex_.depth_ = 1;
    mutex_.unlock();
}

EntryMutex::Released::~Released()
{
    if (depth_ == 0)
        return;
    mutex_.lock();
    mutex_.depth_ = depth_;
}
