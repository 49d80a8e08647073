#pragma once
// espeak-ng, which synthesises for one user at a time. The library starts on first use and stays
// for the rest of the process: the packaged version hangs when started again after a stop. Its
// state also carries from one line to the next, so the same text may give other samples after
// other text.
//
// Threads: the library is not thread-safe. One object holds it at a time (making a second is an
// error), and its owner calls it from one thread at a time; it may be made on one thread and used
// and freed on another.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class EspeakSynth {
public:
    // Takes the library and selects the voice. KivError when the library does not start, the voice
    // is missing or another object holds the library.
    explicit EspeakSynth(const std::string& voice);
    ~EspeakSynth();
    EspeakSynth(const EspeakSynth&) = delete;
    EspeakSynth& operator=(const EspeakSynth&) = delete;

    // Mono 16-bit samples per second.
    std::int32_t SampleRate() const { return rate_; }

    // Called with each piece of samples as it is made; false stops the line there.
    using SampleSink = std::function<bool(std::span<const std::int16_t>)>;
    // Speaks plain text (UTF-8 or 8-bit; it ends at a zero byte) into sink, returning when the
    // line is done or the sink stopped it. False when the library refused the text.
    bool Speak(std::string_view text, const SampleSink& sink);

private:
    std::int32_t rate_ = 0;
};
