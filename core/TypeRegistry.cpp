/*
 * Keeps one owned factory per block type id in a map that Register, Replace and Clear change and
 * Find reads without locking.
 */
#include "core/TypeRegistry.h"

#include "core/KivError.h"
#include "core/TextFormat.h"

void TypeRegistry::Register(std::int32_t id, std::unique_ptr<BlockFactory> factory)
{
    if (!factory)
        return;
    if (!factories_.try_emplace(id, std::move(factory)).second)
        throw KivError(FormatText("Block type %d is registered twice.", static_cast<int>(id)));
}

void TypeRegistry::Replace(std::int32_t id, std::unique_ptr<BlockFactory> factory)
{
    // Erased first, or Register would throw on the taken id; a null factory therefore leaves the
    // id unregistered.
    factories_.erase(id);
    Register(id, std::move(factory));
}

void TypeRegistry::Clear()
{
    factories_.clear();
}

const BlockFactory* TypeRegistry::Find(std::int32_t id) const
{
    const auto it = factories_.find(id);
    return it == factories_.end() ? nullptr : it->second.get();
}

TypeRegistry& TypeRegistry::Instance()
{
    static TypeRegistry registry;
    return registry;
}
