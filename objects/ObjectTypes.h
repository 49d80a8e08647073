#pragma once
// The block factories of the active objects and what they carry (movers and character records),
// and of the recordable input, velocity, speech and condition events. The heading change (SetHeadingEvent)
// has a reader but is not registered: the game never reads it from a file.
class TypeRegistry;

void RegisterObjectTypes(TypeRegistry& registry);
