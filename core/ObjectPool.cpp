/*
 * Serves memory blocks from free lists sorted by size and falls back to malloc when no list has a
 * fitting one. Alloc and Free move a block between its owner and a list, flipping the mark in the
 * header in front of it, and Purge is the step that returns listed blocks to the heap. One mutex
 * guards the lists; the mark is atomic because IsLive reads it without that lock.
 */
#include "core/ObjectPool.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t LiveMark = 0xCDCDCDCDu;
constexpr std::uint32_t FreeMark = 0xDDDDDDDDu;

constexpr std::size_t RoundUp8(std::size_t n)
{
    // Adding 7 and clearing the low three bits rounds up: 13 becomes 20, then 16, while 16 stays
    // 16.
    return (n + 7) & ~static_cast<std::size_t>(7);
}

} // namespace

struct ObjectPool::Header {
    std::atomic<std::uint32_t> mark;
    // Usable bytes after the header, a multiple of 8.
    std::uint32_t size;
    Header* next;
};

ObjectPool::Header* ObjectPool::HeaderOf(const void* block)
{
    // The object after the header keeps the heap's alignment.
    static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);
    return const_cast<Header*>(static_cast<const Header*>(block) - 1);
}

// At least one list must exist, or the size() - 1 in MaxClassSize would wrap.
ObjectPool::ObjectPool(std::size_t classCount) : lists_(classCount < 1 ? 1 : classCount, nullptr)
{
}

ObjectPool::~ObjectPool()
{
    Purge();
}

void* ObjectPool::Alloc(std::size_t n)
{
    // The largest n let through, 4294967287, rounds up to 4294967288, which still fits the
    // header's 32-bit size.
    if (n > std::numeric_limits<std::uint32_t>::max() - 8)
        throw std::bad_alloc();
    const std::size_t size = RoundUp8(n);
    // A request of 20 bytes rounds to 24 and uses class 3; 0 bytes gives class 0, a header with no
    // usable bytes.
    const std::size_t sizeClass = size >> 3;
    Header* header = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (sizeClass < lists_.size()) {
            header = lists_[sizeClass];
            if (header)
                lists_[sizeClass] = header->next;
        } else {
            // Walking the links rather than the blocks lets the first block that is big enough be
            // unlinked alike at the head or in the middle.
            for (Header** link = &oversize_; *link; link = &(*link)->next) {
                if ((*link)->size >= size) {
                    header = *link;
                    *link = header->next;
                    break;
                }
            }
        }
        if (header) {
            header->mark.store(LiveMark, std::memory_order_relaxed);
            return header + 1;
        }
    }
    // The lock is already released here, so a slow malloc does not hold up other threads.
    void* raw = std::malloc(sizeof(Header) + size);
    if (!raw)
        throw std::bad_alloc();
    header = new (raw) Header;
    header->mark.store(LiveMark, std::memory_order_relaxed);
    header->size = static_cast<std::uint32_t>(size);
    header->next = nullptr;
    return header + 1;
}

void ObjectPool::Free(void* block, [[maybe_unused]] std::size_t n)
{
    if (!block)
        return;
    Header* header = HeaderOf(block);
    assert(RoundUp8(n) <= header->size);
    std::lock_guard<std::mutex> guard(lock_);
    // A second Free of the same block would link it twice and hand it out to two owners.
    if (header->mark.load(std::memory_order_relaxed) != LiveMark)
        return;
    header->mark.store(FreeMark, std::memory_order_relaxed);
    // The class comes from the stored size, not from n, since a reused oversize block may be
    // larger than the last request.
    const std::size_t sizeClass = header->size >> 3;
    Header*& head = sizeClass < lists_.size() ? lists_[sizeClass] : oversize_;
    header->next = head;
    head = header;
}

void ObjectPool::Purge()
{
    std::lock_guard<std::mutex> guard(lock_);
    auto release = [](Header*& head) {
        while (head) {
            // The link lives in the memory about to be freed, so it is read first.
            Header* next = head->next;
            head->~Header();
            std::free(head);
            head = next;
        }
    };
    for (Header*& head : lists_)
        release(head);
    release(oversize_);
}

bool ObjectPool::IsLive(const void* block)
{
    return block && HeaderOf(block)->mark.load(std::memory_order_relaxed) == LiveMark;
}

std::size_t ObjectPool::FreeBlockCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t count = 0;
    for (const Header* head : lists_)
        for (; head; head = head->next)
            ++count;
    for (const Header* h = oversize_; h; h = h->next)
        ++count;
    return count;
}

// The process pools are never destroyed: objects owned by other statics are freed during static
// teardown, in whatever order it runs. They stay reachable through these pointers, so leak checks
// do not count them.
ObjectPool& ObjectPool::Instance()
{
    static ObjectPool* const pool = new ObjectPool(64);
    return *pool;
}

ActiveObjectPool& ActiveObjectPool::Instance()
{
    static ActiveObjectPool* const pool = new ActiveObjectPool;
    return *pool;
}
