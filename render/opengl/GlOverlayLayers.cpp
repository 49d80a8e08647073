/*
 * Decides for each run of 2-D draws whether it is drawn directly, recorded into a texture or shown
 * from one recorded before. Next comes first for each run, because it picks the layer that the
 * other calls work on. After Build the caller goes through BeginLayer, the run and EndLayer, and
 * sets the boxes. Layers are matched by their position in the frame, which EndFrame starts over.
 * The destructor frees no textures or targets, so Drop must be called while the context stands.
 */
#include "render/opengl/GlOverlayLayers.h"

#include "platform/GlContext.h"
#include "render/opengl/GlBitmapCache.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// An RGBA texture of width x height, left unbound.
unsigned MakeLayerTexture(std::int32_t width, std::int32_t height)
{
    const unsigned texture = GlBitmapCache::MakeTexture(GL_RGBA8, GL_RGBA, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void DeleteTextures(unsigned& texture, unsigned& picture)
{
    // Names are zeroed, so a second call does nothing.
    for (unsigned* name : {&texture, &picture}) {
        if (*name != 0)
            glDeleteTextures(1, name);
        *name = 0;
    }
}

float Area(const GlOverlayLayers::Box& box)
{
    return (box.right - box.left) * (box.top - box.bottom);
}

} // namespace

void GlOverlayLayers::MergeBoxes(std::vector<Box>& boxes)
{
    // Each join starts the scan again, since the grown box may now take in one it was refused
    // before. Every join removes a box, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < boxes.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < boxes.size() && !joined; ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                const Box both{std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
                               std::max(a.top, b.top)};
                // Two 100 x 20 boxes 10 apart have a common area of 4200, under the limit of 5512,
                // and join; 300 apart it is 10000, and they stay separate.
                if (Area(both) <= (Area(a) + Area(b)) * 1.25f + 512.0f) {
                    boxes[i] = both;
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
            }
        }
    }
}

GlOverlayLayers::Use GlOverlayLayers::Next(std::span<const std::uint8_t> signature)
{
    // The current layer is left as it was, so the layer calls make sense only after Build or Show.
    if (next_ >= MaxLayers)
        return Use::Draw;
    current_ = next_++;
    if (layers_.size() <= current_)
        layers_.resize(current_ + 1);
    Layer& layer = layers_[current_];
    if (layer.failed)
        return Use::Draw;
    // A signature new to its place gives Draw, the same one next frame Build, and Show from then
    // on.
    if (!std::ranges::equal(layer.signature, signature)) {
        // Changed since the frame before: shown as it comes, kept once it stands still.
        layer.signature.assign(signature.begin(), signature.end());
        layer.built = false;
        return Use::Draw;
    }
    if (layer.built) {
        ++shows_;
        return Use::Show;
    }
    return Use::Build;
}

bool GlOverlayLayers::BeginLayer(GlContext& context, std::int32_t width, std::int32_t height)
{
    Layer& layer = layers_.at(current_);
    if (layer.target != 0 && (layer.width != width || layer.height != height)) {
        context.DropTextureTarget(layer.target);
        layer.target = 0;
        DeleteTextures(layer.texture, layer.picture);
    }
    if (layer.target == 0) {
        layer.texture = MakeLayerTexture(width, height);
        layer.target = context.MakeTextureTarget(layer.texture);
        // Marked as failed so that the attempt is not repeated each frame; only Drop clears the
        // mark.
        if (layer.target == 0) {
            DeleteTextures(layer.texture, layer.picture);
            layer.failed = true;
            return false;
        }
        layer.picture = MakeLayerTexture(width, height);
        layer.width = width;
        layer.height = height;
    }
    context.DrawInto(layer.target);
    // The clear colour is library state that the renderer sets once, so it is put back after the
    // layer's transparent clear.
    GLfloat clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    return true;
}

void GlOverlayLayers::EndLayer(GlContext& context)
{
    Layer& layer = layers_.at(current_);
    // Read from the layer's target, which is bound for reading as well as drawing.
    glBindTexture(GL_TEXTURE_2D, layer.picture);
    // Must come before drawing returns to the frame, or the frame would be copied instead.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, layer.width, layer.height);
    glBindTexture(GL_TEXTURE_2D, 0);
    context.DrawInto(0);
    // Set only here, so a layer begun but not ended is not shown.
    layer.built = true;
    ++builds_;
}

unsigned GlOverlayLayers::Texture() const
{
    return layers_.at(current_).picture;
}

void GlOverlayLayers::SetBoxes(std::vector<Box> boxes)
{
    layers_.at(current_).boxes = std::move(boxes);
}

std::span<const GlOverlayLayers::Box> GlOverlayLayers::Boxes() const
{
    return layers_.at(current_).boxes;
}

void GlOverlayLayers::Drop(GlContext& context)
{
    for (Layer& layer : layers_) {
        if (layer.target != 0)
            context.DropTextureTarget(layer.target);
        DeleteTextures(layer.texture, layer.picture);
    }
    // Signatures and failure marks go too, so runs are judged afresh and layers tried again at the
    // new size.
    layers_.clear();
    next_ = 0;
}
