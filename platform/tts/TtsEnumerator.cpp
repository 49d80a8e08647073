/*
 * Hands out a reference-counted enumerator and, through it, an engine. CreateTtsInstance checks
 * the class and interface ids, Find describes the one mode, and Select builds the engine on the
 * caller's audio object. Find and Select both go through TakeSynth, which keeps the synthesiser in
 * synth_ until Select passes it on to the engine. Only one EspeakSynth can exist at a time, so
 * while an engine holds it a further Find or Select fails.
 */
#include "platform/tts/TtsEnumerator.h"

#include "core/KivError.h"
#include "platform/tts/EspeakEngine.h"
#include "platform/tts/EspeakSynth.h"

ComPtr<TtsEnumerator> TtsEnumerator::Create(const std::string& voice)
{
    // The object owns itself from here: its last Release frees it.
    auto* made = new TtsEnumerator(voice);
    made->AddRef();
    return ComPtr<TtsEnumerator>::Adopt(made);
}

TtsEnumerator::TtsEnumerator(std::string voice) : voice_(std::move(voice))
{
}

TtsEnumerator::~TtsEnumerator() = default;

HResult TtsEnumerator::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return ResultInvalidArg;
    *out = nullptr;
    if (iid == IidUnknown)
        *out = static_cast<ComUnknown*>(this);
    else if (iid == IidTtsFind)
        *out = static_cast<ITtsFind*>(this);
    else
        return ResultNoInterface;
    // This reference belongs to the caller, who must Release it.
    AddRef();
    return ResultOk;
}

std::uint32_t TtsEnumerator::AddRef()
{
    return refs_.Add();
}

std::uint32_t TtsEnumerator::Release()
{
    return refs_.Release([this] { delete this; });
}

HResult TtsEnumerator::TakeSynth()
{
    // An earlier Find may have left one here. Making another would fail, because the one in synth_
    // already holds the library.
    if (synth_)
        return ResultOk;
    try {
        synth_ = std::make_unique<EspeakSynth>(voice_);
    } catch (const KivError&) {
        // A library that does not start, a missing voice and another holder all end here, so the
        // result does not tell them apart.
        return ResultFail;
    }
    return ResultOk;
}

HResult TtsEnumerator::Find(const TtsModeInfo*, const void*, TtsModeInfo* found)
{
    if (!found)
        return ResultInvalidArg;
    // Taken before any field is written, so a failure leaves found as it was.
    const HResult taken = TakeSynth();
    if (Failed(taken))
        return taken;
    found->engineId = EngineId;
    found->modeId = ModeId;
    found->modeName = "espeak-ng " + voice_;
    found->voice = voice_;
    return ResultOk;
}

HResult TtsEnumerator::Select(const Guid& modeId, ITtsCentral** engine, ComUnknown* audio)
{
    if (!engine)
        return ResultInvalidArg;
    *engine = nullptr;
    if (modeId != ModeId || !audio)
        return ResultInvalidArg;
    const HResult taken = TakeSynth();
    if (Failed(taken))
        return taken;
    return EspeakEngine::Create(std::move(synth_), *audio, engine);
}

HResult CreateTtsInstance(const Guid& classId, std::uint32_t, const Guid& iid, void** out, const std::string& voice)
{
    if (!out)
        return ResultInvalidArg;
    *out = nullptr;
    if (classId != ClassIdTtsEnumerator)
        return ResultClassNotRegistered;
    if (iid != IidTtsFind && iid != IidUnknown)
        return ResultNoInterface;
    // The local pointer drops its reference on return: the count is 1 after Create, 2 after
    // QueryInterface and 1 again for the caller.
    ComPtr<TtsEnumerator> enumerator = TtsEnumerator::Create(voice);
    return enumerator->QueryInterface(iid, out);
}
