#pragma once
// The speech engine on espeak-ng: the central interface the enumerator's Select makes. One worker
// thread owns the synthesiser and drives the audio object as an engine does: the wave format once
// (mono 16-bit at the synthesiser's rate), then for each line Claim and Start unless still claimed,
// and for each piece of samples FreeSpace and DataSet, waiting for the sink's FreeSpace when there
// is no room; once the queue is empty and the audio object has played all it received, Stop and
// UnClaim. Waits are timed (the position is checked on them) and all of them wake on the stop.
//
// TextData copies the text into the queue and returns at once. The last Release stops and joins
// the worker, takes the sink back from the audio object and lets go of it.
#include "platform/tts/ITtsCentral.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

class EspeakSynth;

// The text with other engines' control tags dropped: from a backslash to the next one, both
// included; a backslash left without a partner goes alone.
std::string DropEngineTags(std::string_view text);

class EspeakEngine final : public ITtsCentral {
public:
    // How often the worker looks at the audio object while it waits.
    static constexpr int PollMs = 20;

    // The engine with one reference, on an audio object that answers IAudio and IAudioDest, or
    // ResultNoInterface.
    static HResult Create(std::unique_ptr<EspeakSynth> synth, ComUnknown& audio, ITtsCentral** engine);

    HResult QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HResult TextData(std::uint32_t charSet, std::uint32_t flags, SData text, void* notify,
                     const Guid& notifyIid) override;

private:
    // What the worker waits on: lines, room in the audio object, the stop. The sink shares it, and
    // may outlive the engine inside the audio object.
    struct Signal {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::string> lines;
        bool freeSpace = false;
        bool stop = false;
    };
    class Sink;

    EspeakEngine(std::unique_ptr<EspeakSynth> synth, ComPtr<IAudio> audio, ComPtr<IAudioDest> dest);
    ~EspeakEngine() override;

    void Work();
    // One line, from Claim to its last DataSet; false when stopped.
    bool SpeakLine(const std::string& line, bool& claimed, bool& formatSet);
    // Hands the samples over as room appears; false when stopped or the destination refused them.
    bool Deliver(std::span<const std::int16_t> samples);
    // Whether the audio object has played all it received.
    bool Drained();
    bool Stopping();

    ComRefCount refs_;
    std::unique_ptr<EspeakSynth> synth_;
    ComPtr<IAudio> audio_;
    ComPtr<IAudioDest> dest_;
    std::shared_ptr<Signal> signal_;
    ComPtr<IAudioDestNotifySink> sink_;
    std::thread worker_;
};
