#pragma once
// A placement anchor of a room file: a marker mesh whose first triangle and vertices give the
// frame at which object placement ("Anchor%d") puts things. Block type 55.
#include "core/BlockTypes.h"
#include "world/Drawable.h"

#include "core/Matrix34.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class BlockReader;
class TriMesh;

class KivAnchor : public Drawable {
public:
    // Any failure: KivError "Problem Reading KivAnchor.".
    explicit KivAnchor(BlockReader& reader);
    // A new empty marker of those counts and the identity frame.
    KivAnchor(std::int32_t vertexCount, std::int32_t textureVertexCount, std::int32_t triangleCount);
    KivAnchor(const KivAnchor& other);
    KivAnchor& operator=(const KivAnchor&) = delete;
    ~KivAnchor() override;

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::Anchor; }
    void Draw(Renderer& renderer, ColorBufferBase* colours) override;

    // The frame computed from the marker, as reading does: origin at the vertices' mean, y axis
    // into the back of the first triangle. A marker without triangles keeps the frame as it is.
    void ComputeFrame();

    std::unique_ptr<TriMesh> marker;
    std::int32_t id = 0;
    Matrix34 frame;
};
