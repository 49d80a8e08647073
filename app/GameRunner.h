#pragma once
// The game thread's main loop and the game's state. This first runner opens the level file (there
// is no level loader yet, so a missing level stops the game with its error) and then runs passes
// until the state becomes Quit or the quit flag is raised: the frame's time, the game thread's
// messages, the due real-time events, the input device, the frame count and one frame, cleared
// and shown.
#include <atomic>
#include <cstdint>

class Application;

class GameRunner {
public:
    enum State : std::int32_t {
        Quit = 1,
        StartScreens = 2,
        Loading = 3,
        Playing = 4,
        MenuScreen = 5,
        AfterBriefing = 6,
        Briefing = 7,
    };
    // Real-time events run for at most this long per pass.
    static constexpr std::int32_t EventBudgetMs = 200;
    // A frame that cannot take the render token within this long is skipped.
    static constexpr std::int32_t FrameTokenWaitMs = 20;

    explicit GameRunner(Application& app) : app_(app) { }
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Game thread.
    void Run();
    // The due real-time events, for at most EventBudgetMs; nothing off the game thread.
    void PumpEvents();
    // Any thread; returns the state before.
    std::int32_t SetState(std::int32_t state) { return state_.exchange(state); }
    std::int32_t GetState() const { return state_.load(); }

private:
    void DrawFrame();

    Application& app_;
    // The level is being loaded until its loader exists.
    std::atomic<std::int32_t> state_{Loading};
};
