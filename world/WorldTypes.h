#pragma once
// The block factories of the world's serialisable types.
class TypeRegistry;

void RegisterWorldTypes(TypeRegistry& registry);
