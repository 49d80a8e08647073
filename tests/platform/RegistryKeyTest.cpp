/*
 * Reads a registry key out of an ini file, where a section stands for the key and its lines for
 * the values. Each case writes its file, or none, into a temporary folder, opens the key on that
 * path and then queries it. A key without its section is closed, and a value that is not there
 * answers nullopt.
 */
#include "platform/RegistryKey.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr const char* Key = "HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1";

struct RegistryCase {
    const char* what;
    std::optional<std::string> file; // none: no file at all
    bool open;
    std::optional<std::string> dir;
};

class RegistryFiles : public ::testing::TestWithParam<RegistryCase> { };

TEST_P(RegistryFiles, OpenTheKeyAndQueryDir)
{
    const RegistryCase& c = GetParam();
    TempDir dir;
    const std::string path = (dir.Path() / "registry.ini").string();
    // Without a file the path still goes to the key, which must then be closed.
    if (c.file)
        dir.Write("registry.ini", *c.file);
    const RegistryKey key(path, Key);
    EXPECT_EQ(key.IsOpen(), c.open);
    EXPECT_EQ(key.Query("Dir"), c.dir);
    // No case writes Bin, so even an open key has to answer nullopt for it.
    EXPECT_EQ(key.Query("Bin"), std::nullopt);
}

// 607 characters, which must come back uncut.
const std::string LongDir = "/games/" + std::string(600, 'd');

// Section names match in any case, and a section without values still opens the key. A value keeps
// its inner blank but loses the carriage return of its line.
INSTANTIATE_TEST_SUITE_P(
    Layer, RegistryFiles,
    ::testing::Values(
        RegistryCase{"NoFile", std::nullopt, false, std::nullopt},
        RegistryCase{"NoSection", "[HKLM\\SOFTWARE\\Other]\nDir=/x\n", false, std::nullopt},
        RegistryCase{"SectionWithoutDir", "[hklm\\software\\brightfen works llc\\glass meridian\\1.1]\n", true,
                     std::nullopt},
        RegistryCase{"SectionInOtherCaseWithDir",
                     "[HKLM\\Software\\BRIGHTFEN WORKS LLC\\Glass Meridian\\1.1]\r\ndir=/opt/kiv data\r\n", true,
                     "/opt/kiv data"},
        RegistryCase{"DirOfAnyLength", std::string("[") + Key + "]\nDir=" + LongDir + "\n", true, LongDir}),
    [](const auto& info) { return std::string(info.param.what); });

// Without a file name the key is closed.
TEST(RegistryKey, NoFileNameIsAClosedKey)
{
    EXPECT_FALSE(RegistryKey("", Key).IsOpen());
}

} // namespace
