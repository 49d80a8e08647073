#pragma once
// The table from block type id to the factory that makes the object from a BlockReader. The
// application fills the process-wide one once at start-up, before any data file is read; it is
// only read afterwards, from the loading and game threads alike. Tests make registries of their own.
#include "core/BlockReader.h"
#include "core/GameObject.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>

class BlockFactory {
public:
    virtual ~BlockFactory() = default;
    // Makes the object from the reader, which stands just after the block header.
    virtual std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t id, std::int32_t version) const = 0;
};

// The factory of a class whose reading constructor takes the reader, and the block's version when
// its form depends on it.
template <class T> class BlockFactoryFor final : public BlockFactory {
public:
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t, std::int32_t version) const override
    {
        if constexpr (std::constructible_from<T, BlockReader&, std::int32_t>)
            return std::make_unique<T>(reader, version);
        else
            return std::make_unique<T>(reader);
    }
};

class TypeRegistry {
public:
    TypeRegistry() = default;
    TypeRegistry(const TypeRegistry&) = delete;
    TypeRegistry& operator=(const TypeRegistry&) = delete;

    // An id taken twice is a programming error: KivError naming the id, the first factory kept.
    // A null factory (its making failed) is not registered.
    void Register(std::int32_t id, std::unique_ptr<BlockFactory> factory);
    // Puts a factory in place of an id's own, for a reader that must see the raw form of a type
    // the program reads another way (the fuzzing of the vertex pool's reader).
    void Replace(std::int32_t id, std::unique_ptr<BlockFactory> factory);
    void Clear();
    // Null when the id is not registered.
    const BlockFactory* Find(std::int32_t id) const;
    std::size_t Size() const { return factories_.size(); }

    // The one registry of the program.
    static TypeRegistry& Instance();

private:
    std::map<std::int32_t, std::unique_ptr<BlockFactory>> factories_;
};
