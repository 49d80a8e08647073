#pragma once
// The two resource lists of a room file: the names of the textures its meshes use (a mesh's
// texture number is a position in it) and its stored lightmaps.
#include "core/BlockTypes.h"
#include "core/GameObject.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class BinaryReader;
class BlockReader;
class Lightmap;
class Renderer;
class Texture;
class TextureManager;

class TextureNameList : public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::TextureNameList;

    TextureNameList() = default;
    // A count, then that many zero-ended names, every byte kept. A count the rest of the stream
    // cannot hold is a KivError naming the stream.
    explicit TextureNameList(BinaryReader& reader);

    // "Texture List:", then "index: name" per line.
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    // The index of the first name equal to name (exact bytes), appended when there is none.
    int FindOrAdd(const std::string& name);

    const std::vector<std::string>& Names() const { return names_; }
    int Count() const { return static_cast<int>(names_.size()); }
    // The loaded texture of a name, null until the textures are loaded or outside the list.
    Texture* GetTexture(int index) const;
    // Takes one use of the manager's texture of every name not yet loaded, in name order. A
    // picture that fails stops it there with its error; the names before it stay held.
    void LoadAll(TextureManager& manager);
    // Gives back the uses LoadAll took; the manager's purge deletes what nothing uses.
    void ReleaseAll(TextureManager& manager);

private:
    std::vector<std::string> names_;
    // Filled in the order of the names when the textures are loaded; not owned.
    std::vector<Texture*> textures_;
};

// An owned list of stored objects in file order; a room file's lightmaps.
class ObjectList : public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::ObjectList;

    ObjectList() = default;
    // A count, then that many blocks. A count the stream cannot hold, or an end block before the
    // count is met, is a KivError naming the stream; unknown sized blocks are left out.
    explicit ObjectList(BlockReader& reader);
    ~ObjectList() override = default;

    // Each element's dump.
    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    // Null is ignored.
    void Append(std::unique_ptr<GameObject> object);
    // Every stored lightmap among the elements queues its upload, or releases its renderer
    // texture (render thread only).
    void UploadAll(Renderer& renderer);
    void ReleaseAll(Renderer& renderer);
    // The first stored lightmap among the elements with that id; null when there is none.
    Lightmap* FindById(std::int32_t id) const;
    // Deletes every element.
    void Clear() { elements_.clear(); }

    const std::vector<std::unique_ptr<GameObject>>& Elements() const { return elements_; }
    int Count() const { return static_cast<int>(elements_.size()); }

private:
    std::vector<std::unique_ptr<GameObject>> elements_;
};
