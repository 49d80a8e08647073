/*
 * Setup is a chain in which the enumerator yields a mode and the mode yields an engine, and a
 * failure code at any step throws the same KivError; Speak and Pump then use the members without a
 * null check.
 */
#include "app/speech/TtsEngine.h"

#include "core/KivError.h"

namespace {

const char* const NoEngine = "Can't create a TTS engine.";

} // namespace

TtsEngine::TtsEngine(AudioMixer& driver, const std::string& voice)
{
    void* raw = nullptr;
    if (Failed(CreateTtsInstance(ClassIdTtsEnumerator, ClassContextAll, IidTtsFind, &raw, voice)))
        throw KivError(NoEngine);
    const ComPtr<ITtsFind> finder = ComPtr<ITtsFind>::Adopt(static_cast<ITtsFind*>(raw));
    TtsModeInfo wanted;
    TtsModeInfo found;
    if (Failed(finder->Find(&wanted, nullptr, &found)))
        throw KivError(NoEngine);
    audio_ = SpeechAudioDest::Create(driver);
    ITtsCentral* engine = nullptr;
    // Select takes the destination, so audio_ is filled first; on a throw here the destructor does
    // not run and audio_ releases itself.
    if (Failed(finder->Select(found.modeId, &engine, audio_.Get())))
        throw KivError(NoEngine);
    engine_ = ComPtr<ITtsCentral>::Adopt(engine);
}

TtsEngine::~TtsEngine()
{
    engine_.Reset();
    audio_.Reset();
}

void TtsEngine::Speak(const std::string& text)
{
    // The size excludes the terminating null: "Hi" gives 2.
    engine_->TextData(CharSetText, TextFlagTagged, SData{text.data(), static_cast<std::uint32_t>(text.size())}, nullptr,
                      IidTtsNotifySink);
}

void TtsEngine::Pump()
{
    audio_->TryToSendBufOut();
}
