#pragma once
// Textures turn pictures into renderer texture handles. A texture may be loaded on any thread, but
// its upload runs later on the render thread, through a TextureUploadEvent that waits until no
// frame is being drawn. Lightmaps are textures too: run-time ones (LightmapTexture, one channel)
// and the stored ones of room files (Lightmap, render/Lightmap.h).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Archive;
class Image;
class Renderer;
class TextureUploadLink;

// Texture memory at 16 bits per pixel of every picture whose upload was requested; it only grows.
// The statistics display prints it.
std::int32_t TextureMemory();
// Adds width x height x 2, wrapping like the 32-bit counter it stands for.
void CountTextureMemory(std::int64_t width, std::int64_t height);

// The picture of a texture name from the "tga\" folder, archives first. forceJpg reads the JPEG of
// the same base name, and the TGA when there is none. Only an upper-case "JPG" extension selects
// the JPEG reader otherwise. With quiet, a missing or unreadable picture gives null instead of the
// readers' KivError.
std::unique_ptr<Image> LoadTextureImage(const std::string& name, bool quiet, Archive* archive, bool forceJpg);

class Texture {
public:
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // Uploads still queued for the texture find it gone and do nothing.
    virtual ~Texture();

    // Makes the texture current; a texture that is not uploaded turns texturing off.
    virtual void Bind(Renderer& renderer) = 0;
    // Frees the renderer handle(s) and any pending picture; the handle(s) go back to 0.
    virtual void Release(Renderer& renderer) = 0;
    // Creates the renderer texture(s) from the pending picture(s); render thread only.
    virtual void Upload(Renderer& renderer) = 0;
    virtual std::int32_t GetWidth() const { return width_; }
    virtual std::int32_t GetHeight() const { return height_; }
    // Damage of a surface that uses the texture; only animated textures carry any.
    virtual float GetDamage(std::int32_t ignored, bool condition) const;
    virtual std::int32_t GetDamageFlags() const { return 0; }
    virtual std::int32_t GetDamageValue() const { return 0; }
    // Whether lights affect the surfaces that use it.
    virtual bool GetLights() const { return true; }
    // Only the lightmap kinds upload again; the others answer false.
    virtual bool RequestUpload(Renderer& renderer);

    // The name mesh lighting asks by.
    bool UsesLights() const { return GetLights(); }
    // Binds the handle as the second texture stage, for single-pass lightmaps.
    void BindSecond(Renderer& renderer);

    // 0 = not uploaded, -1 = the picture failed to load.
    std::int32_t Handle() const { return handle_; }
    std::int32_t ReferenceCount() const { return referenceCount_; }
    // The name the texture was made from; empty when its load failed.
    const std::string& Name() const { return name_; }

protected:
    Texture();

    // Queues this texture's upload on the real-time queue, stamped with the system timer.
    void PostUpload(Renderer& renderer);
    // For the lightmap kinds: not uploaded from now on. A handle already made is kept aside and
    // deleted by the next Upload or Release, on the render thread, instead of being lost.
    void MarkNotUploaded();
    // Deletes the handle kept aside by MarkNotUploaded.
    void DeleteRetiredHandle(Renderer& renderer);
    // Every concrete kind calls this first in its destructor, so that an upload running on the
    // render thread finishes before the kind's pictures go.
    void DetachUploads();
    // Keeps a queued upload from running while the texture changes what it reads.
    std::unique_lock<std::mutex> HoldUploads();
    // Bind and Release of the single-handle lightmap kinds.
    void BindHandle(Renderer& renderer);
    void ReleaseHandle(Renderer& renderer);

    std::int32_t handle_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::string name_;

private:
    friend class TextureManager;

    std::int32_t referenceCount_ = 0;
    std::int32_t retiredHandle_ = 0;
    std::shared_ptr<TextureUploadLink> uploadLink_;
};

// One picture file.
class StaticTexture final : public Texture {
public:
    StaticTexture();
    ~StaticTexture() override;

    // Reads the picture (archive, SkipNoTexture and the level's ForceJPG from the application) and
    // queues its upload; true when it was read. A missing picture read quietly leaves handle -1.
    bool Load(Renderer& renderer, const std::string& name, bool mipMap);

    void Bind(Renderer& renderer) override;
    void Release(Renderer& renderer) override;
    void Upload(Renderer& renderer) override;

    bool HasPendingImage() const { return pending_ != nullptr; }

private:
    std::unique_ptr<Image> pending_;
    bool mipMap_ = false;
};

// A cycle of frame pictures on the game clock, described by "tga\<base name>.ini", with the damage
// settings of the surfaces that use it.
class AnimatedTexture final : public Texture {
public:
    // More frames than this is a broken or hostile ini file.
    static constexpr std::int32_t MaxFrames = 1024;

    AnimatedTexture();
    ~AnimatedTexture() override;

    // Reads the ini file (a KivError "Can't open file for input: " when there is none), then frame
    // 1 from the name itself and frames 2.. from the base name followed by the frame number; a
    // missing later frame leaves an empty entry. False when frame 1 is missing.
    bool Load(Renderer& renderer, const std::string& name);

    // Advances the cycle by the renderer's frame time, then binds the frame shown.
    void Bind(Renderer& renderer) override;
    void Release(Renderer& renderer) override;
    void Upload(Renderer& renderer) override;
    float GetDamage(std::int32_t ignored, bool condition) const override;
    std::int32_t GetDamageFlags() const override { return damageFlags_; }
    std::int32_t GetDamageValue() const override { return damageValue_; }
    bool GetLights() const override { return lights_; }

    std::int32_t FrameCount() const { return static_cast<std::int32_t>(frameHandles_.size()); }
    std::int32_t CurrentFrame() const { return currentFrame_; }
    std::int32_t FrameRate() const { return frameRate_; }
    std::int32_t TimeBetween() const { return timeBetween_; }
    float Damage() const { return damage_; }
    bool HasPendingImage(std::int32_t frame) const;

private:
    std::int32_t numFrames_ = 0;
    std::int32_t currentFrame_ = 0;
    float damage_ = 0.0f;
    std::int32_t damageFlags_ = 0;
    std::int32_t damageValue_ = 0;
    std::int32_t lastSwitchTime_ = 0;
    std::int32_t frameRate_ = 500;
    std::int32_t timeBetween_ = 0;
    std::vector<std::int32_t> frameHandles_;
    // Entries are cleared once uploaded; a missing frame's entry stays empty.
    std::vector<std::unique_ptr<Image>> pendingFrames_;
    bool lights_ = true;
};

// A single-channel texture whose picture stays with it, to be changed and uploaded again: the
// run-time lightmaps of the mesh lighting code.
class LightmapTexture final : public Texture {
public:
    // An empty 8-bit picture of that size; nothing is queued. A size the pictures refuse
    // (negative, or beyond MaxImageSide) is a KivError.
    LightmapTexture(std::int32_t width, std::int32_t height);
    // A copy of image; nothing is queued.
    explicit LightmapTexture(const Image& image);
    ~LightmapTexture() override;

    // Keeps a copy of image and queues its upload; true.
    bool SetImage(Renderer& renderer, const Image& image);
    // Not uploaded from now on; counts the picture and queues its upload; true.
    bool RequestUpload(Renderer& renderer) override;

    void Bind(Renderer& renderer) override;
    void Release(Renderer& renderer) override;
    void Upload(Renderer& renderer) override;

    // Texels are read and written through the picture's pixels; 0 is unlit.
    Image& GetImage() { return *image_; }
    const Image& GetImage() const { return *image_; }

private:
    std::unique_ptr<Image> image_;
};
