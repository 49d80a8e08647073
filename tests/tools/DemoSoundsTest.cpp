// The demo sounds: the WAV form written, what each sound is, and the check of the data's names.
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/WavImage.h"
#include "tools/DemoSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

std::vector<std::int16_t> Decoded(const DemoSound& sound)
{
    PcmSound pcm;
    EXPECT_TRUE(DecodeWav(WavFileBytes(sound.rate, sound.samples), pcm)) << sound.dataName;
    EXPECT_EQ(pcm.format, (PcmFormat{1, 16, 22050})) << sound.dataName;
    std::vector<std::int16_t> values(pcm.bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(pcm.bytes[2 * i] | (pcm.bytes[2 * i + 1] << 8));
    return values;
}

const DemoSound& Named(const std::vector<DemoSound>& sounds, const std::string& name)
{
    const auto found =
        std::find_if(sounds.begin(), sounds.end(), [&](const DemoSound& s) { return s.dataName == name; });
    EXPECT_NE(found, sounds.end()) << name;
    return *found;
}

} // namespace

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
    ASSERT_EQ(hum.size(), 22050u);
    EXPECT_NEAR(ZeroCrossingHz(hum, 22050), 220.0, 0.5);
    // Played twice over, the seam is no louder a step than any within.
    EXPECT_EQ(hum.front(), 0);
    EXPECT_LT(std::abs(hum.front() - hum.back()), 800);

    const struct {
        const char* name;
        double hz;
    } tones[] = {{"wav\\MenuSelect.wav", 880.0}, {"wav\\MenuButton.wav", 1320.0}, {"wav\\MenuAdjust.wav", 660.0}};
    for (const auto& tone : tones) {
        const auto values = Decoded(Named(sounds, tone.name));
        EXPECT_LT(values.size(), 22050u / 10) << tone.name;
        EXPECT_NEAR(ZeroCrossingHz(values, 22050), tone.hz, tone.hz * 0.03) << tone.name;
    }
    const auto back = Decoded(Named(sounds, "wav\\MenuBack.wav"));
    EXPECT_GT(ZeroCrossingHz(back, 22050), 2000.0) << "noise";

    for (const char* track : {"cdaudio\\track02.wav", "cdaudio\\track03.wav"})
        EXPECT_EQ(Decoded(Named(sounds, track)).size(), 4u * 22050) << track;
    EXPECT_NE(Named(sounds, "cdaudio\\track02.wav").samples, Named(sounds, "cdaudio\\track03.wav").samples);
}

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

TEST(DemoSounds, TheCheckListsNamesTheGeneratorDoesNotMake)
{
    TempDir data;
    data.Write("Demo.lev", std::string("[Room1]\nAmbientSound=wav\\Hum.wav\r\n;Old=wav\\Gone.wav\n"));
    data.Write("objs/Door.kof",
               std::string("[Sounds]\nOpen = \"WAV/menuselect.WAV\"\nLocked=wav\\Locked.wav\n"
                           "Texture=door.tga\nShoot=wav\\Shot.wav\n"));
    const std::vector<SoundReference> found = FindSoundReferences(data.Path().string());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].file, "Demo.lev");
    EXPECT_EQ(found[0].name, "wav\\Hum.wav");
    const std::vector<SoundReference> missing = MissingDemoSounds(data.Path().string());
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].file, "objs/Door.kof");
    EXPECT_EQ(missing[0].name, "wav\\Locked.wav");
    EXPECT_EQ(missing[1].name, "wav\\Shot.wav");
}

TEST(DemoSounds, TheDemoDataNamesOnlyDemoSounds)
{
    EXPECT_TRUE(MissingDemoSounds(KIV_DATA).empty());
    std::set<std::string> named;
    for (const SoundReference& reference : FindSoundReferences(KIV_DATA))
        named.insert(reference.name);
    EXPECT_EQ(named,
              (std::set<std::string>{"wav\\Hum.wav", "wav\\MenuAdjust.wav", "wav\\MenuBack.wav", "wav\\MenuButton.wav",
                                     "wav\\MenuSelect.wav"}));
}
