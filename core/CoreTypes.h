#pragma once
// The block factories of the engine core's serialisable types: the picture and the event list.
class TypeRegistry;

void RegisterCoreTypes(TypeRegistry& registry);
