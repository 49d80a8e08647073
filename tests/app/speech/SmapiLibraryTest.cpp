// The engine's module bound through the registry file: no key, a key naming a folder without the
// module, a module lacking one entry point, and the real module with all of them.
#include "app/speech/SmapiLibrary.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(SmapiLibrary, BindsOnlyAModuleWithEveryEntryPoint)
{
    TempDir dir;
    const std::string key = "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories]\nBin=";
    const struct {
        std::string registry;
        bool loaded;
    } cases[] = {
        {"[HKLM\\SOFTWARE\\Other]\nBin=" KIV_SMAPI_DIR "\n", false},
        {key + dir.Path().string() + "\n", false},
        {key + KIV_SMAPI_LACKING_DIR + "\n", false},
        {key + KIV_SMAPI_DIR + "\n", true},
    };
    for (const auto& row : cases) {
        SmapiLibrary library;
        EXPECT_EQ(library.Load(dir.Write("registry.ini", row.registry)), row.loaded) << row.registry;
        EXPECT_EQ(library.Loaded(), row.loaded);
        EXPECT_EQ(library.SmApiVersionCheck("4.0"), row.loaded ? 0 : SmapiLibrary::NotInstalled);
        EXPECT_EQ(library.SmReturnRcDescription(SM_RC_NOT_OPEN),
                  row.loaded ? "Engine not open" : SmapiLibrary::NotInstalledText);
        EXPECT_EQ(library.SmReturnRcDescription(SmapiLibrary::NotInstalled), SmapiLibrary::NotInstalledText);
        library.Unload();
        EXPECT_EQ(library.SmApiVersionCheck("4.0"), SmapiLibrary::NotInstalled);
    }
    EXPECT_STREQ(SmapiLibrary::EntryNames.front(), "SmApiVersionCheck");
    EXPECT_STREQ(SmapiLibrary::EntryNames.back(), "SmSet");
}

} // namespace
