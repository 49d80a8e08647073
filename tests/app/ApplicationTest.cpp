/*
 * Checks the program's start from the outside: how the command line becomes a level name, where
 * the registry file is looked for, and what an Application builds from the files around it. The
 * fixture's tests write their files first and build the application afterwards, since its
 * constructor already reads the registry file, the archives and the preferences. Results are read
 * from getters, the log stream, the message box log and the files left on disk. The process-wide
 * type registry is shared by the tests: building an application fills it, and destroying it must
 * empty it again.
 */
#include "app/Application.h"

#include "aibridge/AiInterface.h"
#include "app/GameEntry.h"
#include "app/GameWindow.h"
#include "app/InputDevice.h"
#include "core/Archive.h"
#include "core/TypeRegistry.h"
#include "platform/EventPump.h"
#include "platform/MessageBox.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- the entry's steps ----

struct CommandLineCase {
    // Becomes the last part of the test's name, so it must be unique in its suite and hold only
    // letters, digits or underscores.
    const char* what;
    std::vector<const char*> arguments; // after the program's name
    std::string level;
};

class CommandLines : public ::testing::TestWithParam<CommandLineCase> { };

TEST_P(CommandLines, GiveTheLevelName)
{
    // Slot 0 stands for the program's name. Unlike main's argv, this array has no null pointer at
    // its end, so the function has to go by the count it is given.
    std::vector<const char*> argv = {"kiv"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(LevelNameFromArguments(static_cast<int>(argv.size()), argv.data()), GetParam().level);
}

// Arguments are joined with one blank before quotes are looked at: "my and level.lev" become "my
// level.lev", then lose both ends. A leading quote costs the last character too, whatever it is,
// so "a.lev without a closing quote gives a.le, and a lone quote gives nothing. The long name
// shows that 265 characters (261 and the ending) come through uncut.
INSTANTIATE_TEST_SUITE_P(
    Entry, CommandLines,
    ::testing::Values(
        CommandLineCase{"Quoted", {"\"a b.lev\""}, "a b.lev"}, CommandLineCase{"Plain", {"a.lev"}, "a.lev"},
        CommandLineCase{"Empty", {}, "default.lev"}, CommandLineCase{"EmptyArgument", {""}, "default.lev"},
        CommandLineCase{"OpeningQuoteOnly", {"\"a.lev"}, "a.le"}, CommandLineCase{"LoneQuote", {"\""}, ""},
        CommandLineCase{"TwoArguments", {"a", "b.lev"}, "a b.lev"},
        CommandLineCase{"QuotesAcrossArguments", {"\"my", "level.lev\""}, "my level.lev"},
        CommandLineCase{"LongName",
                        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                         ".lev"},
                        std::string(261, 'a') + ".lev"}),
    [](const auto& info) { return std::string(info.param.what); });

// The first value names the file itself and wins over the others. The second and third are
// folders: the second gets kiv/registry.ini added, the third .config/kiv/registry.ini.
TEST(GameEntry, RegistryFilePathFromTheEnvironment)
{
    EXPECT_EQ(RegistryFilePath("/r.ini", "/xdg", "/home/p"), "/r.ini");
    EXPECT_EQ(RegistryFilePath(nullptr, "/xdg", "/home/p"), "/xdg/kiv/registry.ini");
    EXPECT_EQ(RegistryFilePath("", "", "/home/p"), "/home/p/.config/kiv/registry.ini");
    EXPECT_EQ(RegistryFilePath(nullptr, nullptr, nullptr), "");
}

// ---- building the application ----

constexpr const char* KeyHeader = "[HKLM\\SOFTWARE\\Brightfen Works LLC\\Glass Meridian\\1.1]\n";

// Each test runs in a folder of its own, the game's working directory.
class ApplicationTest : public ::testing::Test {
protected:
    // Runs after the test's body but before cwd_ and log_ are destroyed. Tests therefore keep the
    // application in a local variable or a temporary; one held in the fixture would still be alive
    // here and fail this check.
    void TearDown() override { EXPECT_EQ(TypeRegistry::Instance().Size(), 0u); }

    // Empties the log first, so a second application made in the same test starts with a log of
    // its own. Files the application is to find must be written before this call.
    std::unique_ptr<Application> Make(const std::string& registryFile = "")
    {
        log_.str("");
        return std::make_unique<Application>(registryFile, log_);
    }
    std::string Registry(const std::string& text) { return cwd_.Dir().Write("registry.ini", text); }
    // Only builds the full name in the test's folder; nothing is created there.
    std::string Path(const std::string& name) const { return (cwd_.Dir().Path() / name).string(); }

    WorkingDirectory cwd_;
    std::ostringstream log_;
};

struct RegistryCase {
    const char* what;
    // Without a value no file is written, but its path is still handed to the application, which
    // must cope with a file that isn't there.
    std::optional<std::string> file;
    std::string installDir;
};

class RegistryFiles : public ApplicationTest, public ::testing::WithParamInterface<RegistryCase> { };

TEST_P(RegistryFiles, GiveTheInstallDirectory)
{
    const RegistryCase& c = GetParam();
    const std::string path = c.file ? Registry(*c.file) : Path("registry.ini");
    // The application is a temporary and is gone at the end of this statement, so the registry is
    // empty again by TearDown; the log outlives it in the fixture.
    EXPECT_EQ(Make(path)->InstallDir(), c.installDir);
    // Only the first line is compared, because the archive and preference lines that follow depend
    // on what the install directory holds.
    EXPECT_THAT(log_.str(), ::testing::StartsWith("kiv: install directory " + c.installDir + "\n"));
}

// A missing section and a missing Dir are different cases: the first gives the working directory,
// the second a built-in path. A Dir in the parent key is not taken, and section names match in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Application, RegistryFiles,
    ::testing::Values(RegistryCase{"None", std::nullopt, "."},
                      RegistryCase{"NoSection", "[HKLM\\SOFTWARE\\Brightfen Works LLC]\nDir=/x\n", "."},
                      RegistryCase{"SectionInOtherCaseWithoutDir",
                                   "[hklm\\software\\BRIGHTFEN WORKS LLC\\glass meridian\\1.1]\nBin=/x\n",
                                   "d:\\dev\\demo\\BrightfenBETA"},
                      RegistryCase{"SectionInOtherCaseWithDir",
                                   "[hklm\\software\\BRIGHTFEN WORKS LLC\\glass meridian\\1.1]\nDir=/opt/kiv\n",
                                   "/opt/kiv"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ApplicationTest, BuiltAndDestroyedWithNothingAround)
{
    auto application = Make();
    EXPECT_EQ(application->InstallDir(), ".");
    EXPECT_EQ(application->MainArchive(), nullptr);
    EXPECT_EQ(application->ObjectArchive(), nullptr);
    EXPECT_EQ(application->HudArchive(), nullptr);
    EXPECT_EQ(application->TextArchive(), nullptr);
    EXPECT_EQ(application->Archives(), nullptr);
    EXPECT_EQ(application->Prefs().ai.dll, "NpcMind.dll");
    EXPECT_TRUE(application->Prefs().graphics.fullScreen);
    EXPECT_GT(TypeRegistry::Instance().Size(), 0u);
    const AppContext* context = application.get();
    EXPECT_EQ(application->RealTimeQueue().Owner(), context);
    EXPECT_EQ(application->GameTimeQueue().Owner(), context);
    ASSERT_NE(application->AiBinding(), nullptr);
    // The cast picks the GameWorld part of the application. With several base classes its address
    // can differ from that of the whole object, so the pointers must be compared as the same type.
    EXPECT_EQ(application->AiBinding()->World(), static_cast<GameWorld*>(application.get()));
    // The whole text is compared, which also fixes the order of construction: install directory,
    // the four archives, then the preferences.
    EXPECT_EQ(log_.str(),
              "kiv: install directory .\n"
              "kiv: archive ./KIV.rx: missing\n"
              "kiv: archive ./KOF.rx: missing\n"
              "kiv: archive ./HUD.rx: missing\n"
              "kiv: archive ./Txt.rx: missing\n"
              "kiv: preferences ./Preferences.ini: not found, defaults\n");
    application.reset();
    EXPECT_EQ(TypeRegistry::Instance().Size(), 0u);
}

TEST_F(ApplicationTest, RegistersEveryFoldersBlockTypes)
{
    // The expected count comes from running the same registration on a local registry, so a newly
    // added block type needs no number changed here.
    TypeRegistry expected;
    Application::RegisterBlockTypes(expected);
    const auto application = Make();
    EXPECT_EQ(TypeRegistry::Instance().Size(), expected.Size());
}

TEST_F(ApplicationTest, InstallDirectoryWithBlanksHoldsArchivesAndPreferences)
{
    const std::string install = Path("my games");
    cwd_.Dir().Write("my games/KIV.rx", BuildArchive({{"Hall.kiv", TextBytes("hall")}}, true));
    cwd_.Dir().Write("my games/Preferences.ini", "[Graphics]\nXRes=800\nFullScreen=0\n[AI]\nDLL=Other.dll\n");
    // The Dir value is written without quotes and must be taken up to the end of its line, blank
    // included.
    auto application = Make(Registry(std::string(KeyHeader) + "Dir=" + install + "\n"));
    EXPECT_EQ(application->InstallDir(), install);
    ASSERT_NE(application->MainArchive(), nullptr);
    EXPECT_TRUE(application->MainArchive()->Find("HALL.KIV"));
    // With only the main archive opened, Archives() answers that one; with none opened it answers
    // null.
    EXPECT_EQ(application->Archives(), application->MainArchive());
    EXPECT_EQ(application->Prefs().graphics.xRes, 800);
    EXPECT_FALSE(application->Prefs().graphics.fullScreen);
    EXPECT_EQ(application->Prefs().ai.dll, "Other.dll");
    EXPECT_THAT(log_.str(),
                ::testing::HasSubstr("kiv: archive " + install +
                                     "/KIV.rx: opened, 1 members, 0 with a loose file of the same name\n"));
    EXPECT_THAT(log_.str(), ::testing::HasSubstr("kiv: preferences " + install + "/Preferences.ini: read\n"));
}

struct ArchiveCase {
    const char* what;
    std::vector<std::string> present; // archive files made, each holding one member
    std::vector<std::string> corrupt;
    // Read by index in the order of the getters below, so each case must give four values.
    std::vector<bool> opened; // KIV, KOF, HUD, Txt
};

class Archives : public ApplicationTest, public ::testing::WithParamInterface<ArchiveCase> { };

TEST_P(Archives, OpenWhereTheyArePresentAndWhole)
{
    const ArchiveCase& c = GetParam();
    // Each archive's single member is named after its file, KOF.rx.txt in KOF.rx for instance, so
    // a getter that answered the wrong archive would fail the Find below.
    for (const std::string& name : c.present)
        cwd_.Dir().Write(name, BuildArchive({{name + ".txt", TextBytes(name)}}, false));
    for (const std::string& name : c.corrupt)
        cwd_.Dir().Write(name, std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0x7f, 1, 2, 3});
    const auto application = Make();
    Archive* const archives[] = {application->MainArchive(), application->ObjectArchive(), application->HudArchive(),
                                 application->TextArchive()};
    const char* const names[] = {"KIV.rx", "KOF.rx", "HUD.rx", "Txt.rx"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(archives[i] != nullptr, c.opened[i]);
        // A failed EXPECT doesn't leave the loop, so the null case has to be kept away from Find.
        if (archives[i]) {
            EXPECT_TRUE(archives[i]->Find(std::string(names[i]) + ".txt"));
        }
    }
    // A file that exists but can't be read as an archive is logged as "not opened", not as
    // "missing". The match stops at the bracket, leaving the reason free to change.
    for (const std::string& name : c.corrupt)
        EXPECT_THAT(log_.str(), ::testing::HasSubstr("kiv: archive ./" + name + ": not opened ("));
}

// CorruptOne damages the second archive and expects the third and fourth to open all the same.
INSTANTIATE_TEST_SUITE_P(
    Application, Archives,
    ::testing::Values(ArchiveCase{"None", {}, {}, {false, false, false, false}},
                      ArchiveCase{"Main", {"KIV.rx"}, {}, {true, false, false, false}},
                      ArchiveCase{"Objects", {"KOF.rx"}, {}, {false, true, false, false}},
                      ArchiveCase{"Hud", {"HUD.rx"}, {}, {false, false, true, false}},
                      ArchiveCase{"Text", {"Txt.rx"}, {}, {false, false, false, true}},
                      ArchiveCase{"All", {"KIV.rx", "KOF.rx", "HUD.rx", "Txt.rx"}, {}, {true, true, true, true}},
                      ArchiveCase{"CorruptOne", {"KIV.rx", "HUD.rx", "Txt.rx"}, {"KOF.rx"}, {true, false, true, true}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ApplicationTest, LooseFileHidesItsArchiveMemberWhereTheOpenFindsIt)
{
    cwd_.Dir().Write("KIV.rx",
                     BuildArchive({{"Hall.kiv", TextBytes("packed")},
                                   {"Office.kiv", TextBytes("packed")},
                                   {"MENUBACK.TGA", TextBytes("packed")}},
                                  true));
    // Three loose files share a member's name, apart from case, but only this one lies where its
    // name is opened. Office.kiv is in a subfolder, and MenuBack.tga is in the root while that
    // name is asked for under TGA.
    cwd_.Dir().Write("hall.KIV", "loose");
    cwd_.Dir().Write("rooms/Office.kiv", "loose");
    cwd_.Dir().Write("MenuBack.tga", "loose");
    const auto application = Make();
    Archive* archive = application->MainArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->Find("Hall.kiv"));
    // Not where these names are opened: the members stay.
    EXPECT_TRUE(archive->Find("Office.kiv"));
    EXPECT_TRUE(archive->Find("TGA\\MENUBACK.TGA"));
    // The log counts matches by bare name wherever the loose file lies, hence 3 here although only
    // one member is hidden.
    EXPECT_THAT(log_.str(), ::testing::HasSubstr("opened, 3 members, 3 with a loose file of the same name\n"));
}

TEST_F(ApplicationTest, InitKeepsTheLevelAndMakesTheWindow)
{
    UseHeadlessVideo();
    cwd_.Dir().Write("Preferences.ini", "[Graphics]\nFullScreen=0\nXRes=64\nYRes=48\n");
    auto application = Make();
    ASSERT_TRUE(application->Init("Demo.lev"));
    EXPECT_EQ(application->LevelName(), "Demo.lev");
    ASSERT_NE(application->Window(), nullptr);
    EXPECT_NE(application->Window()->Window(), nullptr);
    // Init stops at the window: the renderer and the game runner are still null after it.
    EXPECT_EQ(application->GetRenderer(), nullptr);
    EXPECT_EQ(application->GetGameRunner(), nullptr);
}

TEST_F(ApplicationTest, AFailedInitShowsItsBox)
{
    UseHeadlessVideo();
    SetMessageBoxLog(Path("boxes.log"));
    // A width of 0 makes the window's creation fail, which is the failure this test needs.
    cwd_.Dir().Write("Preferences.ini", "[Graphics]\nXRes=0\n");
    EXPECT_FALSE(Make()->Init("Demo.lev"));
    SetMessageBoxLog("");
    // Each box is one line of the log: title, tab, text. Comparing the whole file also proves that
    // no second box was shown.
    EXPECT_EQ(ReadWholeFile(Path("boxes.log")), "Kiv Engine v0.08\tCan't create window.\n");
}

TEST_F(ApplicationTest, RunGameStatusAndTheTypeRegistryAfterwards)
{
    UseHeadlessVideo();
    SetMessageBoxLog(Path("boxes.log"));
    // A small window that can be made, so that Init gets through and the only box is the one about
    // the level file.
    cwd_.Dir().Write("Preferences.ini", "[Graphics]\nFullScreen=0\nXRes=64\nYRes=48\n");
    std::ostringstream log;
    EXPECT_EQ(RunGame("nosuch.lev", "", log), 1);
    SetMessageBoxLog("");
    // RunGame has destroyed the application it built by the time it returns its status.
    EXPECT_EQ(TypeRegistry::Instance().Size(), 0u);
    EXPECT_THAT(log.str(), ::testing::StartsWith("kiv: install directory .\n"));
    EXPECT_EQ(ReadWholeFile(Path("boxes.log")), "Kiv Engine v0.08\tCan't open file for input: nosuch.lev\n");
}

TEST_F(ApplicationTest, TheJoystickIsOpenedWhileTheApplicationIsBuilt)
{
    cwd_.Dir().Write("Preferences.ini", "[Misc]\nInput=1\n");
    auto application = Make();
    // Init is not called, so the device and its mode can only come from the constructor reading
    // Input=1.
    ASSERT_NE(application->Input(), nullptr);
    EXPECT_EQ(application->Input()->Mode(), InputDevice::JoystickDevice);
}

// ---- the preference writers ----

TEST_F(ApplicationTest, WritersKeepTheValueAndWriteItsText)
{
    auto application = Make();
    application->WritePreferenceDouble("Graphics", "Gamma", 0.3f);
    application->WritePreferenceBool("Mouse", "MouseInvert", true);
    // Section and key are matched without regard to case: the value reaches mipMap and joins the
    // existing [Graphics] section, while the file keeps the key as spelled here.
    application->WritePreferenceBool("graphics", "mipmap", true);
    application->WritePreferenceInt("Sounds", "Volume", -5);
    application->WritePreferenceDouble("Physics", "TimeScale", 0.5f);
    // A key that no preference field answers to is still written to the file.
    application->WritePreferenceInt("Sounds", "NoSuchKey", 7);
    EXPECT_TRUE(application->Prefs().mouse.mouseInvert);
    EXPECT_TRUE(application->Prefs().graphics.mipMap);
    EXPECT_EQ(application->Prefs().sounds.volume, -5);
    EXPECT_EQ(application->Prefs().physics.timeScale.load(), 0.5);
    // The kept value is the float widened to double, about 0.30000001, which is not equal to the
    // double 0.3; only the file's text is rounded to 0.3.
    EXPECT_EQ(application->Prefs().graphics.gamma, static_cast<double>(0.3f));
    // Sections stand in the order of their first write, and later keys join the end of their
    // section. Lines end in CR LF, with an empty line between sections.
    EXPECT_EQ(ReadWholeFile("preferences.ini"),
              "[Graphics]\r\nGamma=0.3\r\nmipmap=true\r\n\r\n"
              "[Mouse]\r\nMouseInvert=true\r\n\r\n"
              "[Sounds]\r\nVolume=-5\r\nNoSuchKey=7\r\n\r\n"
              "[Physics]\r\nTimeScale=0.5\r\n");
}

TEST_F(ApplicationTest, DoublesInTheDefaultStreamForm)
{
    // The default form keeps six significant digits, so 1234567 is cut to 1.23457e+06. It turns to
    // an exponent below 0.0001, which is why 0.004 stays plain and 0.00001 does not.
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.004f, "0.004"}, {1.0f, "1"}, {2.5f, "2.5"}, {1e-05f, "1e-05"}, {1234567.0f, "1.23457e+06"}};
    auto application = Make();
    for (const auto& c : cases) {
        application->WritePreferenceDouble("Mouse", "MouseSpeed", c.value);
        // Every pass writes the same key again, so the file must hold one replaced line, not a
        // growing list.
        EXPECT_EQ(ReadWholeFile("preferences.ini"), std::string("[Mouse]\r\nMouseSpeed=") + c.text + "\r\n");
    }
}

TEST_F(ApplicationTest, AChangeInTheInstallDirectoryIsReadAtTheNextStart)
{
    cwd_.Dir().Write("Preferences.ini", "[Graphics]\nXRes=800\n");
    auto application = Make();
    EXPECT_EQ(application->Prefs().graphics.xRes, 800);
    application->WritePreferenceInt("Graphics", "XRes", 1024);
    // The first application must be gone before the next is made, as on a real restart; the value
    // read below can then only come from the file.
    application.reset();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cwd_.Dir().Path()))
        names.push_back(entry.path().filename().string());
    // The write must reuse the file under its existing spelling. A second one named
    // preferences.ini would show up in this list where the file system tells case apart.
    EXPECT_EQ(names, std::vector<std::string>{"Preferences.ini"});
    EXPECT_EQ(Make()->Prefs().graphics.xRes, 1024);
}

} // namespace
