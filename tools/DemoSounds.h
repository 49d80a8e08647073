#pragma once
// The demo game's sounds, made from tones and noise as 16-bit PCM WAV files: the hall's hum (a
// 220 Hz loop), four short distinct blips for the menus, two short tunes as the virtual CD's
// tracks 2 and 3, and the short effects of play (shots, reloading, impacts, troops hit and dying,
// the crate, the door, the plate, a pickup). The build writes them beside the demo rooms and
// checks that every sound the demo data names is one of them, and once copied, a file of the run
// folder.
#include <cstdint>
#include <string>
#include <vector>

struct DemoSound {
    // As the data names it ("wav\Hum.wav").
    std::string dataName;
    std::int32_t rate = 22050;
    // Mono samples.
    std::vector<std::int16_t> samples;
};

std::vector<DemoSound> BuildDemoSounds();

// The bytes of a mono 16-bit PCM WAV file.
std::vector<std::uint8_t> WavFileBytes(std::int32_t rate, const std::vector<std::int16_t>& samples);

// Writes every demo sound under folder (the data name's '\' as '/'), making the folders; a file
// that cannot be written is a KivError naming it.
void WriteDemoSounds(const std::string& folder);

struct SoundReference {
    // The data file, relative to the data folder.
    std::string file;
    std::string name;
};

// Every "key=value" line of the files under dataFolder that names a sound: a value ending in ".wav"
// (any case), and whatever the sound keys hold: in object files (".kof") every key of [Sounds] and
// the animations' "Sound", in level descriptions (".lev") "AmbientSound".
std::vector<SoundReference> FindSoundReferences(const std::string& dataFolder);
// Those of them that name no demo sound (names compared in any case, '\' and '/' alike).
std::vector<SoundReference> MissingDemoSounds(const std::string& dataFolder);
// Those of them that name no file under runFolder, looked up as the game does (from the folder,
// in any case, '\' and '/' alike).
std::vector<SoundReference> MissingRunSounds(const std::string& dataFolder, const std::string& runFolder);
