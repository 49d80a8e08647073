// Sound files read whole from disk by their data names.
#include "tests/support/TempDir.h"

#include "platform/audio/SoundFile.h"

#include <gtest/gtest.h>

#include <filesystem>

// Checks ReadSoundFile on files written beneath a temporary working directory: a data name with
// backslashes finds a file stored in other case, while a missing, empty or folder name yields
// nothing.
TEST(SoundFile, ADataNameIsReadWholeInAnyCase)
{
    WorkingDirectory folder;
    folder.Dir().Write("Wav/Bell.WAV", std::vector<std::uint8_t>{1, 2, 3});
    const auto bytes = ReadSoundFile("wav\\bell.wav");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(ReadSoundFile("wav\\nosuch.wav"));
    EXPECT_FALSE(ReadSoundFile(""));
    EXPECT_FALSE(ReadSoundFile("wav"));
}

TEST(SoundFile, AFileAbove64MiBIsUnreadable)
{
    WorkingDirectory folder;
    const std::string path = folder.Dir().Write("big.wav", std::vector<std::uint8_t>{1});
    // One byte past the limit must be refused. The same file cut to 1000 bytes then reads, so size
    // alone decided.
    std::filesystem::resize_file(path, MaxSoundFileBytes + 1);
    EXPECT_FALSE(ReadSoundFile("big.wav"));
    std::filesystem::resize_file(path, 1000);
    EXPECT_EQ(ReadSoundFile("big.wav")->size(), 1000u);
}
