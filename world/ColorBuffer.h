#pragma once
// Lit corner colours of one mesh kept apart from the mesh, so one mesh can be shared by several
// placed objects lit differently. Lighting writes them, drawing reads them.
#include "core/Vertex3.h"

#include <cstdint>
#include <vector>

class TriMesh;

class ColorBufferBase {
public:
    ColorBufferBase() = default;
    virtual ~ColorBufferBase() = default;
    ColorBufferBase(const ColorBufferBase&) = default;
    ColorBufferBase& operator=(const ColorBufferBase&) = default;

    virtual void Clear() { }
    virtual void Modulate(const Vertex3& colour) = 0;
};

class VertexColorBuffer final : public ColorBufferBase {
public:
    // Three black colours per triangle.
    explicit VertexColorBuffer(std::int32_t triangleCount);

    // Every colour to black.
    void Clear() override;
    // Each colour multiplied component by component by colour.
    void Modulate(const Vertex3& colour) override;
    // Each corner colour = colour times that corner's material colour in mesh.
    void SetFromMaterial(const Vertex3& colour, const TriMesh& mesh);

    std::int32_t TriangleCount() const { return static_cast<std::int32_t>(colours.size() / 3); }
    // The three corner colours of triangle i start at colours[3 * i].
    Vertex3* TriangleColours(std::int32_t i) { return &colours[static_cast<std::size_t>(i) * 3]; }
    const Vertex3* TriangleColours(std::int32_t i) const { return &colours[static_cast<std::size_t>(i) * 3]; }

    std::vector<Vertex3> colours;
};
