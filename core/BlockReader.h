#pragma once
// Reads the block format of every binary data file: int32 type id, int32 version, an int32 size
// when the version is sized, then the object's fields. Objects are made by the factories of a
// TypeRegistry; a list of blocks ends with the end block (2, 1).
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GameObject;
class InputStream;
class TypeRegistry;

inline constexpr std::int32_t EndBlockId = 2;

// What the loading code hands to the objects it reads (the application's services); opaque here.
class LoaderContext {
public:
    virtual ~LoaderContext() = default;

protected:
    LoaderContext() = default;
    LoaderContext(const LoaderContext&) = default;
    LoaderContext& operator=(const LoaderContext&) = default;
};

class BlockReader : public BinaryReader {
public:
    // Reads through the process-wide registry.
    explicit BlockReader(InputStream& stream, LoaderContext* context = nullptr);
    BlockReader(InputStream& stream, const TypeRegistry& registry, LoaderContext* context = nullptr);

    // The next block's object, or null for the end block (which sets the end flag) and for an
    // unknown sized block, which is skipped whole. An unknown unsized block cannot be skipped:
    // KivError "Unknown block ID." after the stream's name. The caller owns the object.
    std::unique_ptr<GameObject> ReadObject();
    // Blocks up to the end block, skipped ones left out. The end flag is cleared before and after.
    std::vector<std::unique_ptr<GameObject>> ReadList();

    void Read(void* destination, std::size_t count) { ReadBytes(destination, count); }

    bool EndFlag() const { return end_; }
    void ClearEndFlag() { end_ = false; }

    LoaderContext* Context() const { return context_; }
    const TypeRegistry& Registry() const { return registry_; }

    // Nested blocks (lists inside blocks) deeper than this are refused, so a hostile file cannot
    // exhaust the stack.
    static constexpr int MaxNesting = 64;

private:
    void SkipBytes(std::int32_t size);

    const TypeRegistry& registry_;
    LoaderContext* context_;
    bool end_ = false;
    int depth_ = 0;
};

// Closes a list of blocks.
void WriteEndBlock(BinaryWriter& writer);
