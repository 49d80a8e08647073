/*
 * Keeps a list of drawables with a parallel list of key times, reads and writes both as one block,
 * and picks a frame by key or by clock. Reading and Add both grow the pool's box by each frame's
 * box and keep the period nonzero, which the clock arithmetic relies on. Colour, light and texture
 * calls go to every frame. Vertex lookups run from clock to frame index to mesh to vertex.
 */
#include "world/VertexPool.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "world/BlockChecks.h"
#include "world/TriMesh.h"

#include <cmath>
#include <ostream>

VertexPool::VertexPool(BlockReader& reader)
{
    const std::int32_t count = reader.ReadInt32();
    period_ = reader.ReadInt32();
    if (period_ == 0)
        period_ = 1;
    // A key and at least a block header per frame.
    CheckCount(reader, count, 4 + 8, BytesLeft(reader), "vertex pool frame count");
    keys_.resize(static_cast<std::size_t>(count));
    for (std::int32_t& key : keys_)
        key = reader.ReadInt32();
    // Reserved up front, so the emplace_back below does not allocate while the released drawable
    // has no owner.
    frames_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<GameObject> object = reader.ReadObject();
        auto* drawable = dynamic_cast<Drawable*>(object.get());
        if (!drawable)
            throw KivError(FormatText("%s: vertex pool frame %d is not a drawable", reader.Stream().Name().c_str(), i));
        // Given up only after the cast succeeded; until then the unique_ptr frees an object of the
        // wrong kind when the throw leaves the loop.
        object.release();
        box.Extend(drawable->GetBBox());
        frames_.emplace_back(drawable);
    }
}

void VertexPool::Dump(std::ostream&) const
{
}

void VertexPool::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    // The same order as the constructor reads: count, period, all keys, then the frames.
    writer.WriteInt32(Count());
    writer.WriteInt32(period_);
    for (std::int32_t key : keys_)
        writer.WriteInt32(key);
    for (const auto& frame : frames_)
        frame->Write(out);
}

void VertexPool::SetBaseColor(const Vertex3& colour)
{
    for (const auto& frame : frames_)
        frame->SetBaseColor(colour);
}

bool VertexPool::LightBy(std::int32_t context, const ::Light& light)
{
    bool reached = false;
    // The call stands left of the ||, so a frame is still lit after an earlier one has reported
    // true.
    for (const auto& frame : frames_)
        reached = frame->LightBy(context, light) || reached;
    return reached;
}

void VertexPool::ApplyTextures(const TextureNameList& textures)
{
    for (const auto& frame : frames_)
        frame->ApplyTextures(textures);
}

std::int32_t VertexPool::Add(std::unique_ptr<Drawable> frame, std::int32_t key)
{
    if (key > period_)
        period_ = key;
    // A key of 0 raises a negative period to 0, and the frame clock divides by the period.
    if (period_ == 0)
        period_ = 1;
    box.Extend(frame->GetBBox());
    frames_.push_back(std::move(frame));
    keys_.push_back(key);
    return Count();
}

Drawable* VertexPool::SelectByKey(std::int32_t key) const
{
    if (frames_.empty())
        return nullptr;
    // Takes the first match in stored order and does not sort. With keys 0, 100, 200, asking for
    // 150 gives the frame at 200, and 250 falls through to frame 0.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] >= key)
            return frames_[i].get();
    }
    return frames_.front().get();
}

std::int32_t VertexPool::FrameIndexAt(std::int32_t clock) const
{
    // Widened: the magnitude of a negative period may not fit an int32.
    const std::int64_t span = std::llabs(static_cast<std::int64_t>(period_));
    // The remainder takes the clock's sign, so a negative one is shifted up by a span. With period
    // 1000 and 4 frames, clock -250 becomes phase 750 and selects frame 3; the stored keys play no
    // part.
    std::int64_t phase = static_cast<std::int64_t>(clock) % span;
    if (phase < 0)
        phase += span;
    const float index =
        std::floor(static_cast<float>(phase) / static_cast<float>(period_) * static_cast<float>(Count()));
    // A negative period gives a negative index, which reads frame 0 like any index outside.
    if (!(index >= 0.0f && index < static_cast<float>(Count())))
        return 0;
    return static_cast<std::int32_t>(index);
}

const TriMesh* VertexPool::FrameMesh(std::int32_t frame) const
{
    if (frames_.empty())
        return nullptr;
    if (frame < 0 || frame >= Count())
        frame = 0;
    return dynamic_cast<const TriMesh*>(frames_[static_cast<std::size_t>(frame)].get());
}

const Vertex3& VertexPool::GetVertex(std::int32_t vertex, std::int32_t frame) const
{
    const TriMesh* mesh = FrameMesh(frame);
    if (!mesh || vertex < 0 || vertex >= mesh->VertexCount())
        throw KivError(FormatText("Vertex pool has no vertex %d in frame %d", vertex, frame));
    return mesh->vertices[static_cast<std::size_t>(vertex)];
}

const Vertex3& VertexPool::VertexAt(std::int32_t vertex, std::int32_t clock) const
{
    return GetVertex(vertex, FrameIndexAt(clock));
}
