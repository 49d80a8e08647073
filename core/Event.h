#pragma once
// All timed or cross-thread work is an Event: an object with a time, posted on an EventQueue and
// executed on the game thread once its time has come. Events come from the ObjectPool through the
// class's own operator new; the sized operator delete gives the pool back the real size of the
// most derived kind.
#include "core/BlockTypes.h"
#include "core/GameObject.h"

#include <cstddef>
#include <cstdint>

class AppContext;

class Event : public GameObject {
public:
    Event() = default;
    // Reads the time; the reader stands just after the block header.
    explicit Event(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    // Only the time: kinds that are written to files put their header in front.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::Event; }
    std::int32_t Category() const override { return 0; }

    // Runs on the game thread without any queue lock held, so it may post further events.
    virtual void Execute() { }

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // Milliseconds on the clock of the queue the event is posted on; set by EventQueue::Post.
    std::int32_t time = 0;
    // The application, stamped by EventQueue::Post.
    AppContext* owner = nullptr;
};
