#pragma once
// The stored camera placement of a room file; a level's starting frame comes from its start
// room's camera.
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Matrix34.h"

#include <cstdint>
#include <iosfwd>

class BinaryReader;
class Renderer;

class KivCamera : public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::Camera;

    enum Kind : std::int32_t { SimpleCam = 0, LookatCam = 1, OtherCam = 2 };

    KivCamera(std::int32_t kind, const Matrix34& matrix) : kind(kind), matrix(matrix) { }
    // The kind and the 48 matrix bytes after the block header.
    explicit KivCamera(BinaryReader& reader);

    // "KivCamera: " and the kind's name on a line (nothing for an unknown kind), then the matrix.
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    const Matrix34& GetMatrix() const { return matrix; }
    // Places the renderer's camera here.
    void Apply(Renderer& renderer) const;

    std::int32_t kind = SimpleCam;
    // Camera to world.
    Matrix34 matrix;
};
