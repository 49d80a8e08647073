#pragma once
// Spoken lines: finds the text-to-speech engine through its enumerator, makes it on a
// SpeechAudioDest over the sound system's mixer and sends it text. The game thread makes it at
// start-up when the preferences ask for talking and there is a sound system; without it lines are
// not spoken.
//
// Threads: the game thread; the engine speaks on a thread of its own.
#include "app/speech/SpeechAudioDest.h"
#include "platform/tts/ITtsCentral.h"

#include <string>

class AudioMixer;

class TtsEngine {
public:
    // KivError "Can't create a TTS engine." when there is no engine, or it cannot start or speak
    // that voice.
    explicit TtsEngine(AudioMixer& driver, const std::string& voice = DefaultTtsVoice);
    // The engine goes first, its thread stopped and joined, then the destination with its sample:
    // before the mixer stops.
    ~TtsEngine();
    TtsEngine(const TtsEngine&) = delete;
    TtsEngine& operator=(const TtsEngine&) = delete;

    // Queues the line (engine tags between backslashes allowed) and returns.
    void Speak(const std::string& text);
    // Once a main-loop pass: the destination's collected output to the mixer.
    void Pump();

    SpeechAudioDest& Destination() { return *audio_; }

private:
    ComPtr<SpeechAudioDest> audio_;
    ComPtr<ITtsCentral> engine_;
};
