/*
 * Keeps two parallel arrays, the owned buffers and the triangle counts they were made for. Init
 * sizes both, Make fills a slot on first use, and pointers handed out last until Init or Destroy.
 */
#include "world/ColorBufferSet.h"

#include <algorithm>

void ColorBufferSet::Init(std::int32_t count)
{
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    buffers_.clear();
    buffers_.resize(n);
    triangleCounts_.assign(n, 0);
}

void ColorBufferSet::ClearAll()
{
    for (const auto& buffer : buffers_) {
        // With slots 0 and 2 filled and 1 empty, buffer 2 keeps its colours.
        if (!buffer)
            break;
        buffer->Clear();
    }
}

void ColorBufferSet::Destroy()
{
    buffers_.clear();
    triangleCounts_.clear();
}

VertexColorBuffer* ColorBufferSet::Buffer(std::int32_t i) const
{
    if (i < 0 || i >= Count())
        return nullptr;
    return buffers_[static_cast<std::size_t>(i)].get();
}

std::int32_t ColorBufferSet::TriangleCount(std::int32_t i) const
{
    if (i < 0 || i >= Count())
        return 0;
    return triangleCounts_[static_cast<std::size_t>(i)];
}

VertexColorBuffer* ColorBufferSet::Make(std::int32_t i, std::int32_t triangleCount)
{
    if (i < 0 || i >= Count())
        return nullptr;
    auto& slot = buffers_[static_cast<std::size_t>(i)];
    // A filled slot ignores triangleCount: made for 12 and asked for 20, it still returns the
    // buffer of 12.
    if (!slot) {
        slot = std::make_unique<VertexColorBuffer>(triangleCount);
        triangleCounts_[static_cast<std::size_t>(i)] = std::max(triangleCount, 0);
    }
    return slot.get();
}
