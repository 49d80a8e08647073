#pragma once
// Where the engine's microphone samples come from: 16 kHz mono 16-bit. A WAV file named by
// KIV_MIC_WAV stands for the microphone (given once per switch-on, as fast as it is read, with
// 0.3 s of silence around it); otherwise SDL2's default capture device.
#include "platform/audio/WavImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class MicSource {
public:
    static constexpr std::int32_t Rate = 16000;
    static constexpr std::int32_t PaddingSamples = Rate * 3 / 10;

    virtual ~MicSource() = default;
    // Samples there now (0 when none yet).
    virtual std::size_t Read(std::span<std::int16_t> out) = 0;
    // Nothing more will come.
    virtual bool Finished() const = 0;
};

// The sound as 16 kHz mono (channels averaged, linear interpolation, 8-bit widened), with
// PaddingSamples of silence in front and behind.
std::vector<std::int16_t> MicSamples(const PcmSound& sound);

// The samples of a whole utterance, handed out once.
class BufferMicSource final : public MicSource {
public:
    explicit BufferMicSource(std::vector<std::int16_t> samples) : samples_(std::move(samples)) { }
    std::size_t Read(std::span<std::int16_t> out) override;
    bool Finished() const override { return next_ >= samples_.size(); }

private:
    std::vector<std::int16_t> samples_;
    std::size_t next_ = 0;
};

// The microphone to switch on: the KIV_MIC_WAV file when set (null when it cannot be read), else
// the capture device (null when there is none).
std::unique_ptr<MicSource> OpenMicrophone();
