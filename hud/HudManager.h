#pragma once
// Everything the game shows in two dimensions, and every frame: up to three open screens (main,
// overlay, top), the loading and statistics screens, four message lines, the frame-rate counter
// and the menu sounds. It routes keys, clicks, pointer moves and focus to the open screens and
// computes the camera seen from a character. One per application, made by the game thread after
// the renderer and sound system and gone before them; the application finds it through
// AppContext::Hud().
//
// Threads: everything runs on the game thread, except AddMessage and GetScreenName, which the main
// thread reaches too (speech status lines, the ParentHUD key, the pointer's right button): the
// message lines are under a mutex and the main slot is atomic. Draw and DrawLoading hold the
// application's render token while they draw and give it back on every way out.
#include "core/Color4.h"
#include "core/Vertex3.h"
#include "hud/Hud.h"
#include "hud/HudBindings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HudCache;
class HudElement;
class HudHost;
class HudManager;
class Renderer;
class Room;
class Sound;
class View;
struct CharacterEye;

// The application's HUD manager reached through a host; null without a host (while a file loads)
// and while the application has no manager.
HudManager* ManagerOf(HudHost* host);

class HudManager {
public:
    static constexpr std::int32_t MessageLines = 4;
    // How long Draw and DrawLoading wait for the render token before they skip.
    static constexpr std::int32_t TokenWaitMs = 20;

    struct MessageLine {
        std::string text;
        // A negative alpha: no colour of its own (the element's colour stands in).
        Color4 colour{0.0f, 0.0f, 0.0f, -1.0f};
        // System milliseconds.
        std::int32_t expiry = 0;
    };

    // Loads the loading and statistics screens when their names are not empty (their errors pass
    // to the caller) and the menu sounds the preferences name. Tests give creators and bindings of
    // their own.
    HudManager(HudHost& host, const std::string& loadingHud, const std::string& statsHud,
               HudCreatorTable creators = StandardHudCreators(), HudBindings bindings = HudBindings());
    ~HudManager();
    HudManager(const HudManager&) = delete;
    HudManager& operator=(const HudManager&) = delete;

    // Each loads the file through the cache into its slot (an empty name empties it; a load that
    // fails leaves it empty and throws), then runs the due real-time events. A main screen opened
    // again in place of another starts over on its first item (its old focus dropped); it then
    // gets Update, ExpandText and TakeFocus, each only while it is still the main screen.
    HudElement* OpenMainScreen(const std::string& name);
    HudElement* OpenOverlay(const std::string& name);
    HudElement* OpenTopOverlay(const std::string& name);
    // Through the cache, leaving the slots alone.
    HudElement* LoadHud(const std::string& name);

    // One frame; skipped when the render token cannot be had within TokenWaitMs. Without Display2D
    // it shows the player's view; without a player, no view.
    void Draw(Renderer& renderer);
    // The loading screen, while a level loads; game thread only. The due real-time events run
    // even when the frame is skipped.
    void DrawLoading(Renderer& renderer);

    // A negative time means the "MessageTime" preference. A fifth line pushes the oldest out.
    // With KIV_MESSAGE_LOG set, the line is also appended to that file.
    void AddMessage(const std::string& text, const Color4& colour, std::int32_t timeMs);
    // Drops the lines whose expiry is before now.
    void ExpireMessages();
    void ClearMessages();
    // Line 1 (the oldest shown) to 4; empty without text.
    std::string GetMessage(std::int32_t line) const;
    // The lines shown, oldest first.
    std::vector<MessageLine> Messages() const;
    // Line 1 to MessageLines's own colour, when it is shown and has one: drawn each frame, so
    // without copying the lines.
    std::optional<Color4> MessageColour(std::int32_t line) const;

    // After the window changed size or moved.
    void RefreshAll();

    // Each uses the screens as they stood when the call began, so input that opens a screen does
    // not also land on it. Keys go to the main screen, then the overlay; clicks and moves the
    // other way round.
    void OnKey(std::uint8_t key);
    void OnClick(Vertex2 point);
    void OnPointerMove(Vertex2 point);
    // These act on the main screen and do nothing without one.
    void ScrollUp(std::int32_t value);
    void ScrollDown(std::int32_t value);
    void FocusNext();
    void FocusPrev();
    void TakeFocus();
    void DropFocus();
    void Update();
    // The main screen's name; empty when none is open.
    std::string GetScreenName() const;

    void PlaySelectSound();
    void PlayButtonSound();
    void PlayAdjustSound();
    void PlayBackSound();

    // Once per drawn frame: every second the frame rate is computed and the renderer's draw
    // counters are rolled.
    void CountFrame(Renderer& renderer);
    float FrameRate() const { return frameRate_; }

    // The camera of the in-game view and of view windows: with a room, that room's own camera;
    // else from the character's eyes (or those of the troop a non-zero viewer id selects), with
    // the walking bob and the roll of a dead or dying character. Null without a character and
    // while a level loads. The view is one object kept for the whole run and copied from the
    // application's main view at every call.
    View* ViewFromCharacter(const CharacterEye* character, Room* room, std::int32_t viewerId);
    View* ViewFromPlayer();

    bool StatsShown() const { return showStats_.load(); }
    void ToggleStats()
    {
        showStats_.store(!showStats_.load());
        ++changes_;
    }

    // Counts what changed the screens other than through time: a screen opened, input routed to
    // them, message lines added, expired or cleared. Any thread reads it; a frame drawn when it
    // and the game's events stood still shows the same picture unless the frame before moved.
    std::uint64_t Changes() const { return changes_.load(); }
    // Whether the last frame showed something that moves on by itself: the 3-D view, a scene
    // still playing, a view of the world while its clock runs, a highlight on its way.
    bool FrameMoves() const { return frameMoves_; }
    // Elements call it while they draw something that moves.
    void NoteMoving() { frameMoves_ = true; }

    HudElement* MainScreen() const { return main_.load(); }
    HudElement* Overlay() const { return overlay_; }
    HudElement* TopOverlay() const { return top_; }
    HudElement* LoadingScreen() const { return loading_; }
    HudElement* StatsScreen() const { return stats_; }
    HudCache& Cache() { return *cache_; }
    const HudBindings& Bindings() const { return bindings_; }

    // What the bindings keep for the whole run: the settings screens' test value and string, and
    // the level help text with the level it was read for. Game thread.
    struct BindingState {
        float testValue = 0.0f;
        std::string testString;
        std::string helpLevel;
        std::string helpText;
    };
    BindingState& BindingValues() { return bindingState_; }

private:
    enum SoundIndex { SelectSound, ButtonSound, AdjustSound, BackSound };

    void PlayMenuSound(SoundIndex index);
    // Debug builds stop when a game-thread entry is called from another thread.
    void AssertGameThread() const;
    void ExpireMessagesLocked(std::int32_t now);

    HudHost& host_;
    std::int32_t messageTimeMs_;
    std::int32_t frameWindowStart_;
    std::int32_t framesInWindow_ = 0;
    float frameRate_ = 0.0f;
    HudBindings bindings_;
    std::unique_ptr<HudCache> cache_;
    HudElement* overlay_ = nullptr;
    std::atomic<HudElement*> main_{nullptr};
    HudElement* top_ = nullptr;
    HudElement* loading_ = nullptr;
    HudElement* stats_ = nullptr;
    mutable std::mutex messagesLock_;
    std::array<MessageLine, MessageLines> lines_;
    std::int32_t lineCount_ = 0;
    std::atomic<bool> showStats_{false};
    std::atomic<std::uint64_t> changes_{0};
    bool frameMoves_ = true;
    std::array<Sound*, 4> sounds_{};
    std::unique_ptr<View> view_;
    BindingState bindingState_;
};
