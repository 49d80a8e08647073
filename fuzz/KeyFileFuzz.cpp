// Key files over hostile bytes: read into the play table, which then binds only key codes it knows
// (0 to 96), and whose bindings read back from their own text bind the same again.
#include "app/CommandHost.h"
#include "app/GameCommands.h"
#include "app/KeyBindings.h"
#include "app/LevelEditor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Loading calls no handler, so the host is never asked for anything.
class NoHost final : public CommandHost {
public:
    AppContext& App() override { std::abort(); }
    std::int32_t GameTime() const override { return 0; }
    GameWorld& CommandWorld() override { std::abort(); }
    ScreenshotCounter& Screenshots() override { std::abort(); }
    void PostClose() override { }
    std::int32_t NextPointerMode() override { return 0; }
    void PushToTalk(bool) override { }
    std::string MainScreenName() override { return {}; }
    void PostHudKey(std::uint8_t, std::int32_t) override { }
    Preferences& PlayPrefs() override { std::abort(); }
    void OpenScreen(const std::string&) override { }
    void ShowBriefing() override { }
    void ShowScreen(const std::string&) override { }
    void ToggleStats() override { }
    void PlayBackSound() override { }
    void NextTroopIndex() override { }
    void TogglePause() override { }
    NavMutex* NavLock() override { return nullptr; }
    bool AiBound() const override { return false; }
    LevelEditor& Editor() override { return editor; }
    Renderer* RoomRenderer() override { return nullptr; }
    LevelEditor editor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NoHost host;
    KeyInput input;
    // No key file there: the defaults, then the fuzzed text in their place.
    GameCommands table(host, input, "/nonexistent/kiv-fuzz/GameKeys.dat");
    table.LoadText(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = table.BindingsText();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        const std::size_t end = text.find("\r\n", at);
        if (equals == std::string::npos || end == std::string::npos || equals > end)
            std::abort();
        if (std::stoi(text.substr(equals + 1, end - equals - 1)) > KeyBindings::MaxCode)
            std::abort();
        at = end + 2;
    }
    table.LoadText(text);
    if (table.BindingsText() != text || table.Changed())
        std::abort();
    return 0;
}
