#include "tools/DemoSounds.h"

#include "core/KivError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

constexpr std::int32_t Rate = 22050;

// A tone of whole cycles' worth of samples with a short fade at both ends, unless it loops.
std::vector<std::int16_t> Tone(double hz, double seconds, double amplitude, bool loops = false)
{
    const auto count = static_cast<std::size_t>(std::lround(seconds * Rate));
    const double fade = 0.005 * Rate;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        if (!loops)
            gain = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
        const double v = amplitude * gain * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / Rate);
        samples[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return samples;
}

// White noise from a fixed sequence, falling away over its length.
std::vector<std::int16_t> Noise(double seconds, double amplitude)
{
    const auto count = static_cast<std::size_t>(std::lround(seconds * Rate));
    std::vector<std::int16_t> samples(count);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const double white = static_cast<double>((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        const double gain = 1.0 - static_cast<double>(i) / static_cast<double>(count);
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * gain * white));
    }
    return samples;
}

// Notes one after another, each a faded tone.
std::vector<std::int16_t> Tune(const std::vector<double>& notes, double noteSeconds)
{
    std::vector<std::int16_t> samples;
    for (const double hz : notes) {
        const std::vector<std::int16_t> note = Tone(hz, noteSeconds, 9000.0);
        samples.insert(samples.end(), note.begin(), note.end());
    }
    return samples;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string Folded(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '/')
            c = '\\';
    }
    return folded;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\"");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\"");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<DemoSound> BuildDemoSounds()
{
    // A second of 220 Hz holds 220 whole cycles, so the loop has no seam; a quiet octave above
    // gives it a hum's edge without adding zero crossings.
    std::vector<std::int16_t> hum = Tone(220.0, 1.0, 7000.0, true);
    const std::vector<std::int16_t> octave = Tone(440.0, 1.0, 1500.0, true);
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = static_cast<std::int16_t>(hum[i] + octave[i]);

    std::vector<DemoSound> sounds;
    sounds.push_back({"wav\\Hum.wav", Rate, hum});
    sounds.push_back({"wav\\MenuSelect.wav", Rate, Tone(880.0, 0.06, 10000.0)});
    sounds.push_back({"wav\\MenuButton.wav", Rate, Tone(1320.0, 0.05, 10000.0)});
    sounds.push_back({"wav\\MenuAdjust.wav", Rate, Tone(660.0, 0.03, 10000.0)});
    sounds.push_back({"wav\\MenuBack.wav", Rate, Noise(0.08, 8000.0)});
    // C major rising, then A minor falling: four seconds each.
    sounds.push_back(
        {"cdaudio\\track02.wav", Rate, Tune({523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 523.25, 392.0}, 0.5)});
    sounds.push_back(
        {"cdaudio\\track03.wav", Rate, Tune({880.0, 783.99, 659.25, 587.33, 523.25, 493.88, 440.0, 440.0}, 0.5)});
    return sounds;
}

std::vector<std::uint8_t> WavFileBytes(std::int32_t rate, const std::vector<std::int16_t>& samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    for (const char c : std::string("RIFF"))
        out.push_back(static_cast<std::uint8_t>(c));
    PutLe(out, 36 + dataBytes, 4);
    for (const char c : std::string("WAVEfmt "))
        out.push_back(static_cast<std::uint8_t>(c));
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, 1, 2); // mono
    PutLe(out, static_cast<std::uint32_t>(rate), 4);
    PutLe(out, static_cast<std::uint32_t>(rate) * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    for (const char c : std::string("data"))
        out.push_back(static_cast<std::uint8_t>(c));
    PutLe(out, dataBytes, 4);
    for (const std::int16_t s : samples)
        PutLe(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

void WriteDemoSounds(const std::string& folder)
{
    for (const DemoSound& sound : BuildDemoSounds()) {
        std::string relative = sound.dataName;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path path = std::filesystem::path(folder) / relative;
        std::filesystem::create_directories(path.parent_path());
        const std::vector<std::uint8_t> bytes = WavFileBytes(sound.rate, sound.samples);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            throw KivError("Can't write file: " + path.string());
    }
}

std::vector<SoundReference> FindSoundReferences(const std::string& dataFolder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataFolder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<SoundReference> references;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const auto equals = line.find('=');
            const std::string key = Trimmed(line.substr(0, equals == std::string::npos ? 0 : equals));
            if (equals == std::string::npos || key.empty() || key[0] == ';' || key[0] == '#')
                continue;
            const std::string value = Trimmed(line.substr(equals + 1));
            if (value.size() > 4 && Folded(value.substr(value.size() - 4)) == ".wav")
                references.push_back({std::filesystem::relative(path, dataFolder).string(), value});
        }
    }
    return references;
}

std::vector<SoundReference> MissingDemoSounds(const std::string& dataFolder)
{
    std::vector<std::string> made;
    for (const DemoSound& sound : BuildDemoSounds())
        made.push_back(Folded(sound.dataName));
    std::vector<SoundReference> missing;
    for (const SoundReference& reference : FindSoundReferences(dataFolder)) {
        if (std::find(made.begin(), made.end(), Folded(reference.name)) == made.end())
            missing.push_back(reference);
    }
    return missing;
}
