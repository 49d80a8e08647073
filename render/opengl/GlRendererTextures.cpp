// The textures of the OpenGL renderer: names, uploads of each kind of image at the Gamma
// preference, binding and deletion.
#include "render/opengl/GlRenderer.h"

#include "core/AppContext.h"
#include "core/Image.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>

namespace {

// Creates, fills, binds and deletes the OpenGL textures the renderer draws with. A Create method
// takes a fresh name and passes it to its Load twin, which binds that name directly, sets wrapping
// and filters, uploads the pixels, records the texture through NoteTexture and ends in EndUpload
// with nothing bound. Colour pictures are gamma-corrected on the way, alpha pictures are not.
// boundTexture_ mirrors the library's binding so that BindTexture can skip repeats, so a direct
// glBindTexture must be followed by EndUpload.
void DrainErrors()
{
    // Each glGetError call clears one recorded error. Errors left by earlier calls would otherwise
    // be blamed on the next upload; the limit of 16 ends the loop even if the library reports an
    // error every time.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
}

// Whether a width x height RGBA picture has no texel of alpha below 255.
bool NoClearTexel(const std::uint8_t* rgba, std::int32_t width, std::int32_t height)
{
    // Widened before multiplying: 65536 x 65536 would overflow 32 bits.
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < texels; ++i) {
        if (rgba[4 * i + 3] != 0xFF) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void ThrowLoadError(unsigned code)
{
    throw KivError(FormatText("Unable to load texture: 0x%X", code));
}

// The bound texture clamped at its edges and filtered so both ways: a picture that is never tiled.
void SetClampedFilter(GLint filter)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
}

} // namespace

void GlRenderer::NoteTexture(std::int32_t handle, bool opaque)
{
    // Loading a handle again replaces its entry under a higher upload number, so the new picture
    // can be told from the old.
    textures_[handle] = {opaque, ++textureUploads_};
}

float GlRenderer::UploadGamma() const
{
    return App().Prefs().graphics.UsableGamma();
}

std::int32_t GlRenderer::NewTextureName()
{
    ++textureCounter_;
    GLuint name = 0;
    glGenTextures(1, &name);
    return static_cast<std::int32_t>(name);
}

void GlRenderer::CheckSize(std::int32_t width, std::int32_t height) const
{
    // What the library would refuse anyway; refused before any pixel is read.
    if (width <= 0 || height <= 0 || width > maxTextureSize_ || height > maxTextureSize_) {
        // GL_INVALID_VALUE is 0x501, so the message ends in 0x501, as if the library had refused
        // the size.
        ThrowLoadError(GL_INVALID_VALUE);
    }
}

// Sets the bound texture's parameters, so the texture must be bound first. The result must decide
// how the pixels are uploaded: with a mipmap filter but only level 0 present, the texture is
// incomplete and is not applied.
bool GlRenderer::SetRgbaParameters(bool mipMap)
{
    const GraphicsPreferences& graphics = App().Prefs().graphics;
    const bool mipMaps = graphics.mipMap && mipMap;
    GLint mag = GL_NEAREST;
    GLint min = mipMaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (graphics.linear) {
        mag = GL_LINEAR;
        min = mipMaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    return mipMaps;
}

// Returns GL_NO_ERROR or the failure's code; the library's own error wins over the one
// gluBuild2DMipmaps returns, which is zero on success.
unsigned GlRenderer::UploadRgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int internalFormat,
                                bool mipMaps)
{
    DrainErrors();
    GLint gluResult = 0;
    if (mipMaps) {
        gluResult = gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    unsigned error = glGetError();
    if (error == GL_NO_ERROR && gluResult != 0) {
        error = static_cast<unsigned>(gluResult);
    }
    return error;
}

void GlRenderer::EndUpload(std::int32_t handle)
{
    // The loaders bind behind BindTexture's back. With boundTexture_ still 0 after loading handle
    // 5, BindTexture(0) would return early and leave 5 bound.
    boundTexture_ = handle;
    BindTexture(0);
}

std::int32_t GlRenderer::CreateTexture(const Image& image, bool mipMap)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadTexture(image, handle, mipMap);
    return handle;
}

void GlRenderer::LoadTexture(const Image& image, std::int32_t handle, bool mipMap)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const bool mipMaps = SetRgbaParameters(mipMap);
    const float gamma = UploadGamma();
    const std::unique_ptr<Image> rgba = gamma != 1.0f ? image.ApplyGamma(gamma)->ConvertTo32() : image.ConvertTo32();
    const unsigned error = UploadRgba(rgba->Data(), rgba->Width(), rgba->Height(), GL_RGBA, mipMaps);
    NoteTexture(handle, NoClearTexel(rgba->Data(), rgba->Width(), rgba->Height()));
    EndUpload(handle);
    // Thrown only after EndUpload, so a failed upload also leaves boundTexture_ in step with the
    // library.
    if (error != GL_NO_ERROR) {
        ThrowLoadError(error);
    }
}

std::int32_t GlRenderer::CreateTgaTexture(const RawImage& raw, bool mipMap)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadTgaTexture(raw, handle, mipMap);
    return handle;
}

void GlRenderer::LoadTgaTexture(const RawImage& raw, std::int32_t handle, bool mipMap)
{
    CheckThread();
    std::unique_ptr<RawImage> rgba;
    switch (raw.bits) {
    case 8:
        rgba = RawImage::Expand8To32(raw);
        break;
    case 16:
        rgba = RawImage::Expand16To32(raw);
        break;
    case 24:
        rgba = RawImage::Expand24To32(raw);
        break;
    case 32:
        // Copied even at 32 bits, because the gamma step below writes in place and raw is const.
        rgba = RawImage::Copy32To32(raw);
        break;
    default:
        throw KivError("Unknown bit depth in tga file.");
    }
    if (!rgba) {
        ThrowLoadError(GL_OUT_OF_MEMORY);
    }
    if (const float gamma = UploadGamma(); gamma != 1.0f) {
        // The tables must be built for this gamma before they are fetched.
        BuildGammaTables(gamma);
        const GammaTables tables = CurrentGammaTables();
        // Stops before an incomplete last texel: with 10 bytes, i takes 0 and 4 but not 8. The
        // inner loop covers three bytes, leaving alpha uncorrected.
        for (std::size_t i = 0; i + 3 < rgba->data.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                rgba->data[i + c] = tables.table8[rgba->data[i + c]];
            }
        }
    }
    CheckSize(rgba->width, rgba->height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const bool mipMaps = SetRgbaParameters(mipMap);
    UploadRgba(rgba->data.data(), rgba->width, rgba->height, 4, mipMaps);
    NoteTexture(handle, NoClearTexel(rgba->data.data(), rgba->width, rgba->height));
    EndUpload(handle);
}

std::int32_t GlRenderer::CreateAlphaTexture(const Image& image)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadAlphaTexture(image, handle);
    return handle;
}

void GlRenderer::LoadAlphaTexture(const Image& image, std::int32_t handle)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    // Linear whatever the preference says, unlike the other loaders.
    SetClampedFilter(GL_LINEAR);
    // One byte per texel; a deeper image gives its first width x height bytes, all inside it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, image.Width(), image.Height(), 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 image.Data());
    NoteTexture(handle, false);
    EndUpload(handle);
}

std::int32_t GlRenderer::CreateRgbTexture(const Image& image)
{
    CheckThread();
    const std::int32_t handle = NewTextureName();
    LoadRgbTexture(image, handle);
    return handle;
}

void GlRenderer::LoadRgbTexture(const Image& image, std::int32_t handle)
{
    CheckThread();
    CheckSize(image.Width(), image.Height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    ++textureBindCalls_;
    const GLint filter = App().Prefs().graphics.linear ? GL_LINEAR : GL_NEAREST;
    SetClampedFilter(filter);
    // This upload bypasses UploadRgba, so it clears old errors itself.
    DrainErrors();
    const float gamma = UploadGamma();
    const std::unique_ptr<Image> corrected = gamma != 1.0f ? image.ApplyGamma(gamma) : nullptr;
    // Refers to the corrected copy if there is one, so corrected must outlive every use of source.
    const Image& source = corrected ? *corrected : image;
    if (source.Bits() == 24) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, source.Width(), source.Height(), 0, GL_RGB, GL_UNSIGNED_BYTE, source.Data());
    } else {
        // Any other depth would be read past its pixels as 24-bit: upload its RGBA form instead.
        const std::unique_ptr<Image> rgba = source.ConvertTo32();
        glTexImage2D(GL_TEXTURE_2D, 0, 3, rgba->Width(), rgba->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->Data());
    }
    const unsigned error = glGetError();
    // Opaque without a scan: internal format 3 stores three components, so any alpha in the RGBA
    // form is dropped.
    NoteTexture(handle, true);
    EndUpload(handle);
    if (error != GL_NO_ERROR) {
        ThrowLoadError(error);
    }
}

void GlRenderer::BindTexture(std::int32_t handle)
{
    // The bound texture reaches no library call, so a batch stays open over it.
    RefuseOtherThreads();
    if (handle == boundTexture_) {
        return;
    }
    // Kept 2-D draws know the texture each was drawn with.
    if (!in2D_) {
        DrawPending();
    }
    // Triangles already batched belong to the old texture and must be drawn before it changes. The
    // last batch is then forgotten, since the repeat test compares corners and matrices but not
    // textures: the same corners under a new texture would be skipped.
    arrays_.Flush();
    arrays_.Forget();
    if (handle > 0) {
        // Texturing is switched on only when coming from no texture: 0 to 7 enables it, 5 to 7
        // just rebinds.
        if (boundTexture_ <= 0) {
            glEnable(GL_TEXTURE_2D);
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(handle));
    } else {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ++textureBindCalls_;
    boundTexture_ = handle;
}

void GlRenderer::DeleteTexture(std::int32_t handle)
{
    CheckThread();
    const GLuint name = static_cast<GLuint>(handle);
    glDeleteTextures(1, &name);
    textures_.erase(handle);
    // Deleting a bound texture reverts the library's binding to 0. boundTexture_ must follow,
    // because glGenTextures may hand out the same name again and BindTexture would then skip
    // binding it. Whichever texture was bound, none is afterwards.
    BindTexture(0);
}
