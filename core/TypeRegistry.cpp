#include "core/TypeRegistry.h"

bool TypeRegistry::Register(std::int32_t id, std::unique_ptr<BlockFactory> factory)
{
    if (!factory)
        return false;
    return factories_.try_emplace(id, std::move(factory)).second;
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
