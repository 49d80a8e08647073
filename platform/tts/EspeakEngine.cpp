/*
 * Speaks queued lines of text through an audio object, with one worker thread between them.
 * TextData queues a line; Work takes lines in order, SpeakLine sets the format and claims the
 * audio object, and Deliver pushes out the samples the synthesiser produces. The queue and the
 * stop and free-space flags sit in Signal under one lock, which the Sink shares so that the audio
 * object can wake the worker. That lock is not held during calls to the audio object, so a
 * notification made from inside such a call can take it.
 */
#include "platform/tts/EspeakEngine.h"

#include "platform/ThreadName.h"
#include "platform/tts/EspeakSynth.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <new>

// Samples go to the destination as they lie in memory, which reads them as little-endian.
static_assert(std::endian::native == std::endian::little);

// Holds the shared Signal and not the engine, so a notification that arrives after the engine is
// gone merely sets a flag.
class EspeakEngine::Sink final : public IAudioDestNotifySink {
public:
    explicit Sink(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) { refs_.Add(); }

    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (!out)
            return ResultInvalidArg;
        *out = nullptr;
        if (iid == IidUnknown)
            *out = static_cast<ComUnknown*>(this);
        else if (iid == IidAudioDestNotifySink)
            *out = static_cast<IAudioDestNotifySink*>(this);
        else
            return ResultNoInterface;
        AddRef();
        return ResultOk;
    }
    std::uint32_t AddRef() override { return refs_.Add(); }
    std::uint32_t Release() override
    {
        return refs_.Release([this] { delete this; });
    }
    // Ignores its arguments, since Deliver asks for the room itself. The flag is set under the
    // lock so that the worker cannot miss it between testing its condition and going to sleep.
    HResult FreeSpace(std::uint32_t, bool) override
    {
        {
            const std::lock_guard<std::mutex> hold(signal_->lock);
            signal_->freeSpace = true;
        }
        signal_->changed.notify_all();
        return ResultOk;
    }

private:
    // Private, so that Release is the way to destroy a sink.
    ~Sink() override = default;

    ComRefCount refs_;
    std::shared_ptr<Signal> signal_;
};

// For example, "\spd=150\Hello" becomes "Hello", and "a\b", with no second backslash, becomes
// "ab".
std::string DropEngineTags(std::string_view text)
{
    std::string plain;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '\\') {
            plain += text[at++];
            continue;
        }
        const std::size_t close = text.find('\\', at + 1);
        at = close == std::string_view::npos ? at + 1 : close + 1;
    }
    return plain;
}

HResult EspeakEngine::Create(std::unique_ptr<EspeakSynth> synth, ComUnknown& audio, ITtsCentral** engine)
{
    if (!engine || !synth)
        return ResultInvalidArg;
    *engine = nullptr;
    ComPtr<IAudio> audioFace;
    ComPtr<IAudioDest> destFace;
    if (Failed(QueryInterfaceAs(audio, IidAudio, audioFace)) || Failed(QueryInterfaceAs(audio, IidAudioDest, destFace)))
        return ResultNoInterface;
    // The object owns itself from here: its last Release frees it.
    auto* made = new EspeakEngine(std::move(synth), std::move(audioFace), std::move(destFace));
    made->AddRef();
    *engine = made;
    return ResultOk;
}

EspeakEngine::EspeakEngine(std::unique_ptr<EspeakSynth> synth, ComPtr<IAudio> audio, ComPtr<IAudioDest> dest)
    : synth_(std::move(synth)), audio_(std::move(audio)), dest_(std::move(dest)), signal_(std::make_shared<Signal>()),
      sink_(ComPtr<IAudioDestNotifySink>::Adopt(new Sink(signal_)))
{
    // The sink is registered before the worker starts, and the thread comes last because Work uses
    // the other members at once.
    audio_->PassNotify(sink_.Get(), IidAudioDestNotifySink);
    worker_ = std::thread([this] { Work(); });
}

EspeakEngine::~EspeakEngine()
{
    {
        // The worker is joined before the sink is withdrawn and the members are destroyed, as it
        // uses them until it returns.
        const std::lock_guard<std::mutex> hold(signal_->lock);
        signal_->stop = true;
    }
    signal_->changed.notify_all();
    if (worker_.joinable())
        worker_.join();
    audio_->PassNotify(nullptr, IidAudioDestNotifySink);
}

HResult EspeakEngine::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return ResultInvalidArg;
    *out = nullptr;
    if (iid == IidUnknown)
        *out = static_cast<ComUnknown*>(this);
    else if (iid == IidTtsCentral)
        *out = static_cast<ITtsCentral*>(this);
    else
        return ResultNoInterface;
    AddRef();
    return ResultOk;
}

std::uint32_t EspeakEngine::AddRef()
{
    return refs_.Add();
}

std::uint32_t EspeakEngine::Release()
{
    return refs_.Release([this] { delete this; });
}

// Takes the text by its size, so no terminator is needed. Null data with size 0 is accepted and
// queues an empty line, which SpeakLine skips.
HResult EspeakEngine::TextData(std::uint32_t charSet, std::uint32_t flags, SData text, void*, const Guid&)
{
    if (charSet != CharSetText || (!text.data && text.size != 0))
        return ResultInvalidArg;
    try {
        const std::string_view raw(text.data ? static_cast<const char*>(text.data) : "", text.size);
        std::string line = (flags & TextFlagTagged) ? DropEngineTags(raw) : std::string(raw);
        {
            const std::lock_guard<std::mutex> hold(signal_->lock);
            signal_->lines.push_back(std::move(line));
        }
        signal_->changed.notify_all();
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a result code, so that this exception does not cross the
        // COM interface.
        return ResultOutOfMemory;
    }
    return ResultOk;
}

bool EspeakEngine::Stopping()
{
    const std::lock_guard<std::mutex> hold(signal_->lock);
    return signal_->stop;
}

// A failed query counts as not drained, so the audio object stays claimed and is asked again at
// the next poll.
bool EspeakEngine::Drained()
{
    std::uint64_t played = 0;
    std::uint64_t received = 0;
    return !Failed(audio_->PosnGet(&played)) && !Failed(audio_->TotalGet(&received)) && played >= received;
}

void EspeakEngine::Work()
{
    NameThisThread("kiv-tts");
    bool claimed = false;
    bool formatSet = false;
    for (;;) {
        std::string line;
        bool haveLine = false;
        {
            std::unique_lock<std::mutex> hold(signal_->lock);
            const auto ready = [this] { return signal_->stop || !signal_->lines.empty(); };
            // Idle and unclaimed there is nothing to watch.
            if (claimed)
                signal_->changed.wait_for(hold, std::chrono::milliseconds(PollMs), ready);
            else
                signal_->changed.wait(hold, ready);
            // The stop is tested before the queue, so lines still waiting at shutdown are dropped
            // unspoken.
            if (signal_->stop)
                break;
            if (!signal_->lines.empty()) {
                line = std::move(signal_->lines.front());
                signal_->lines.pop_front();
                haveLine = true;
            }
        }
        // No line and no stop means the timed wait ran out, which happens only while claimed.
        if (!haveLine) {
            if (claimed && Drained()) {
                audio_->Stop();
                audio_->UnClaim();
                claimed = false;
            }
            continue;
        }
        if (!SpeakLine(line, claimed, formatSet))
            break;
    }
    // Reached on a stop, so the audio object is stopped at once without waiting for it to drain.
    if (claimed) {
        audio_->Stop();
        audio_->UnClaim();
    }
}

// A blank line returns before anything is claimed. A failed format or claim also returns true:
// that line is lost, but the worker goes on and the next line tries the step again.
bool EspeakEngine::SpeakLine(const std::string& line, bool& claimed, bool& formatSet)
{
    if (line.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    if (!formatSet) {
        const auto rate = static_cast<std::uint32_t>(synth_->SampleRate());
        // PCM, one channel, 16 bits, hence 2 bytes per sample: a rate of 22050 would give 44100
        // bytes a second.
        const WaveFormatEx format{1, 1, rate, rate * 2, 2, 16, 0};
        if (Failed(audio_->WaveFormatSet(SData{&format, sizeof format})))
            return true;
        formatSet = true;
    }
    if (!claimed) {
        if (Failed(audio_->Claim()))
            return true;
        audio_->Start();
        claimed = true;
    }
    synth_->Speak(line, [this](std::span<const std::int16_t> samples) { return Deliver(samples); });
    // The result depends on the stop alone, so a destination that refuses samples does not end the
    // worker.
    return !Stopping();
}

bool EspeakEngine::Deliver(std::span<const std::int16_t> samples)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    std::size_t left = samples.size_bytes();
    while (left > 0) {
        {
            const std::lock_guard<std::mutex> hold(signal_->lock);
            if (signal_->stop)
                return false;
            // Cleared before asking for room: a notification that comes between the query and the
            // wait then leaves the flag set and ends the wait at once. Clearing it after the query
            // could lose that wake-up.
            signal_->freeSpace = false;
        }
        std::uint32_t room = 0;
        if (Failed(dest_->FreeSpace(&room, nullptr)))
            return false;
        // Whole samples only.
        const std::size_t take = std::min<std::size_t>(room & ~1u, left);
        // Room for 5 bytes gives a take of 4; room for 1 gives 0 and goes on to the wait.
        if (take > 0) {
            if (Failed(dest_->DataSet(bytes, static_cast<std::uint32_t>(take))))
                return false;
            bytes += take;
            left -= take;
            continue;
        }
        std::unique_lock<std::mutex> hold(signal_->lock);
        // The timeout makes the loop ask for room again after PollMs even if no notification
        // comes.
        signal_->changed.wait_for(hold, std::chrono::milliseconds(PollMs),
                                  [this] { return signal_->stop || signal_->freeSpace; });
    }
    return true;
}
