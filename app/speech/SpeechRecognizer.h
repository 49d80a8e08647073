#pragma once
// The game's client of the speech engine. It connects with the window as the target of the
// engine's messages, loads the speech grammar, switches the microphone by push-to-talk and turns
// each recognised phrase into a voice message for the AI library. Every status and error goes to
// the HUD's message lines; nothing is thrown.
//
// Threads: the game thread makes it (connecting and loading the grammar) before the window holds
// it, and deletes it after the window let it go; meanwhile the window's messages and push-to-talk
// call it on the main thread only, one at a time.
#include "aibridge/CAIMessage.h"
#include "app/speech/SmapiLibrary.h"

#include <cstdint>
#include <memory>
#include <string>

// The sound system as push-to-talk uses it.
class SpeechSound {
public:
    virtual ~SpeechSound() = default;
    // The digital output given up while the microphone listens, and taken back.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual std::int32_t GetCdVolume() const = 0;
    virtual void SetCdVolume(std::int32_t volume) = 0;
    virtual bool CdTrackCurrent() const = 0;
};

// What the recogniser needs of the application.
class SpeechHost {
public:
    virtual ~SpeechHost() = default;
    // Where the engine's registry keys are.
    virtual const std::string& RegistryFile() const = 0;
    // The window's entry, which posts the engine's messages from any thread.
    virtual SmWindowEntry WindowEntry() = 0;
    virtual std::int32_t GameTime() const = 0;
    // A HUD message line in the default colour and time.
    virtual void ShowMessage(const std::string& line) = 0;
    // The player's troop; 0 without one.
    virtual std::int32_t PlayerId() const = 0;
    // Owns the message from then on; destroys it while no AI library is bound.
    virtual void SendToAi(AiMessagePtr message) = 0;
    // Null without a sound system.
    virtual SpeechSound* Sound() = 0;
};

class SpeechRecognizer {
public:
    static constexpr std::int32_t ConnectionId = 64180;
    static constexpr std::int32_t DoubtfulState = 0x2;

    // Connects at once; a failed connection leaves a recogniser that reports errors.
    SpeechRecognizer(SpeechHost& host, std::unique_ptr<SmapiLibrary> library = std::make_unique<SmapiLibrary>());
    // Disconnects; a failure shows "Unable to close connection to engine".
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    std::int32_t Connect();
    // The worker ends and the module goes whatever the engine answers; on 0 it is also closed.
    std::int32_t Disconnect();
    // The vocabulary is the grammar's lower-cased base name; the file goes to the engine through
    // the path resolver.
    std::int32_t LoadGrammar(const std::string& path);
    std::int32_t UnloadGrammar();
    std::int32_t IsVocabularyDefined(bool& defined);
    void RequestFocus();
    // Push-to-talk's press and release.
    void StartListening();
    void StopListening();
    std::int32_t MicOn();
    // The engine's message of that id, from the window.
    void OnMessage(std::int64_t messageId);
    std::int32_t OnRecognized(SmHandle message, const char* label);
    void ReportError(const std::string& text, std::int32_t rc);
    void ShowStatus(const std::string& line);
    // The engine's notices of its own state ("Got SM_FOCUS_GRANTED"): debugger output, not the
    // player's message lines.
    void EngineNotice(const std::string& line);

    const std::string& VocabularyName() const { return vocabulary_; }
    const std::string& GrammarPath() const { return grammarPath_; }
    bool Listening() const { return listening_; }
    bool Connected() const { return connected_ != 0; }

private:
    void ReportEngineError(SmHandle message, std::int32_t rc);

    SpeechHost& host_;
    std::unique_ptr<SmapiLibrary> library_;
    // Handed to the engine by address: it lives as long as the connection.
    SmWindowEntry window_{};
    std::string vocabulary_;
    std::string grammarPath_;
    bool listening_ = false;
    std::int32_t connected_ = 0;
    std::int32_t savedCdVolume_ = 0;
    // The press lowered the CD volume, so the release puts it back.
    bool lowered_ = false;
};
