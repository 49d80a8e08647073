// The demo sounds: the WAV form written, what each sound is, and the check of the data's names.
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/WavImage.h"
#include "tools/DemoSounds.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes a sound through the WAV writer and the platform's decoder, so the tests below measure what
// a player would get, not the generator's raw samples. It checks with EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::vector<std::int16_t> Decoded(const DemoSound& sound)
{
    PcmSound pcm;
    EXPECT_TRUE(DecodeWav(WavFileBytes(sound.rate, sound.samples), pcm)) << sound.dataName;
    EXPECT_EQ(pcm.format, (PcmFormat{1, 16, 22050})) << sound.dataName;
    // Two bytes make one sample, low byte first: 0x34 and 0x12 give 0x1234, and 0xFF twice gives
    // 65535, which the cast turns into -1.
    std::vector<std::int16_t> values(pcm.bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(pcm.bytes[2 * i] | (pcm.bytes[2 * i + 1] << 8));
    return values;
}

// Compares data names exactly, case and backslashes included. The reference points into sounds, so
// that vector must outlive it.
const DemoSound& Named(const std::vector<DemoSound>& sounds, const std::string& name)
{
    const auto found =
        std::find_if(sounds.begin(), sounds.end(), [&](const DemoSound& s) { return s.dataName == name; });
    EXPECT_NE(found, sounds.end()) << name;
    return *found;
}

} // namespace

// The numbers follow from the input: two 16-bit samples are 4 data bytes, and the RIFF size is 36
// + 4 = 40, the file without its first 8 bytes. 0x1F40 is the rate of 8000, and 0x3E80 is 16000
// bytes a second at 2 bytes a sample.
TEST(DemoSounds, AWavFileIsTheHeaderThenTheSamples)
{
    const std::vector<std::uint8_t> expected = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                                                'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                                                0x40, 0x1F, 0,   0,   0x80, 0x3E, 0, 0, 2,    0,    16,   0,
                                                'd',  'a',  't', 'a', 4,    0,    0, 0, 0x34, 0x12, 0xFF, 0xFF};
    EXPECT_EQ(WavFileBytes(8000, {0x1234, -1}), expected);
}

TEST(DemoSounds, TheHumLoopsAt220HzAndTheBlipsDiffer)
{
    const std::vector<DemoSound> sounds = BuildDemoSounds();
    const std::vector<std::int16_t> hum = Decoded(Named(sounds, "wav\\Hum.wav"));
    // One second exactly, so a tone of 220 Hz fits a whole number of periods and can repeat
    // without a break.
    ASSERT_EQ(hum.size(), 22050u);
    EXPECT_NEAR(ZeroCrossingHz(hum, 22050), 220.0, 0.5);
    // Played twice over, the seam is no louder a step than any within.
    EXPECT_EQ(hum.front(), 0);
    // The last sample is followed by the first when the sound loops, so a large difference here
    // would be heard as a click once a second.
    EXPECT_LT(std::abs(hum.front() - hum.back()), 800);

    const struct {
        const char* name;
        double hz;
    } tones[] = {{"wav\\MenuSelect.wav", 880.0}, {"wav\\MenuButton.wav", 1320.0}, {"wav\\MenuAdjust.wav", 660.0}};
    for (const auto& tone : tones) {
        const auto values = Decoded(Named(sounds, tone.name));
        // Less than a tenth of a second, or 2205 samples. So short a sound has few zero crossings,
        // at 660 Hz fewer than 132, and one more or less shifts the measured pitch by almost 1%;
        // hence the 3% tolerance.
        EXPECT_LT(values.size(), 22050u / 10) << tone.name;
        EXPECT_NEAR(ZeroCrossingHz(values, 22050), tone.hz, tone.hz * 0.03) << tone.name;
    }
    const auto back = Decoded(Named(sounds, "wav\\MenuBack.wav"));
    // Noise has no pitch of its own, but it changes sign far more often than the tones above, so a
    // lower bound is enough.
    EXPECT_GT(ZeroCrossingHz(back, 22050), 2000.0) << "noise";

    for (const char* track : {"cdaudio\\track02.wav", "cdaudio\\track03.wav"})
        EXPECT_EQ(Decoded(Named(sounds, track)).size(), 4u * 22050) << track;
    // Equal length alone would let one track be a copy of the other.
    EXPECT_NE(Named(sounds, "cdaudio\\track02.wav").samples, Named(sounds, "cdaudio\\track03.wav").samples);
}

// Data names use backslashes, while the files lie in real subfolders, so the name is converted
// before the file is read back.
TEST(DemoSounds, TheyAreWrittenUnderTheirDataNames)
{
    TempDir out;
    WriteDemoSounds(out.Path().string());
    for (const DemoSound& sound : BuildDemoSounds()) {
        std::string relative = sound.dataName;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::string bytes = ReadWholeFile(out.Path() / relative);
        const std::vector<std::uint8_t> expected = WavFileBytes(sound.rate, sound.samples);
        EXPECT_EQ(bytes, std::string(expected.begin(), expected.end())) << relative;
    }
}

// The effects of play are short and struck at once, and each sounds like what it stands for:
// noise for shots and breaks (many crossings), a low pitch for thuds, a high one for clicks and
// the chime.
TEST(DemoSounds, TheEffectsAreShortAndStruckAtOnce)
{
    // The upper limit of 20000 leaves the pitch open: at 22050 samples a second, even a sign
    // change at each sample makes only 11025 Hz. The rows with a smaller limit are those where too
    // bright a sound would be wrong.
    const struct {
        const char* name;
        double maxSeconds;
        double minHz; // by zero crossings over the whole sound
        double maxHz;
    } effects[] = {
        {"wav\\RifleShot.wav", 0.3, 1000.0, 20000.0},  {"wav\\Shot.wav", 0.35, 600.0, 20000.0},
        {"wav\\RifleReload.wav", 0.3, 400.0, 20000.0}, {"wav\\RifleEmpty.wav", 0.06, 1500.0, 20000.0},
        {"wav\\Impact.wav", 0.08, 1200.0, 20000.0},    {"wav\\TroopHit.wav", 0.25, 60.0, 600.0},
        {"wav\\TroopDeath.wav", 0.85, 60.0, 600.0},    {"wav\\CrateHit.wav", 0.15, 300.0, 3000.0},
        {"wav\\CrateBreak.wav", 0.6, 800.0, 20000.0},  {"wav\\DoorOpen.wav", 0.65, 200.0, 2000.0},
        {"wav\\DoorClose.wav", 0.35, 40.0, 800.0},     {"wav\\DoorLocked.wav", 0.25, 100.0, 20000.0},
        {"wav\\PlateDown.wav", 0.12, 1000.0, 20000.0}, {"wav\\PlateUp.wav", 0.12, 700.0, 20000.0},
        {"wav\\Pickup.wav", 0.45, 900.0, 1700.0},
    };
    const std::vector<DemoSound> sounds = BuildDemoSounds();
    for (const auto& effect : effects) {
        SCOPED_TRACE(effect.name);
        const std::vector<std::int16_t> values = Decoded(Named(sounds, effect.name));
        ASSERT_FALSE(values.empty());
        // The limit in samples is cut to a whole number: 0.65 s gives 14332.5, so at most 14332.
        EXPECT_LE(values.size(), static_cast<std::size_t>(effect.maxSeconds * 22050));
        int peak = 0;
        for (const std::int16_t v : values)
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 8000) << "heard";
        // At full strength within its first 20 ms.
        int early = 0;
        // 441 samples are 20 ms at 22050 a second. The smaller of the two bounds keeps the loop
        // inside a sound that is shorter than that.
        for (std::size_t i = 0; i < std::min<std::size_t>(values.size(), 441); ++i)
            early = std::max(early, std::abs(static_cast<int>(values[i])));
        EXPECT_GT(early, peak / 2) << "a sharp attack";
        const double hz = ZeroCrossingHz(values, 22050);
        EXPECT_GE(hz, effect.minHz);
        EXPECT_LE(hz, effect.maxHz);
        // No stretch of silence inside that a listener (or a test) would take for two sounds.
        std::size_t silent = 0;
        // The run of zeros grows with each zero sample and starts again at any other value, so 0,
        // 0, 5, 0 gives a longest run of 2. The longest allowed is 440 samples, just under 20 ms.
        std::size_t longest = 0;
        for (const std::int16_t v : values) {
            silent = v == 0 ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        EXPECT_LT(longest, 22050u / 50);
    }
}

// The data mixes what must be found with what must be passed over: a commented line, a texture,
// SoundLoop, and sections of Preferences.ini that look like those of an object file. Line ends
// with a carriage return and quoted values must come out as bare names.
TEST(DemoSounds, TheCheckListsNamesTheGeneratorDoesNotMake)
{
    TempDir data;
    data.Write("Demo.lev",
               std::string("[Room1]\nAmbientSound=wav\\Hum.wav\r\n;Old=wav\\Gone.wav\n"
                           "[Room2]\nAmbientSound=Drone\n"));
    data.Write("objs/Door.kof",
               std::string("[Sounds]\nOpen = \"WAV/menuselect.WAV\"\nLocked=wav\\Locked.wav\n"
                           "Shoot=wav\\Shot.wav\nCreak=sfx\\creak\n[Graphics]\nTexture=door.tga\n"
                           "[2]\nSound=wav\\Opening\nSoundLoop=1\n[Stats]\nDamage=10\n"));
    // Sound keys count only where the game reads them.
    data.Write("Preferences.ini", std::string("[Sounds]\nEnable=1\n[1]\nSound=Beep\n"));
    // References keep the spelling and the order of the file, and file is the path below the data
    // folder with forward slashes.
    const std::vector<SoundReference> found = FindSoundReferences(data.Path().string());
    std::vector<std::string> names;
    for (const SoundReference& reference : found)
        names.push_back(reference.file + ": " + reference.name);
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"Demo.lev: wav\\Hum.wav", "Demo.lev: Drone", "objs/Door.kof: WAV/menuselect.WAV",
                                  "objs/Door.kof: wav\\Locked.wav", "objs/Door.kof: wav\\Shot.wav",
                                  "objs/Door.kof: sfx\\creak", "objs/Door.kof: wav\\Opening"}));
    // Matching ignores case and the kind of slash, so "WAV/menuselect.WAV" is found as the demo
    // sound wav\MenuSelect.wav and is not listed.
    std::vector<std::string> missing;
    for (const SoundReference& reference : MissingDemoSounds(data.Path().string()))
        missing.push_back(reference.name);
    EXPECT_EQ(missing, (std::vector<std::string>{"Drone", "wav\\Locked.wav", "sfx\\creak", "wav\\Opening"}));

    // Against a run folder: what lies there, in any case.
    TempDir run;
    // Where case matters on disk, WAV and wav are two folders, and the search must look in both:
    // Hum lies in one, Locked in the other.
    run.Write("WAV/Hum.WAV", std::string("x"));
    run.Write("wav/locked.wav", std::string("x"));
    run.Write("drone", std::string("x"));
    missing.clear();
    // Here only the folder's files count. MenuSelect and Shot are reported although the generator
    // makes them, and Locked and Drone are not, although it doesn't.
    for (const SoundReference& reference : MissingRunSounds(data.Path().string(), run.Path().string()))
        missing.push_back(reference.name);
    EXPECT_EQ(missing, (std::vector<std::string>{"WAV/menuselect.WAV", "wav\\Shot.wav", "sfx\\creak", "wav\\Opening"}));
}

// The demo's data files and the sounds they name: the effects of play in the object files, the
// hall's hum in the level, the menus' blips in the preferences. Each is a demo sound, and a file
// of the run folder the build assembles.
TEST(DemoSounds, TheDemoDataNamesItsSoundsAndTheRunFolderHoldsThem)
{
    // Sets drop repeated names and the order within a file. A file without a sound does not
    // appear, so giving one its first sound means adding a row below.
    std::map<std::string, std::set<std::string>> named;
    for (const SoundReference& reference : FindSoundReferences(KIV_DATA))
        named[reference.file].insert(reference.name);
    const std::map<std::string, std::set<std::string>> expected = {
        {"Demo.lev", {"wav\\Hum.wav"}},
        {"Preferences.ini", {"wav\\MenuSelect.wav", "wav\\MenuButton.wav", "wav\\MenuAdjust.wav", "wav\\MenuBack.wav"}},
        {"rifle.kof", {"wav\\RifleShot.wav", "wav\\RifleEmpty.wav", "wav\\RifleReload.wav"}},
        {"bullet.kof", {"wav\\Shot.wav"}},
        {"sparks.kof", {"wav\\Impact.wav"}},
        {"soldier.kof", {"wav\\TroopHit.wav", "wav\\TroopDeath.wav"}},
        {"player.kof", {"wav\\TroopHit.wav", "wav\\TroopDeath.wav"}},
        {"crate.kof", {"wav\\CrateHit.wav", "wav\\CrateBreak.wav"}},
        {"door.kof", {"wav\\DoorOpen.wav", "wav\\DoorClose.wav", "wav\\DoorLocked.wav"}},
        {"plate.kof", {"wav\\PlateDown.wav", "wav\\PlateUp.wav"}},
        {"medkit.kof", {"wav\\Pickup.wav"}},
    };
    EXPECT_EQ(named, expected);
    EXPECT_EQ(MissingDemoSounds(KIV_DATA).size(), 0u);
    // Reports the missing names one by one, since a bare count would not tell which file to mend.
    for (const SoundReference& reference : MissingRunSounds(KIV_DATA, KIV_RUN_DIR))
        ADD_FAILURE() << reference.file << " names " << reference.name << ", which the run folder lacks";
}

// The tool's check: status 0 when the data names only sounds that are there, else 1 with a line
// for each missing name that says which file names it and what lacks it.
TEST(DemoSounds, TheToolsCheckFailsNamingEachMissingSound)
{
    TempDir data;
    data.Write("crate.kof", std::string("[Sounds]\nHit=wav\\Knock.wav\n[4]\nSound=wav\\Hum.wav\n"));
    TempDir run;
    run.Write("wav/Knock.wav", std::string("x"));
    // The tool's output goes to a third folder, so it can't turn up among the data or the run
    // files being checked.
    TempDir out;
    // Returns status and output as a pair, so one comparison covers both. Standard error is sent
    // to the same file, and -1 stands for a shell that did not exit normally.
    const auto check = [&](const std::string& arguments) {
        const std::string command = "timeout 60 \"" + std::string(KIVSOUND_PATH) + "\" check " + arguments + " > \"" +
            (out.Path() / "out.txt").string() + "\" 2>&1";
        const int status = std::system(command.c_str());
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(out.Path() / "out.txt"));
    };
    const std::string dataDir = data.Path().string();
    const std::string runDir = run.Path().string();
    EXPECT_EQ(check(dataDir),
              std::make_pair(1,
                             std::string("kivsound: crate.kof: names wav\\Knock.wav, which the "
                                         "demo sounds lack\n")));
    EXPECT_EQ(
        check(dataDir + " " + runDir),
        std::make_pair(1, "kivsound: crate.kof: names wav\\Hum.wav, which the run folder " + runDir + " lacks\n"));
    // Added in another case than the data uses, and beside an existing wav folder, to show that
    // the tool's own check ignores case as well.
    run.Write("WAV/hum.wav", std::string("x"));
    EXPECT_EQ(check(dataDir + " " + runDir), std::make_pair(0, std::string()));
    // A surplus operand gives status 2, kept apart from the 1 that means a sound is missing.
    EXPECT_EQ(check(dataDir + " " + runDir + " more").first, 2);
}
