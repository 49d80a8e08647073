#pragma once
// The block factories of the active objects and what they carry: movers and character records.
class TypeRegistry;

void RegisterObjectTypes(TypeRegistry& registry);
