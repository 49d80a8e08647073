// The HUD's cost to the game thread in play, the in-game display drawn as the game draws it: the
// demo level and mission in play (PlayGame.h) and the HUD manager drawing data/hud/Player.hud
// through the OpenGL renderer at 640 x 480, whose view windows draw the player's eye and the
// rear-view mirror, then the bars, the count-down, four message lines and the marks over them, and
// the renderer presents the frame. As in the game, the main thread makes the window and waits on
// its events while a game thread draws, and frames are shown under the frame limit of the game's
// default preferences: between paced frames the GL library's rasteriser has finished and the world
// has moved on, and the display's draws then cost what they cost in play (back to back, they cost
// a third of it).
//
// Each iteration is two passes of the game loop: one with Player.hud, then one with the same
// screen cut to its two view windows (its root list's first two entries). The world, the views
// and the present are the same in both, so the difference of their CPU times on the game thread is
// what the display's own elements add to a frame of play (the goal: under 0.05 ms); each pass is
// timed with the thread's CPU clock, and the pairs follow the world as it moves. Scenes: the hall
// from the start place, facing the squad, and the office with the three guards in view. 20
// repetitions, in random order; the medians of their means are printed. Headless: the offscreen
// SDL driver unless the environment picks another.
#include "DemoFolder.h"
#include "PlayGame.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Player.hud as PlayerViews.hud (a screen's root section is named after its file) with its root
// list cut to its first two entries, the view windows.
std::string ViewsOnly(const std::string& screen)
{
    const std::string full = "[Player]\nType=List\nNum=17\n";
    const std::size_t at = screen.find(full);
    if (at == std::string::npos) {
        std::fprintf(stderr, "Player.hud's root list is not the one this benchmark cuts\n");
        std::exit(1);
    }
    std::string views = screen;
    views.replace(at, full.size(), "[PlayerViews]\nType=List\nNum=2\n");
    return views;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void HudOverViews(benchmark::State& state, Game* game, const Scene* scene)
{
    game->Stage(*scene);
    HudManager& hud = game->Manager();
    // The first frames draw the text bitmaps; later ones only show them.
    hud.OpenMainScreen("Player.hud");
    for (int i = 0; i < 3; ++i)
        game->Frame();
    double player = 0.0;
    double views = 0.0;
    // Strictly one after the other: the display's texts are never two frames out of the renderer's
    // atlas, which would let them go and upload them again, as play never does.
    for (auto _ : state) {
        for (const bool full : {true, false}) {
            hud.OpenMainScreen(full ? "Player.hud" : "PlayerViews.hud");
            const double start = ThreadCpuSeconds();
            game->Frame();
            (full ? player : views) += ThreadCpuSeconds() - start;
        }
    }
    game->Finish();
    const auto frames = static_cast<double>(state.iterations());
    if (frames > 0) {
        state.counters["player_ms"] = player / frames * 1000.0;
        state.counters["views_ms"] = views / frames * 1000.0;
        state.counters["hud_ms"] = (player - views) / frames * 1000.0;
    }
}

// Prints the medians of the repetitions' means, scene by scene.
class HudReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.counters;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Print() const
    {
        for (const auto& [name, counters] : medians_) {
            const auto at = [&](const char* counter) {
                const auto found = counters.find(counter);
                return found == counters.end() ? 0.0 : found->second.value;
            };
            std::printf("%s: a frame of play takes %.3f ms of the game thread's CPU with the display, %.3f ms "
                        "without; the display adds %.4f ms (goal under 0.050 ms)\n",
                        name.c_str(), at("player_ms"), at("views_ms"), at("hud_ms"));
        }
    }

private:
    std::map<std::string, benchmark::UserCounters> medians_;
};

// The game thread's work: the game made, the benchmarks run, the game gone before the statics the
// HUD's text uses. The hall with the squad in view; the office with the guards and one of the
// squad.
void RunBenchmarks(SdlWindow& window)
{
    Game game(window, false, Data + "/Demo.KAI", true);
    game.Host().files["PlayerViews.hud"] = ViewsOnly(game.Host().files["Player.hud"]);
    for (const Scene& scene : Scenes()) {
        if (std::string(scene.name) != "Corridor")
            benchmark::RegisterBenchmark((std::string("HudOverViews/") + scene.name).c_str(), HudOverViews, &game,
                                         &scene)
                ->Unit(benchmark::kMillisecond);
    }
    HudReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
}

} // namespace

int main(int argc, char** argv)
{
    if (!StartPlayBenchmarks(argc, argv, 20, 0.3))
        return 1;
    const DemoFolder folder;
    const std::unique_ptr<SdlWindow> window = PlayWindow(false);
    RunOnGameThread([&] { RunBenchmarks(*window); });
    benchmark::Shutdown();
    return 0;
}
