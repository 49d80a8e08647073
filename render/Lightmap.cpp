/*
 * Carries a lightmap's picture between the block stream, memory and a renderer texture. The
 * reading constructor and Write use the same field order: width, height, id, image. RequestUpload
 * only marks the texture and queues the work; Upload later makes the handle.
 */
#include "render/Lightmap.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/Image.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "render/Renderer.h"

#include <utility>

Lightmap::Lightmap(std::unique_ptr<Image> image) : image_(std::move(image))
{
    if (!image_)
        throw KivError("Lightmap without an image.");
    width_ = image_->Width();
    height_ = image_->Height();
}

Lightmap::Lightmap(BlockReader& reader)
{
    width_ = reader.ReadInt32();
    height_ = reader.ReadInt32();
    if (width_ < 0 || height_ < 0 || width_ > MaxImageSide || height_ > MaxImageSide)
        throw KivError(
            FormatText("%s: lightmap of impossible size %d x %d", reader.Stream().Name().c_str(), width_, height_));
    id_ = reader.ReadInt32();
    auto object = reader.ReadObject();
    if (!object || object->TypeId() != Image::BlockTypeId || !dynamic_cast<Image*>(object.get())) {
        // An end block here would otherwise end the list that holds this lightmap.
        reader.ClearEndFlag();
        throw KivError(FormatText("%s: lightmap without its image", reader.Stream().Name().c_str()));
    }
    // The checks above make this cast valid; release passes ownership to image_ without a gap.
    image_.reset(static_cast<Image*>(object.release()));
}

Lightmap::~Lightmap()
{
    // Has to run here, while image_ still exists and virtual calls still reach Lightmap::Upload.
    DetachUploads();
}

bool Lightmap::RequestUpload(Renderer& renderer)
{
    {
        // The inner scope ends the hold before PostUpload runs.
        const auto hold = HoldUploads();
        MarkNotUploaded();
    }
    PostUpload(renderer);
    CountTextureMemory(width_, height_);
    return true;
}

void Lightmap::Bind(Renderer& renderer)
{
    BindHandle(renderer);
}

void Lightmap::Release(Renderer& renderer)
{
    ReleaseHandle(renderer);
}

void Lightmap::Upload(Renderer& renderer)
{
    DeleteRetiredHandle(renderer);
    // The image is kept after the upload, so a later request can make the texture again.
    if (image_)
        handle_ = renderer.CreateRgbTexture(*image_);
}

void Lightmap::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    writer.WriteInt32(width_);
    writer.WriteInt32(height_);
    writer.WriteInt32(id_);
    // Both constructors throw rather than leave image_ null, so it is not tested here.
    image_->Write(out);
}
