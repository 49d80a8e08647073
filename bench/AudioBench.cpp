// Mixing: sixteen looping voices of mixed rates, forms and pans for one second of output, against
// memcpy of the source bytes those voices consume in that second, in the same run.
#include "RatioReporter.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/AudioMixer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Voice {
    int channels;
    int rate;
    int pan;
};

// Rates off the output rate make every voice interpolate.
const Voice voices[16] = {{1, 22050, 63}, {2, 44100, 8},  {1, 11025, 119}, {2, 32000, 40},
                          {1, 48000, 90}, {2, 22050, 63}, {1, 16000, 20},  {2, 24000, 100},
                          {1, 22050, 63}, {2, 8000, 0},   {1, 44100, 127}, {2, 11025, 70},
                          {1, 30000, 50}, {2, 22050, 63}, {1, 12000, 10},  {2, 37800, 110}};

std::vector<std::uint8_t> Source(const Voice& v)
{
    // One second of a tone, so the second mixed loops each voice once at most.
    std::vector<std::int16_t> values;
    for (int i = 0; i < v.rate * v.channels; ++i)
        values.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
    return Pcm16(values);
}

void BM_MixSixteenVoices(benchmark::State& state)
{
    AudioMixer mixer(std::make_unique<ManualTimerService>());
    mixer.Start();
    mixer.OpenOutput(AudioMixer::Output::Null);
    for (const Voice& v : voices) {
        const SampleHandle h = mixer.AllocateSample();
        mixer.SetSampleFile(h, WavFile(v.channels, 16, v.rate, Source(v)));
        mixer.SetSampleLoopCount(h, 0);
        mixer.SetSamplePan(h, v.pan);
        mixer.SetSampleVolume(h, 100);
        mixer.StartSample(h);
    }
    std::vector<std::int16_t> out(2 * AudioMixer::OutputRate);
    for (auto _ : state) {
        mixer.Pull(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixSixteenVoices)->Unit(benchmark::kMillisecond);

void BM_MemcpySourceBytes(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> sources;
    std::size_t total = 0;
    for (const Voice& v : voices) {
        sources.push_back(Source(v));
        total += sources.back().size();
    }
    std::vector<std::uint8_t> target(total);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& source : sources) {
            std::memcpy(target.data() + at, source.data(), source.size());
            at += source.size();
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySourceBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 5, 0.2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_MixSixteenVoices", "BM_MemcpySourceBytes");
    benchmark::Shutdown();
    return 0;
}
