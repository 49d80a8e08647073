#pragma once
// The block factories of the application's own recordable events: the recording's control
// events and the player's snapshot.
class TypeRegistry;

void RegisterAppTypes(TypeRegistry& registry);
