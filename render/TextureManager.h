#pragma once
// Textures shared by name, with reference counts, among rooms, HUD screens and objects. One exists
// per render thread, made with the renderer and gone before it. Names compare byte for byte.
#include "render/Texture.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class Renderer;

class TextureManager {
public:
    explicit TextureManager(Renderer& renderer) : renderer_(renderer) { }
    // Releases and deletes every texture, whatever its count.
    ~TextureManager();

    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // The texture of that name with its count raised by one, made when absent: an animated
    // texture for a name starting with "anim_" (a static one when that fails in any way), else a
    // static one. A static texture whose picture is missing is kept all the same; the picture
    // readers' errors reach the caller. Pictures are read and decoded outside the manager's lock,
    // so other names are served meanwhile; a caller asking for a name being made waits for it.
    Texture* Get(const std::string& name, bool mipMap);
    // Lowers the count by one; nothing is freed here.
    void Release(const std::string& name);
    // Releases from the renderer, deletes and forgets every texture whose count is 0 or less, in
    // name order. Queued uploads of those textures then do nothing.
    void Purge();

    // Null when the manager does not hold the name.
    Texture* Find(const std::string& name) const;
    std::size_t Count() const;

private:
    std::unique_ptr<Texture> Make(const std::string& name, bool mipMap);

    Renderer& renderer_;
    // The level loader and the render thread both use the manager.
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<Texture>> textures_;
    // Names being made outside the lock, and the signal that one of them is done.
    std::set<std::string> making_;
    std::condition_variable made_;
};
