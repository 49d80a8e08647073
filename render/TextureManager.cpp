/*
 * Shares textures by name between threads, with one mutex over the map, the counts and the set of
 * names being made. Get raises a count or makes the texture with the mutex let go, Release lowers
 * a count, and Purge drops what is unused. Each Get is thus paired with a Release, while Find
 * hands out a pointer without raising the count.
 */
#include "render/TextureManager.h"

#include <exception>

TextureManager::~TextureManager()
{
    for (auto& [name, texture] : textures_)
        texture->Release(renderer_);
    textures_.clear();
}

Texture* TextureManager::Get(const std::string& name, bool mipMap)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // The mipMap flag matters only when this call makes the texture; one already held comes
        // back as it was made.
        if (auto found = textures_.find(name); found != textures_.end()) {
            ++found->second->referenceCount_;
            return found->second.get();
        }
        // A caller that finds the name still absent after a failed make tries it itself.
        if (!making_.contains(name))
            break;
        made_.wait(hold);
    }
    making_.insert(name);
    hold.unlock();
    // However the making ends, the name is free again and the waiters look once more.
    struct Done {
        TextureManager& manager;
        std::unique_lock<std::mutex>& hold;
        const std::string& name;
        ~Done()
        {
            // After a success the lock is still held from the insertion, so no waiter can find the
            // name in neither the map nor the set. After an exception from Make it has to be taken
            // again.
            if (!hold.owns_lock())
                hold.lock();
            manager.making_.erase(name);
            // Waiters for different names share this one signal, so all are woken and each checks
            // its own name.
            manager.made_.notify_all();
        }
    } done{*this, hold, name};

    std::unique_ptr<Texture> texture = Make(name, mipMap);
    hold.lock();
    texture->referenceCount_ = 1;
    Texture* result = texture.get();
    textures_.emplace(name, std::move(texture));
    return result;
}

std::unique_ptr<Texture> TextureManager::Make(const std::string& name, bool mipMap)
{
    if (name.starts_with("anim_")) {
        try {
            auto animated = std::make_unique<AnimatedTexture>();
            animated->Load(renderer_, name);
            return animated;
        } catch (const std::exception&) {
            // The errors of an animation are absorbed: the name is read as one picture instead.
        }
    }
    auto plain = std::make_unique<StaticTexture>();
    plain->Load(renderer_, name, mipMap);
    return plain;
}

void TextureManager::Release(const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock_);
    // A name not held is ignored. The count has no floor, which is why Purge tests for 0 or less.
    if (auto found = textures_.find(name); found != textures_.end())
        --found->second->referenceCount_;
}

void TextureManager::Purge()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second->referenceCount_ <= 0) {
            it->second->Release(renderer_);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

Texture* TextureManager::Find(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(lock_);
    auto found = textures_.find(name);
    return found == textures_.end() ? nullptr : found->second.get();
}

std::size_t TextureManager::Count() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return textures_.size();
}
