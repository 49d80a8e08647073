#include "tools/DemoSounds.h"

#include "core/KivError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <utility>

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

// Noise struck at once and dying away with the time constant, darkened by a one-pole low-pass
// (smoothing 1 leaves it white, smaller values keep less of the highs).
std::vector<double> Strike(double seconds, double amplitude, double timeConstant, double smoothing, std::uint32_t seed)
{
    const auto count = static_cast<std::size_t>(std::lround(seconds * Rate));
    std::vector<double> samples(count);
    std::uint32_t state = seed;
    double low = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const double white = static_cast<double>((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += smoothing * (white - low);
        samples[i] = amplitude * std::exp(-static_cast<double>(i) / Rate / timeConstant) * low / std::sqrt(smoothing);
    }
    return samples;
}

// A sine gliding from one pitch to another, struck at once and dying away with the time constant;
// with harmonics above 1, a buzz of that many partials (a voice, a creak).
std::vector<double> Glide(double fromHz, double toHz, double seconds, double amplitude, double timeConstant,
                          int harmonics = 1)
{
    const auto count = static_cast<std::size_t>(std::lround(seconds * Rate));
    std::vector<double> samples(count);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double along = static_cast<double>(i) / static_cast<double>(count);
        phase += 2.0 * std::numbers::pi * (fromHz + (toHz - fromHz) * along) / Rate;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin(phase * h) / h;
        samples[i] = amplitude * std::exp(-static_cast<double>(i) / Rate / timeConstant) * v;
    }
    return samples;
}

// Parts laid over one another, each from its start in seconds; the sum held to 16 bits, with a
// short fade at the end so that it stops without a click.
std::vector<std::int16_t> Layered(const std::vector<std::pair<double, std::vector<double>>>& parts)
{
    std::vector<double> sum;
    for (const auto& [start, part] : parts) {
        const auto at = static_cast<std::size_t>(std::lround(start * Rate));
        if (sum.size() < at + part.size())
            sum.resize(at + part.size());
        for (std::size_t i = 0; i < part.size(); ++i)
            sum[at + i] += part[i];
    }
    const double fade = 0.005 * Rate;
    std::vector<std::int16_t> samples(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const double gain = std::min(1.0, static_cast<double>(sum.size() - 1 - i) / fade);
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(sum[i] * gain, -32767.0, 32767.0)));
    }
    return samples;
}

// The effects of play, each short and struck at once: what a player does and what it hits.
void AddEffects(std::vector<DemoSound>& sounds)
{
    const auto add = [&](const char* name, const std::vector<std::pair<double, std::vector<double>>>& parts) {
        sounds.push_back({name, Rate, Layered(parts)});
    };
    // The rifle's report: a loud crack of bright noise over a falling boom.
    add("wav\\RifleShot.wav",
        {{0.0, Strike(0.25, 22000.0, 0.035, 0.95, 11)}, {0.0, Glide(140, 55, 0.22, 14000, 0.06)}});
    // Another's shot: darker and longer, as from further off.
    add("wav\\Shot.wav", {{0.0, Strike(0.3, 16000.0, 0.06, 0.3, 12)}, {0.0, Glide(110, 50, 0.25, 9000, 0.07)}});
    // The magazine out and in: a click, a slide and a heavier click.
    add("wav\\RifleReload.wav",
        {{0.0, Strike(0.03, 12000.0, 0.004, 1.0, 13)},
         {0.0, Glide(2600, 2400, 0.03, 6000, 0.006)},
         {0.04, Strike(0.17, 3000.0, 0.08, 0.5, 14)},
         {0.2, Strike(0.05, 16000.0, 0.008, 0.8, 15)},
         {0.2, Glide(1500, 1300, 0.05, 8000, 0.01)}});
    // The empty rifle: one dry click.
    add("wav\\RifleEmpty.wav",
        {{0.0, Strike(0.04, 12000.0, 0.004, 1.0, 16)}, {0.0, Glide(3200, 3000, 0.03, 5000, 0.005)}});
    // A round on a wall: a short bright tick.
    add("wav\\Impact.wav", {{0.0, Strike(0.06, 14000.0, 0.01, 0.9, 17)}, {0.0, Glide(1900, 1200, 0.05, 6000, 0.012)}});
    // A troop hit: a thud and a short grunt.
    add("wav\\TroopHit.wav",
        {{0.0, Glide(110, 70, 0.15, 15000, 0.05)},
         {0.0, Strike(0.08, 7000.0, 0.02, 0.3, 18)},
         {0.03, Glide(190, 150, 0.16, 7000, 0.08, 6)}});
    // A troop dying: a falling groan, then the body's thud.
    add("wav\\TroopDeath.wav",
        {{0.0, Glide(230, 110, 0.55, 8000, 0.3, 6)},
         {0.5, Glide(90, 40, 0.3, 13000, 0.08)},
         {0.5, Strike(0.2, 7000.0, 0.04, 0.2, 19)}});
    // A round in the crate: a hollow wooden knock.
    add("wav\\CrateHit.wav",
        {{0.0, Glide(420, 380, 0.12, 12000, 0.025)},
         {0.0, Glide(930, 880, 0.08, 5000, 0.015)},
         {0.0, Strike(0.05, 7000.0, 0.008, 0.5, 20)}});
    // The crate breaking: a woody crack, splinters after it and the boards falling.
    add("wav\\CrateBreak.wav",
        {{0.0, Strike(0.5, 18000.0, 0.1, 0.6, 21)},
         {0.0, Glide(220, 90, 0.35, 12000, 0.08)},
         {0.12, Glide(520, 470, 0.1, 8000, 0.02)},
         {0.22, Glide(380, 340, 0.1, 8000, 0.02)},
         {0.3, Strike(0.25, 9000.0, 0.06, 0.4, 22)}});
    // The door: a creak as it opens, a thump as it shuts, a rattle when it is locked.
    add("wav\\DoorOpen.wav", {{0.0, Glide(280, 430, 0.6, 6000, 0.5, 8)}, {0.0, Strike(0.6, 1500.0, 0.4, 0.2, 23)}});
    add("wav\\DoorClose.wav", {{0.0, Glide(95, 45, 0.3, 18000, 0.07)}, {0.0, Strike(0.15, 9000.0, 0.03, 0.25, 24)}});
    add("wav\\DoorLocked.wav",
        {{0.0, Strike(0.03, 10000.0, 0.006, 0.9, 25)},
         {0.07, Strike(0.03, 10000.0, 0.006, 0.9, 26)},
         {0.14, Strike(0.03, 10000.0, 0.006, 0.9, 27)},
         {0.0, Glide(160, 140, 0.2, 6000, 0.06)}});
    // The plate: a metallic click pressed, a lower one let go.
    add("wav\\PlateDown.wav",
        {{0.0, Glide(1500, 1450, 0.1, 9000, 0.02, 3)}, {0.0, Strike(0.03, 8000.0, 0.005, 1.0, 28)}});
    add("wav\\PlateUp.wav", {{0.0, Glide(1000, 980, 0.1, 7000, 0.02, 3)}, {0.0, Strike(0.03, 6000.0, 0.005, 1.0, 29)}});
    // A pickup taken: a rising two-note chime.
    add("wav\\Pickup.wav",
        {{0.0, Glide(1046.5, 1046.5, 0.15, 9000, 0.08)}, {0.12, Glide(1568, 1568, 0.3, 9000, 0.12)}});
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
    AddEffects(sounds);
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
        const std::string extension = Folded(path.extension().string());
        std::ifstream in(path, std::ios::binary);
        std::string line;
        std::string section;
        while (std::getline(in, line)) {
            const std::string trimmed = Trimmed(line);
            if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
                section = Folded(trimmed.substr(1, trimmed.size() - 2));
                continue;
            }
            const auto equals = line.find('=');
            const std::string key = Trimmed(line.substr(0, equals == std::string::npos ? 0 : equals));
            if (equals == std::string::npos || key.empty() || key[0] == ';' || key[0] == '#')
                continue;
            const std::string value = Trimmed(line.substr(equals + 1));
            const std::string folded = Folded(key);
            const bool soundKey = (extension == ".kof" && (section == "sounds" || folded == "sound")) ||
                (extension == ".lev" && folded == "ambientsound");
            const bool wavFile = value.size() > 4 && Folded(value.substr(value.size() - 4)) == ".wav";
            if (!value.empty() && (soundKey || wavFile))
                references.push_back({std::filesystem::relative(path, dataFolder).string(), value});
        }
    }
    return references;
}

namespace {

std::vector<SoundReference> NamesNotIn(const std::string& dataFolder, const std::vector<std::string>& have)
{
    std::vector<SoundReference> missing;
    for (const SoundReference& reference : FindSoundReferences(dataFolder)) {
        if (std::find(have.begin(), have.end(), Folded(reference.name)) == have.end())
            missing.push_back(reference);
    }
    return missing;
}

} // namespace

std::vector<SoundReference> MissingDemoSounds(const std::string& dataFolder)
{
    std::vector<std::string> made;
    for (const DemoSound& sound : BuildDemoSounds())
        made.push_back(Folded(sound.dataName));
    return NamesNotIn(dataFolder, made);
}

std::vector<SoundReference> MissingRunSounds(const std::string& dataFolder, const std::string& runFolder)
{
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runFolder)) {
        if (entry.is_regular_file())
            present.push_back(Folded(std::filesystem::relative(entry.path(), runFolder).string()));
    }
    return NamesNotIn(dataFolder, present);
}
