#pragma once
// Speech made by espeak-ng into memory, for the speech input tests: a phrase as 16-bit mono
// samples at the synthesiser's rate (22050 Hz), and as a WAV file to stand for a microphone. The
// synthesiser is held while it speaks, so no engine may hold it meanwhile. Tests that include this
// link kiv_tts.
#include "tests/support/WavBytes.h"

#include "platform/tts/EspeakSynth.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct SpokenSamples {
    std::int32_t rate = 0;
    std::vector<std::int16_t> samples;
};

// KivError when espeak-ng does not start or lacks the voice.
inline SpokenSamples SpeakToMemory(const std::string& text, const std::string& voice = "en-us")
{
    EspeakSynth synth(voice);
    SpokenSamples spoken;
    spoken.rate = synth.SampleRate();
    synth.Speak(text, [&](std::span<const std::int16_t> piece) {
        spoken.samples.insert(spoken.samples.end(), piece.begin(), piece.end());
        return true;
    });
    return spoken;
}

// The phrase as a mono 16-bit WAV file at path; returns its samples.
inline SpokenSamples WriteSpokenWav(const std::string& text, const std::string& path,
                                    const std::string& voice = "en-us")
{
    SpokenSamples spoken = SpeakToMemory(text, voice);
    const std::vector<std::uint8_t> wav = WavFile(1, 16, spoken.rate, Pcm16(spoken.samples));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    return spoken;
}
