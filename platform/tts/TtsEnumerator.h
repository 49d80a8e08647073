#pragma once
// The text-to-speech enumerator: one engine (espeak-ng) with one mode, speaking one voice. Find
// takes the synthesiser to see that it starts and has the voice (so it fails when either is
// missing); Select makes the engine of that mode on the audio object given.
//
// Threads: one caller at a time.
#include "platform/tts/ITtsCentral.h"

#include <memory>
#include <string>

class EspeakSynth;

class TtsEnumerator final : public ITtsFind {
public:
    static constexpr Guid EngineId{0x3C2A9D71, 0x58E4, 0x4F0B, {0xA6, 0x1D, 0x72, 0xC8, 0x05, 0x9E, 0x3B, 0x44}};
    static constexpr Guid ModeId{0x3C2A9D72, 0x58E4, 0x4F0B, {0xA6, 0x1D, 0x72, 0xC8, 0x05, 0x9E, 0x3B, 0x44}};

    // The enumerator with one reference.
    static ComPtr<TtsEnumerator> Create(const std::string& voice);

    HResult QueryInterface(const Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HResult Find(const TtsModeInfo* wanted, const void* ranks, TtsModeInfo* found) override;
    HResult Select(const Guid& modeId, ITtsCentral** engine, ComUnknown* audio) override;

private:
    explicit TtsEnumerator(std::string voice);
    ~TtsEnumerator() override;

    // The synthesiser for the engine about to be made; ResultFail when it does not start.
    HResult TakeSynth();

    ComRefCount refs_;
    std::string voice_;
    std::unique_ptr<EspeakSynth> synth_;
};
