#pragma once
// What rooms, portal links and doors ask of the application beyond the AppContext: the game
// clock, the world lock, the player, the object files and sounds that the level description
// names, and the AI library's ear. The Application implements it; tests use a fake.
#include "aibridge/CAIMessage.h"

#include <cstdint>
#include <memory>
#include <string>

class AppContext;
class Sound;
class WorldDoor;
class WorldLock;
class WorldObject;

class WorldContext {
public:
    virtual ~WorldContext() = default;

    virtual AppContext& App() = 0;
    // The game clock in milliseconds.
    virtual std::int32_t GameTime() const = 0;
    // Owned by the object registry.
    virtual WorldLock& GetWorldLock() = 0;
    // The player's troop; null when there is none.
    virtual const WorldObject* Player() const = 0;
    // A door from the named object file, closed; null when the file describes something else.
    // A missing file is a KivError.
    virtual std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) = 0;
    // The sound system's shared sound of that name; null without a sound system or file.
    virtual Sound* GetSound(const std::string& name) = 0;
    // Hands the message to the AI library, which owns it from then on. Without an AI library
    // bound the message is destroyed here.
    virtual void SendToAi(AiMessagePtr message) { message.reset(); }

protected:
    WorldContext() = default;
    WorldContext(const WorldContext&) = default;
    WorldContext& operator=(const WorldContext&) = default;
};
