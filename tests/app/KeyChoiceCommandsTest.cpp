// The HUD's key rows rebinding the real play table: what GameCommands holds and writes to its key
// file after a capture, an Esc or a capture cut short.
#include "tests/app/CommandFakes.h"
#include "tests/support/HudScreen.h"
#include "tests/support/ScanCodes.h"
#include "tests/support/TempDir.h"

#include "app/GameCommands.h"
#include "hud/KeyChoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

class KeyChoiceCommandsTest : public ::testing::Test {
protected:
    KeyChoiceCommandsTest()
    {
        ReadTable();
        screen.host.playTable = FakeHudHost::PlayTable{
            [this](const std::string& name) { return commands->GetKeys(name); },
            [this](std::uint8_t key, const std::string& name) { commands->Bind(key, name); },
            [this](const std::string& name) { commands->Unbind(name); }, [this] { commands->MarkChanged(); }};
        root = &screen.Open("[Screen]\nType=KeyChoice\nKeyFunc=Trigger\nWidth=0.25\nHeight=0.05\nFontSize=0.04\n"
                            "PressText=?\n");
    }

    // A table read from a key file of the defaults, so nothing is written back unless it changes.
    void ReadTable()
    {
        commands.reset();
        std::filesystem::remove(KeyFile());
        commands = std::make_unique<GameCommands>(host, input, KeyFile());
        commands.reset();
        commands = std::make_unique<GameCommands>(host, input, KeyFile());
        ASSERT_FALSE(commands->Changed());
    }
    std::string KeyFile() const { return (dir.Path() / "GameKeys.dat").string(); }
    KeyChoice& Choice() { return dynamic_cast<KeyChoice&>(*root); }
    std::pair<std::string, std::string> Shown()
    {
        screen.Draw(*root);
        return {Choice().FirstText(), Choice().SecondText()};
    }
    void Press(std::uint8_t key) { screen.manager->OnKey(key); }
    // The codes the key file gives the command once the table is gone, in file order.
    std::string Saved(const std::string& name)
    {
        commands.reset();
        std::ifstream file(KeyFile());
        std::string line;
        std::string codes;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind(name + "=", 0) == 0)
                codes += (codes.empty() ? "" : ",") + line.substr(name.size() + 1);
        }
        return codes;
    }

    TempDir dir;
    WorldFixture fixture;
    FakeCommandHost host{fixture.world};
    KeyInput input;
    std::unique_ptr<GameCommands> commands;
    HudScreen screen;
    HudElement* root = nullptr;
};

TEST_F(KeyChoiceCommandsTest, ShowsTheDefaultKeysOfTheCommand)
{
    // The defaults: Ctrl, then the left mouse button.
    EXPECT_EQ(commands->GetKeys("Trigger"), std::string("\x1d\x5e"));
    EXPECT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string("L Mouse")));
}

TEST_F(KeyChoiceCommandsTest, EnterOnTwoKeysUnbindsThemAndTheNextKeyIsTheOnlyOne)
{
    Press(Enter);
    EXPECT_EQ(Choice().GetState(), KeyChoice::WaitingFirst);
    EXPECT_EQ(commands->GetKeys("Trigger"), "");
    Press(Space);
    EXPECT_EQ(commands->GetKeys("Trigger"), std::string("\x39"));
    EXPECT_EQ(Shown(), std::make_pair(std::string("SPACE"), std::string(" ")));
    EXPECT_EQ(Saved("Trigger"), "57");
}

TEST_F(KeyChoiceCommandsTest, WithNoKeyThenOneKeyTheCapturesFillBothPlaces)
{
    commands->Unbind("Trigger");
    Press(Enter);
    EXPECT_EQ(Choice().GetState(), KeyChoice::WaitingFirst);
    Press(KeyA);
    Press(Enter);
    EXPECT_EQ(Choice().GetState(), KeyChoice::WaitingSecond);
    Press(LeftMouse);
    EXPECT_EQ(commands->GetKeys("Trigger"), std::string("\x1e\x5e"));
    EXPECT_EQ(Shown(), std::make_pair(std::string("A"), std::string("L Mouse")));
}

TEST_F(KeyChoiceCommandsTest, TheRemovalIsSavedAfterEscCodeZeroOrACaptureCutShort)
{
    for (const char* how : {"Esc", "code 0", "Deactivate"}) {
        SCOPED_TRACE(how);
        ReadTable();
        screen.manager->Update();
        ASSERT_EQ(Shown(), std::make_pair(std::string("Ctrl"), std::string("L Mouse")));
        Press(Enter);
        if (std::string(how) == "Esc")
            Press(Esc);
        else if (std::string(how) == "code 0")
            Press(0);
        else
            Choice().Deactivate(&screen.host);
        EXPECT_EQ(Choice().GetState(), KeyChoice::Idle);
        EXPECT_EQ(screen.host.keyTable, HudKeyTable::Hud);
        EXPECT_EQ(commands->GetKeys("Trigger"), "");
        // Nothing names Trigger in the written file: its keys are gone for the next run too.
        EXPECT_EQ(Saved("Trigger"), "");
    }
}

} // namespace
