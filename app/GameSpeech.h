#pragma once
// The speech recogniser as the game thread's speech service, and the application as the
// recogniser's host: the registry file, the window's command entry, the game clock, the HUD's
// message lines, the player's id, the world's outbox to the AI library and the sound system.
#include "app/GameServices.h"
#include "app/speech/SpeechRecognizer.h"
#include "world/AiMessageSink.h"

#include <memory>

class Application;

class GameSpeech final : public SpeechService, public SpeechHost, public SpeechSound {
public:
    // Connects at once; library null takes the engine's own module.
    explicit GameSpeech(Application& application, std::unique_ptr<SmapiLibrary> library = nullptr);
    ~GameSpeech() override;

    SpeechRecognizer& Recognizer() { return *recognizer_; }

    // SpeechService
    void OnMessage(std::int64_t param) override { recognizer_->OnMessage(param); }
    void LoadGrammar(const std::string& path) override { recognizer_->LoadGrammar(path); }
    void StartListening() override { recognizer_->StartListening(); }
    void StopListening() override { recognizer_->StopListening(); }

    // SpeechHost
    const std::string& RegistryFile() const override;
    SmWindowEntry WindowEntry() override;
    std::int32_t GameTime() const override;
    void ShowMessage(const std::string& line) override;
    std::int32_t PlayerId() const override;
    void SendToAi(AiMessagePtr message) override;
    SpeechSound* Sound() override;

    // SpeechSound, over the application's sound service
    void Suspend() override;
    void Resume() override;
    std::int32_t GetCdVolume() const override;
    void SetCdVolume(std::int32_t volume) override;
    bool CdTrackCurrent() const override;

private:
    Application& application_;
    AiMessageSink& aiMessages_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
};
