/*
 * Loads pictures on the calling thread and turns them into renderer handles later. A load or
 * change stores the picture, counts its memory and posts an upload event last; Upload then creates
 * the handle, and Bind uses whatever handle is there, 0 until then. Static and animated textures
 * drop their pictures once uploaded, while a lightmap keeps its own for the next request. The
 * upload link is what loading and uploading share: holding it keeps an upload out during a change,
 * and detaching it comes before destruction.
 */
#include "render/Texture.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/Image.h"
#include "core/IniFile.h"
#include "core/JpegDecoder.h"
#include "core/KivError.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"
#include "render/Renderer.h"
#include "render/TextureUploadEvent.h"

#include <atomic>
#include <utility>

namespace {

// Read from the loading and the game thread.
std::atomic<std::uint32_t> textureMemory{0};

// The file name up to the '.' of its extension: "anim_water" for "tex\anim_water.tga".
std::string FileBaseName(const std::string& name)
{
    const std::string file = Path::GetFileName(name);
    // The last dot counts, so "a.b.tga" gives "a.b".
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

struct TextureSource {
    Archive* archive;
    bool quiet;
    bool forceJpg;
};

TextureSource SourceOf(Renderer& renderer)
{
    AppContext& app = renderer.App();
    return {app.Archives(), app.Prefs().graphics.skipNoTexture, app.ForceJPG()};
}

} // namespace

std::int32_t TextureMemory()
{
    return static_cast<std::int32_t>(textureMemory.load(std::memory_order_relaxed));
}

void CountTextureMemory(std::int64_t width, std::int64_t height)
{
    // Unsigned so that a counter past 2^31 wraps as the 32-bit one did, without overflow.
    textureMemory.fetch_add(static_cast<std::uint32_t>(width * height * 2), std::memory_order_relaxed);
}

std::unique_ptr<Image> LoadTextureImage(const std::string& name, bool quiet, Archive* archive, bool forceJpg)
{
    // The extension is changed on a copy, because the TGA fallback below still needs the name as
    // given.
    std::string copy = name;
    if (forceJpg)
        copy = Path::ReplaceExtension(copy, "JPG");
    if (Path::GetExtension(copy) != "JPG")
        return ReadTgaFile(name, quiet, archive);
    // Under forceJpg the TGA is the fallback for a missing JPEG, so the JPEG is only tried quietly;
    // a missing TGA then reports the caller's way.
    auto image = ReadJpgFile(copy, quiet || forceJpg, archive);
    if (!image && forceJpg)
        image = ReadTgaFile(name, quiet, archive);
    return image;
}

// Texture

Texture::Texture() : uploadLink_(std::make_shared<TextureUploadLink>(*this))
{
}

Texture::~Texture()
{
    DetachUploads();
}

float Texture::GetDamage(std::int32_t, bool) const
{
    return 0.0f;
}

bool Texture::RequestUpload(Renderer&)
{
    return false;
}

void Texture::BindSecond(Renderer& renderer)
{
    renderer.BindSecondTexture(handle_);
}

// The event gets the shared link and not the texture itself, so a texture destroyed while its
// event is queued leaves no dangling pointer there.
void Texture::PostUpload(Renderer& renderer)
{
    AppContext& app = renderer.App();
    app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<TextureUploadEvent>(uploadLink_));
}

void Texture::MarkNotUploaded()
{
    // Nothing is deleted here, as the caller need not be on the render thread. Handle 7 moves to
    // retiredHandle_ and handle_ becomes 0; a second call before the next upload finds 0 and
    // leaves the 7 in place. LightmapTexture::Upload empties retiredHandle_ before it stores a new
    // handle, so the slot is free whenever there is a live handle to retire.
    if (handle_ > 0 && retiredHandle_ == 0)
        retiredHandle_ = handle_;
    handle_ = 0;
}

void Texture::DeleteRetiredHandle(Renderer& renderer)
{
    if (retiredHandle_ != 0) {
        renderer.DeleteTexture(retiredHandle_);
        retiredHandle_ = 0;
    }
}

void Texture::DetachUploads()
{
    uploadLink_->Detach();
}

std::unique_lock<std::mutex> Texture::HoldUploads()
{
    return uploadLink_->Hold();
}

void Texture::BindHandle(Renderer& renderer)
{
    renderer.BindTexture(handle_);
}

void Texture::ReleaseHandle(Renderer& renderer)
{
    // A changed lightmap may own a retired handle, a current one, or neither, so both are looked
    // at.
    DeleteRetiredHandle(renderer);
    if (handle_ != 0) {
        renderer.DeleteTexture(handle_);
        handle_ = 0;
    }
}

// StaticTexture

StaticTexture::StaticTexture() = default;

StaticTexture::~StaticTexture()
{
    // Members are destroyed after this body, so pending_ still exists while a running upload
    // finishes. The base destructor detaches as well, but by then the picture would be gone.
    DetachUploads();
}

bool StaticTexture::Load(Renderer& renderer, const std::string& name, bool mipMap)
{
    mipMap_ = mipMap;
    const TextureSource source = SourceOf(renderer);
    auto image = LoadTextureImage(name, source.quiet, source.archive, source.forceJpg);
    if (!image) {
        // A failed load is a state of its own: no name, no size and handle -1, which Release does
        // not pass to the renderer. No upload is posted.
        name_.clear();
        handle_ = -1;
        width_ = 0;
        height_ = 0;
        return false;
    }
    // An earlier handle is overwritten here, not deleted, so Release has to come before a second
    // load.
    handle_ = 0;
    width_ = image->Width();
    height_ = image->Height();
    name_ = name;
    CountTextureMemory(width_, height_);
    pending_ = std::move(image);
    // Last: from here the render thread may upload.
    PostUpload(renderer);
    return true;
}

void StaticTexture::Bind(Renderer& renderer)
{
    renderer.BindTexture(handle_);
}

void StaticTexture::Release(Renderer& renderer)
{
    // Handle 0 included, as always; a failed load (-1) deletes nothing.
    if (handle_ >= 0)
        renderer.DeleteTexture(handle_);
    // An upload still queued finds no picture and returns, so it cannot bring the texture back
    // after the release.
    pending_.reset();
    handle_ = 0;
}

void StaticTexture::Upload(Renderer& renderer)
{
    if (!pending_)
        return;
    handle_ = renderer.CreateTexture(*pending_, mipMap_);
    pending_.reset();
}

// AnimatedTexture

AnimatedTexture::AnimatedTexture() = default;

AnimatedTexture::~AnimatedTexture()
{
    DetachUploads();
}

bool AnimatedTexture::Load(Renderer& renderer, const std::string& name)
{
    name_ = name;
    AppContext& app = renderer.App();
    const std::string iniName = Path::ReplaceDirectory(Path::ReplaceExtension(name, "ini"), "tga\\");
    // Damage, lights and timing come from this file, so it has to exist even for a single frame.
    const IniFile ini(iniName, app.Archives(), true);
    if (!ini.IsLoaded())
        throw KivError("Can't open file for input: " + iniName);

    numFrames_ = ini.GetInt("Frames", "NumFrames", 1);
    frameRate_ = ini.GetInt("Frames", "FrameRate", 500);
    timeBetween_ = ini.GetInt("Frames", "TimeBetween", 0);
    damage_ = ini.GetFloat("Game", "Damage", 0.0f);
    damageFlags_ = ini.GetInt("Game", "DamageFlags", 0);
    damageValue_ = ini.GetInt("Game", "DamageValue", 0);
    lights_ = ini.GetBool("Graphics", "Lights", true);
    // Checked before any picture is read, which bounds the loop below. A count of 0 or less passes
    // and acts like 1: the loop does not run and frame 1 is still loaded.
    if (numFrames_ > MaxFrames)
        throw KivError(FormatText("%s: %d frames are too many.", iniName.c_str(), numFrames_));

    currentFrame_ = 0;
    lastSwitchTime_ = renderer.frameTime.load();

    const TextureSource source = SourceOf(renderer);
    auto first = LoadTextureImage(name, source.quiet, source.archive, source.forceJpg);
    if (!first)
        return false;
    width_ = first->Width();
    height_ = first->Height();
    CountTextureMemory(width_, height_);
    // frameHandles_ and pendingFrames_ grow in step, so that one index serves both; Upload and
    // HasPendingImage rely on it.
    frameHandles_.push_back(0);
    pendingFrames_.push_back(std::move(first));

    const std::string base = FileBaseName(name);
    for (std::int32_t k = 2; k <= numFrames_; ++k) {
        const std::string frameName = Path::ReplaceBaseName(name, base + std::to_string(k));
        auto frame = LoadTextureImage(frameName, source.quiet, source.archive, source.forceJpg);
        if (frame)
            CountTextureMemory(frame->Width(), frame->Height());
        frameHandles_.push_back(0);
        // Pushed even when null, so that frame k stays at index k - 1 and a gap does not shift the
        // later frames.
        pendingFrames_.push_back(std::move(frame));
    }
    PostUpload(renderer);
    return true;
}

void AnimatedTexture::Bind(Renderer& renderer)
{
    // The cycle is as long as the frames actually held, whatever the ini file claimed.
    const auto n = static_cast<std::int32_t>(frameHandles_.size());
    if (n == 0) {
        renderer.BindTexture(0);
        return;
    }
    const std::int32_t t = renderer.frameTime.load();
    // currentFrame_ runs from 0 to n, one past the last index. Position n is the pause between
    // cycles and still shows the last frame. With 3 frames, FrameRate 500 and TimeBetween 2000,
    // positions 0, 1 and 2 last 500 each and position 3 lasts 2000, so the last picture stays for
    // about 2500.
    const bool advance = currentFrame_ < n;
    const std::int32_t candidate = advance ? currentFrame_ + 1 : 0;
    const std::int32_t wait = advance ? frameRate_ : timeBetween_;
    // Wrapping sums as the 32-bit clock arithmetic did.
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(lastSwitchTime_) + static_cast<std::uint32_t>(wait)) < t) {
        currentFrame_ = candidate;
        // Set to the present time and not to the time the switch was due, so a texture unbound for
        // long moves on by one step and does not race through the frames it missed.
        lastSwitchTime_ = t;
    }
    const std::int32_t shown = currentFrame_ >= n ? n - 1 : currentFrame_;
    // A missing or not yet uploaded frame has handle 0, which turns texturing off while it is
    // shown.
    renderer.BindTexture(frameHandles_[static_cast<std::size_t>(shown)]);
}

void AnimatedTexture::Release(Renderer& renderer)
{
    // Entries are zeroed but not removed, so the cycle keeps its length and Bind finds 0 in each
    // of them.
    for (auto& handle : frameHandles_) {
        if (handle != 0) {
            renderer.DeleteTexture(handle);
            handle = 0;
        }
    }
    for (auto& frame : pendingFrames_)
        frame.reset();
}

void AnimatedTexture::Upload(Renderer& renderer)
{
    for (std::size_t i = 0; i < pendingFrames_.size(); ++i) {
        // Skips missing frames and those already uploaded, so a repeated upload creates nothing
        // twice.
        if (pendingFrames_[i]) {
            frameHandles_[i] = renderer.CreateTexture(*pendingFrames_[i], true);
            pendingFrames_[i].reset();
        }
    }
}

float AnimatedTexture::GetDamage(std::int32_t, bool condition) const
{
    // The flags are compared as a whole and not bit by bit: 3 is neither 1 nor 2 and gives the
    // full damage. Case 2 looks at the value from the ini file and ignores the condition.
    switch (damageFlags_) {
    case 1:
        return condition ? damage_ : 0.0f;
    case 2:
        return damageValue_ != 0 ? damage_ : 0.0f;
    case 4:
        return condition ? 0.0f : damage_;
    default:
        return damage_;
    }
}

bool AnimatedTexture::HasPendingImage(std::int32_t frame) const
{
    return frame >= 0 && frame < FrameCount() && pendingFrames_[static_cast<std::size_t>(frame)] != nullptr;
}

// LightmapTexture

LightmapTexture::LightmapTexture(std::int32_t width, std::int32_t height)
    : image_(std::make_unique<Image>(width, height, 8))
{
    width_ = width;
    height_ = height;
}

LightmapTexture::LightmapTexture(const Image& image) : image_(std::make_unique<Image>(image))
{
    width_ = image_->Width();
    height_ = image_->Height();
}

LightmapTexture::~LightmapTexture()
{
    DetachUploads();
}

bool LightmapTexture::SetImage(Renderer& renderer, const Image& image)
{
    // Copied before the hold is taken, so the render thread does not wait for the copying, and a
    // failed copy leaves the texture unchanged.
    auto copy = std::make_unique<Image>(image);
    {
        const auto hold = HoldUploads();
        MarkNotUploaded();
        // Swapped under the same hold as the handle, so an upload reads either the old picture or
        // the new one, never one being replaced.
        image_ = std::move(copy);
        width_ = image_->Width();
        height_ = image_->Height();
    }
    CountTextureMemory(width_, height_);
    PostUpload(renderer);
    return true;
}

bool LightmapTexture::RequestUpload(Renderer& renderer)
{
    {
        const auto hold = HoldUploads();
        MarkNotUploaded();
    }
    // The same picture is counted again on each request: a 128 x 128 lightmap adds 32768 every
    // time.
    CountTextureMemory(image_->Width(), image_->Height());
    PostUpload(renderer);
    return true;
}

void LightmapTexture::Bind(Renderer& renderer)
{
    BindHandle(renderer);
}

void LightmapTexture::Release(Renderer& renderer)
{
    ReleaseHandle(renderer);
}

void LightmapTexture::Upload(Renderer& renderer)
{
    // Deletes the handle of the former picture before making the new one. image_ is not reset
    // afterwards, which lets RequestUpload send it again after its texels change.
    DeleteRetiredHandle(renderer);
    if (image_)
        handle_ = renderer.CreateAlphaTexture(*image_);
}
