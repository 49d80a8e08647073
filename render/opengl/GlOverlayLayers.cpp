#include "render/opengl/GlOverlayLayers.h"

#include "platform/GlContext.h"

#include <GL/gl.h>

#include <algorithm>

GlOverlayLayers::Use GlOverlayLayers::Next(std::span<const std::uint8_t> signature)
{
    if (next_ >= MaxLayers)
        return Use::Draw;
    current_ = next_++;
    if (layers_.size() <= current_)
        layers_.resize(current_ + 1);
    Layer& layer = layers_[current_];
    if (layer.failed)
        return Use::Draw;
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
        glDeleteTextures(1, &layer.texture);
        layer.target = layer.texture = 0;
    }
    if (layer.target == 0) {
        glGenTextures(1, &layer.texture);
        glBindTexture(GL_TEXTURE_2D, layer.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        layer.target = context.MakeTextureTarget(layer.texture);
        if (layer.target == 0) {
            glDeleteTextures(1, &layer.texture);
            layer.texture = 0;
            layer.failed = true;
            return false;
        }
        layer.width = width;
        layer.height = height;
    }
    context.DrawInto(layer.target);
    GLfloat clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    return true;
}

void GlOverlayLayers::EndLayer(GlContext& context)
{
    context.DrawInto(0);
    layers_.at(current_).built = true;
    ++builds_;
}

unsigned GlOverlayLayers::Texture() const
{
    return layers_.at(current_).texture;
}

void GlOverlayLayers::Drop(GlContext& context)
{
    for (Layer& layer : layers_) {
        if (layer.target != 0)
            context.DropTextureTarget(layer.target);
        if (layer.texture != 0)
            glDeleteTextures(1, &layer.texture);
    }
    layers_.clear();
    next_ = 0;
}
