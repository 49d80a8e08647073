#pragma once
// The lit corner colours of one lit model (an object's model room, the weapon in view): one
// buffer slot per member of the model, each made when the member is first lit.
#include "world/ColorBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class ColorBufferSet {
public:
    ColorBufferSet() = default;
    explicit ColorBufferSet(std::int32_t count) { Init(count); }

    // count empty slots; any buffers held before are deleted.
    void Init(std::int32_t count);
    // Clears the buffers in slot order, up to the first empty slot.
    void ClearAll();
    // Deletes every buffer and the slots.
    void Destroy();

    std::int32_t Count() const { return static_cast<std::int32_t>(buffers_.size()); }
    // Null for an empty slot or an index outside the set.
    VertexColorBuffer* Buffer(std::int32_t i) const;
    // The triangle count slot i was made for; 0 when empty.
    std::int32_t TriangleCount(std::int32_t i) const;
    // Slot i's buffer, made with triangleCount triangles (all black) when the slot is empty.
    // Null for an index outside the set.
    VertexColorBuffer* Make(std::int32_t i, std::int32_t triangleCount);

private:
    std::vector<std::unique_ptr<VertexColorBuffer>> buffers_;
    std::vector<std::int32_t> triangleCounts_;
};
