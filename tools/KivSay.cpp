// kivsay: a phrase spoken by espeak-ng into a mono 16-bit WAV file, to stand for the microphone
// (KIV_MIC_WAV) in headless runs.
//   kivsay OUTFILE TEXT [VOICE]    VOICE is "en-us" unless given
#include "core/KivError.h"
#include "platform/tts/EspeakSynth.h"
#include "tools/DemoSounds.h"
#include "tools/ToolMessage.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

void WriteSpoken(const std::string& path, const std::string& text, const std::string& voice)
{
    EspeakSynth synth(voice);
    std::vector<std::int16_t> samples;
    if (!synth.Speak(text, [&](std::span<const std::int16_t> piece) {
            samples.insert(samples.end(), piece.begin(), piece.end());
            return true;
        }))
        throw KivError("espeak-ng refused the text");
    if (samples.empty())
        throw KivError("espeak-ng made no samples");
    const std::vector<std::uint8_t> bytes = WavFileBytes(synth.SampleRate(), samples);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw KivError("Can't write file: " + path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: kivsay OUTFILE TEXT [VOICE]\n");
        return 2;
    }
    try {
        WriteSpoken(argv[1], argv[2], argc == 4 ? argv[3] : "en-us");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ToolMessage("kivsay", argv[1], e.what()).c_str());
        return 1;
    }
    return 0;
}
