#pragma once
// What rooms, portal links, doors and the level's objectives ask of the application beyond the
// AppContext: the game clock, the world lock, the player, the object files and sounds that the
// level description names, the AI library's ear, the HUD's message lines and top screen, the end
// and restart of the level, and the level being played. The Application implements it; tests use
// a fake. The operations with a body do nothing for implementations without a HUD or game runner.
#include "aibridge/CAIMessage.h"
#include "core/Color4.h"
#include "core/GameObject.h"
#include "core/Vertex3.h"
#include "world/AiMessageSink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class AppContext;
class LoaderContext;
class KivAnchor;
class Level;
class Mover;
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
    // The same, loaded on first use with that many plays of it that may sound at once (a name
    // keeps the count it was first loaded with); a world without its own takes one.
    virtual Sound* GetSound(const std::string& name, std::int32_t /*slots*/) { return GetSound(name); }
    // Where the messages to the AI library go; null for a world without one.
    virtual AiMessageSink* AiMessages() { return nullptr; }
    // Hands the message to the AI library, which owns it from then on. Without an AI library
    // bound the message is destroyed here.
    void SendToAi(AiMessagePtr message)
    {
        if (AiMessageSink* sink = AiMessages())
            sink->Send(std::move(message));
    }

    // A HUD message line shown for timeMs.
    virtual void ShowMessage(const std::string& /*text*/, const Color4& /*colour*/, std::int32_t /*timeMs*/) { }
    // Opens the HUD file as the top screen; an empty name clears it.
    virtual void OpenTopOverlay(const std::string& /*name*/) { }
    // Opens the HUD file as the overlay screen (a weapon's sights); an empty name clears it.
    virtual void OpenOverlay(const std::string& /*name*/) { }
    // The after-level briefing; a level without one is a KivError "No after briefing.".
    virtual void EndLevel() { }
    // Asks for the current level to start again (it restarts on the game thread).
    virtual void RestartLevel() { }
    // The level being played; null without one.
    virtual Level* CurrentLevel() { return nullptr; }

    // The world tick asks the input device for news at the tick's time.
    virtual void PollInput(std::int32_t /*timeMs*/) { }
    // An entry of the level's placement file: the object of that file placed as the mover says
    // (room, time and matrix), or at the anchor (of that room's template) when there is one.
    virtual void PlaceObject(const std::string& /*objectFile*/, const Mover& /*placement*/, const KivAnchor* /*anchor*/,
                             std::int32_t /*targetId*/)
    {
    }

    // The sound system's seams; without a sound system, or for a null sound, they do nothing.
    // Not positional.
    virtual void PlaySound(Sound* /*sound*/, std::int32_t /*flags*/) { }
    // At a point of the listener's room, not following anything.
    virtual void PlaySoundAt(Sound* /*sound*/, const Vertex3& /*point*/, std::int32_t /*flags*/, float /*range*/) { }
    // Following the object of that id while it lives.
    virtual void PlaySoundOnObject(Sound* /*sound*/, std::int32_t /*objectId*/, std::int32_t /*timeMs*/,
                                   std::int32_t /*flags*/, float /*range*/)
    {
    }
    // Every voice of the sound.
    virtual void StopSound(Sound* /*sound*/) { }
    // One play of the sound, not positional, that its holder may later stop alone; 0 when nothing
    // plays. The answer names that play only, so stopping it never cuts a later play of the voice.
    virtual std::int32_t StartVoice(Sound* /*sound*/, std::int32_t /*flags*/) { return 0; }
    // Stops the play StartVoice gave, when it still plays.
    virtual void StopVoice(Sound* /*sound*/, std::int32_t /*voice*/) { }
    // How long one play of the sound lasts; 0 for a null sound or without a sound system.
    virtual std::int32_t SoundLengthMs(Sound* /*sound*/) const { return 0; }
    // Gives back a count that the holder of the sound had raised.
    virtual void ReleaseSound(Sound* /*sound*/) { }
    // A CD track from its start; posted to the game thread when asked for elsewhere.
    virtual void PlayCdTrack(std::int32_t /*track*/) { }
    // Where the player hears from: facing is the direction the right ear points away from.
    virtual void SetListener(const Vertex3& /*position*/, const Vertex3& /*facing*/, std::int32_t /*roomIndex*/,
                             std::int32_t /*timeMs*/)
    {
    }
    // A line for the text-to-speech engine; nothing without one.
    virtual void Speak(const std::string& /*text*/) { }

    // What saved games keep and restore; without a game runner there is nothing to save.
    // The level file being played; empty without one.
    virtual std::string LevelFileName() const { return {}; }
    // A copy of the player's troop as a saved game keeps it; null without a player troop.
    virtual std::unique_ptr<GameObject> CopyPlayerTroop() { return nullptr; }
    // The troop becomes the character carried into the next level; null carries nothing.
    virtual void CarryOver(const GameObject* /*troop*/) { }
    // The game runner loads that level file.
    virtual void LoadLevelFile(const std::string& /*name*/) { }
    // What saved troops are read with, so their descriptions and weapons resolve; null for none.
    virtual LoaderContext* RecordContext() { return nullptr; }

protected:
    WorldContext() = default;
    WorldContext(const WorldContext&) = default;
    WorldContext& operator=(const WorldContext&) = default;
};
