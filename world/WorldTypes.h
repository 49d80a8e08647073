#pragma once
// The block factories of the world's serialisable types: meshes, lists, lights, resource lists,
// rooms, portals, anchors, and the skinned meshes with their bones.
class TypeRegistry;

void RegisterWorldTypes(TypeRegistry& registry);
