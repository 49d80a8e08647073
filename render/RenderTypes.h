#pragma once
// The block factories of the rendering types that room and object files store: the camera and the
// lightmap.
class TypeRegistry;

void RegisterRenderTypes(TypeRegistry& registry);
