/*
 * Turns text into 16-bit samples through the process-wide espeak-ng library. The constructor takes
 * a process-wide flag, starts the library on first use and selects the voice. Speak then
 * synthesises, and OnSamples passes each piece to the sink, which travels as the call's user data.
 * The destructor gives back only the flag, so the next object finds the library still running.
 */
#include "platform/tts/EspeakSynth.h"

#include "core/KivError.h"

#include <espeak-ng/espeak_ng.h>

#include <atomic>
#include <mutex>

namespace {

// Milliseconds of sound per callback: small, so a stop is quick.
constexpr int ChunkMs = 50;

std::atomic<bool> held{false};

int OnSamples(short* samples, int count, espeak_EVENT* events)
{
    const auto* sink = events ? static_cast<const EspeakSynth::SampleSink*>(events->user_data) : nullptr;
    // espeak-ng marks the end of synthesis with a call whose samples are null; it must not reach
    // the sink.
    if (!sink || !samples || count <= 0)
        return 0;
    // The library goes on at 0 and stops at 1, the reverse of the sink's bool.
    return (*sink)(std::span<const std::int16_t>(samples, static_cast<std::size_t>(count))) ? 0 : 1;
}

// Starts the library once; the sample rate, or 0 when it did not start.
int StartLibrary()
{
    static std::once_flag once;
    static int rate = 0;
    // A failed start returns normally and so uses up the once flag: rate stays 0 and later
    // constructors throw without another try.
    std::call_once(once, [] {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (context)
            espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK)
            return;
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, ChunkMs, nullptr) != ENS_OK)
            return;
        espeak_SetSynthCallback(OnSamples);
        rate = espeak_ng_GetSampleRate();
    });
    return rate;
}

} // namespace

EspeakSynth::EspeakSynth(const std::string& voice)
{
    // The exchange tests and takes the flag in one step, so two threads cannot both get it. A
    // constructor that throws runs no destructor, so the failure paths below clear the flag
    // themselves.
    if (held.exchange(true))
        throw KivError("espeak-ng is in use.");
    rate_ = StartLibrary();
    if (rate_ <= 0) {
        held.store(false);
        throw KivError("espeak-ng does not start.");
    }
    if (espeak_ng_SetVoiceByName(voice.c_str()) != ENS_OK) {
        held.store(false);
        throw KivError("espeak-ng has no voice " + voice + ".");
    }
}

EspeakSynth::~EspeakSynth()
{
    held.store(false);
}

bool EspeakSynth::Speak(std::string_view text, const SampleSink& sink)
{
    const std::string line(text.substr(0, text.find('\0')));
    // The size counts the closing zero: "Hi" is passed as 3 bytes.
    const espeak_ng_STATUS status = espeak_ng_Synthesize(line.c_str(), line.size() + 1, 0, POS_CHARACTER, 0,
                                                         espeakCHARS_AUTO, nullptr, const_cast<SampleSink*>(&sink));
    // A line the sink cut short was not refused, so a stop counts as success.
    return status == ENS_OK || status == ENS_SPEECH_STOPPED;
}
