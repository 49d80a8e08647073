#pragma once
// The block factories of the rendering types that room and object files store: the camera, the
// lightmap, the bones, and the key-framed vertex pool (type 20), which is read as a pool and kept
// as the bone-animated mesh built from it. The world registers no factory for 20.
class TypeRegistry;

void RegisterRenderTypes(TypeRegistry& registry);
