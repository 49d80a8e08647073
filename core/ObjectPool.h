#pragma once
// Size-class allocator for objects made and freed at a high rate from several threads (events,
// small records, active world objects). Freed blocks stay in per-class free lists and are handed
// out again; nothing goes back to the heap before Purge, so the pool only grows to the peak.
//
// Each block starts with a header the pool owns: the live mark, the block's size and the free-list
// link. The mark therefore survives in pool memory after the object is gone, and IsLive can be
// asked about a freed block without reading the freed object.
#include <cstddef>
#include <mutex>
#include <vector>

class ObjectPool {
public:
    // Class of a request of n bytes is (n + 7) >> 3; a class serves n rounded up to 8.
    explicit ObjectPool(std::size_t classCount);
    ~ObjectPool();

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A block of at least n bytes, not cleared, aligned for any object. Requests above the largest
    // class get a block of their own with the same header.
    void* Alloc(std::size_t n);
    // Gives a block back. The block's header knows its size; n is the size it was asked with.
    void Free(void* block, std::size_t n);
    // Frees every block held in the free lists to the heap; blocks in use are left alone.
    void Purge();

    // Whether the block (as returned by Alloc of any ObjectPool, and not purged since) is in use.
    // Safe on a freed block: the mark lives in the pool's header, not in the object.
    static bool IsLive(const void* block);

    std::size_t ClassCount() const { return lists_.size(); }
    // Largest request served by a size class.
    std::size_t MaxClassSize() const { return (lists_.size() - 1) * 8; }
    // Blocks waiting in the free lists, for tests and statistics.
    std::size_t FreeBlockCount() const;

    // The process-wide pool of events and small records: 64 classes, up to 504 bytes. It lives to
    // the end of the process, so an object freed during static teardown still finds it.
    static ObjectPool& Instance();

private:
    struct Header;
    static Header* HeaderOf(const void* block);

    mutable std::mutex lock_;
    std::vector<Header*> lists_;
    // Freed blocks above the largest class, reused when big enough.
    Header* oversize_ = nullptr;
};

// The pool of the active world objects: the same design with 256 classes (up to 2040 bytes) and a
// lock of its own; its Instance lives to the end of the process too.
class ActiveObjectPool final : public ObjectPool {
public:
    ActiveObjectPool() : ObjectPool(256) { }
    static ActiveObjectPool& Instance();
};
