#pragma once
// A stored 24-bit lightmap of a room file, a member of the room's lightmap list, uploaded as an
// RGB texture whose picture stays with it.
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "render/Texture.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class BlockReader;
class Image;

class Lightmap : public Texture, public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::Lightmap;
    static constexpr std::int32_t LightmapCategory = 5;

    // Width and height from the image; a null image is a KivError.
    explicit Lightmap(std::unique_ptr<Image> image);
    // Width, height, the id, then the image as a block of its own, which must be an image. A size
    // no picture may have is a KivError.
    explicit Lightmap(BlockReader& reader);
    ~Lightmap() override;

    void Dump(std::ostream&) const override { }
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    std::int32_t Category() const override { return LightmapCategory; }

    // Not uploaded from now on; counts the picture and queues its upload; true.
    bool RequestUpload(Renderer& renderer) override;
    void Bind(Renderer& renderer) override;
    void Release(Renderer& renderer) override;
    void Upload(Renderer& renderer) override;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::int32_t Id() const { return id_; }
    const Image& GetImage() const { return *image_; }

private:
    // Stored and read back without other use; 0 when made in code.
    std::int32_t id_ = 0;
    std::unique_ptr<Image> image_;
};
