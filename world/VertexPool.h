#pragma once
// Key-framed vertex animation as stored: one drawable (normally a mesh) per key time. Block type
// 20; the program turns a read pool into a bone-animated mesh at once and keeps only that.
#include "core/BlockTypes.h"
#include "world/Drawable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class BlockReader;
class TriMesh;

class VertexPool : public Drawable {
public:
    VertexPool() = default;
    // Every frame must be a drawable; KivError naming the file otherwise.
    explicit VertexPool(BlockReader& reader);

    // Prints nothing.
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::VertexPool; }

    void SetBaseColor(const Vertex3& colour) override;
    // To every frame.
    bool LightBy(std::int32_t context, const ::Light& light) override;
    // The frame that the renderer's frame clock selects.
    void Draw(Renderer& renderer, ColorBufferBase* colours) override;
    void ApplyTextures(const TextureNameList& textures) override;
    std::int32_t TriangleCount() const override { return 0; }
    std::int32_t VertexCount() const override { return 0; }

    // Appends a frame; a key beyond the period becomes the period. Returns the new count.
    std::int32_t Add(std::unique_ptr<Drawable> frame, std::int32_t key);
    // The frame of the first key at or after key, else frame 0; null when there are no frames.
    Drawable* SelectByKey(std::int32_t key) const;
    // The frame a clock value selects: its place in the period spread evenly over the frames. A
    // negative clock wraps like a positive one.
    std::int32_t FrameIndexAt(std::int32_t clock) const;
    // Frame f as a mesh; f outside the frames gives frame 0. Null when that frame is not a mesh.
    const TriMesh* FrameMesh(std::int32_t frame) const;
    // Vertex i of frame f (f outside the frames gives frame 0). KivError when the frame is not a
    // mesh or has no vertex i.
    const Vertex3& GetVertex(std::int32_t vertex, std::int32_t frame) const;
    // Vertex i of the frame that clock value t selects.
    const Vertex3& VertexAt(std::int32_t vertex, std::int32_t clock) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(frames_.size()); }
    std::int32_t Period() const { return period_; }
    const std::vector<std::int32_t>& Keys() const { return keys_; }
    const std::vector<std::unique_ptr<Drawable>>& Frames() const { return frames_; }

private:
    std::vector<std::unique_ptr<Drawable>> frames_;
    std::vector<std::int32_t> keys_;
    // Never 0.
    std::int32_t period_ = 1;
};
