// Whole frames of play at 640 x 480, each renderer beside the other in the same run: the demo level
// as the game loads it (data/Demo.lev over the demo rooms, its doors, the objects of Demo.LOB, its
// navigation nets), the troops of the demo mission (Demo.KAI with Roster1.ini: the player "lead",
// his squad of three and the office's three guards) spawned as the AI library's orders spawn them,
// on the nets' nodes where the library snaps them (PlayGame.h), and the game's
// preferences (data/Preferences.ini) with the frame limit off. As in the game, the main thread makes
// the windows and waits on their events while a game thread draws. A frame is a pass of the game
// loop: the clock moves on by the real time since the last frame, the due events of both queues run
// (the world tick and the sight pass among them), and the HUD manager draws data/hud/Player.hud,
// whose view windows draw the player's eye and the rear-view mirror through the rooms' portals with
// the rifle in front, then the bars, four message lines and marks, and the renderer presents it in
// its window (Direct3D through its window presenter, OpenGL by swapping buffers).
//
// Scenes, where the game's own walk from the start reaches: the hall from the start place, facing
// south at the squad; the corridor half way along, facing the office door with the squad behind;
// the office past its door by the medkit, facing the three guards, one of the squad by the door and
// two in the corridor. Left out: the AI library (its thread, and so the squad following and the
// guards turning and fighting), sound and input.
//
// Reported per scene and renderer: frames a second, the CPU time per frame of the whole process
// (all threads, llvmpipe's too) and the share of a core that is, with the Direct3D / OpenGL ratio of
// each; medians of the repetitions. Run on one core (taskset -c 0) and on two (taskset -c 0,1).
// Headless: the offscreen SDL driver unless the environment picks another; SDL_VIDEODRIVER=x11 with
// a DISPLAY shows the frames on an X server as the game does.
#include "DemoFolder.h"
#include "RatioReporter.h"

#include "PlayGame.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The windows are the main thread's; the OpenGL game is made last, so its context is the game
// thread's current one.
struct Games {
    Games(SdlWindow& d3dWindow, SdlWindow& glWindow) : d3d(d3dWindow, true), gl(glWindow, false) { }
    Game d3d;
    Game gl;
};

// Tallied under key, "D3d/" or "Gl/" and the scene's name.
void PlayFrame(benchmark::State& state, Game* game, const Scene* scene, const std::string& key)
{
    game->Stage(*scene);
    TimeFrames(
        state, key, [&] { game->Frame(); }, [&] { game->Finish(); });
}

void PrintTable()
{
    std::printf("\nWhole frames of play, %d x %d, on %d core(s); medians of the repetitions\n", Width, Height,
                CoresGiven());
    std::printf("%-9s %-9s %8s %13s %7s\n", "scene", "renderer", "fps", "CPU ms/frame", "cores");
    for (const Scene& scene : Scenes()) {
        const auto [d3dReal, d3dCpu] = TheTally().Medians(std::string("D3d/") + scene.name);
        const auto [glReal, glCpu] = TheTally().Medians(std::string("Gl/") + scene.name);
        for (const auto& [renderer, real, cpu] :
             {std::tuple{"Direct3D", d3dReal, d3dCpu}, std::tuple{"OpenGL", glReal, glCpu}}) {
            if (real > 0)
                std::printf("%-9s %-9s %8.1f %13.2f %6.0f%%\n", scene.name, renderer, 1.0 / real, cpu * 1000.0,
                            100.0 * cpu / real);
        }
        if (d3dReal > 0 && glReal > 0 && glCpu > 0)
            std::printf("%-9s Direct3D / OpenGL: fps %.2f, CPU per frame %.2f\n", scene.name, glReal / d3dReal,
                        d3dCpu / glCpu);
    }
}

// The game thread's work: the games made, every benchmark run, the table printed, the games gone
// (before the statics the HUD's text uses, the font library).
void RunBenchmarks(SdlWindow& d3dWindow, SdlWindow& glWindow)
{
    Games games(d3dWindow, glWindow);
    for (const Scene& scene : Scenes()) {
        for (const auto& [prefix, game] : {std::pair{"Gl/", &games.gl}, std::pair{"D3d/", &games.d3d}}) {
            const std::string key = prefix + std::string(scene.name);
            benchmark::RegisterBenchmark(key.c_str(), PlayFrame, game, &scene, key)->Apply(AsPlayFrames);
        }
    }
    RunAndPrint(PrintTable);
}

} // namespace

// As in the game, the main thread makes the windows and waits on their events while a game thread
// draws: the window system's traffic falls on both threads as it does in play.
int main(int argc, char** argv)
{
    if (!StartPlayBenchmarks(argc, argv, 10, 0.5))
        return 1;
    const DemoFolder folder;
    const std::unique_ptr<SdlWindow> d3dWindow = PlayWindow(true);
    const std::unique_ptr<SdlWindow> glWindow = PlayWindow(false);
    RunOnGameThread([&] { RunBenchmarks(*d3dWindow, *glWindow); });
    benchmark::Shutdown();
    return 0;
}
