// Frames at 640 x 480 through the OpenGL renderer as the game draws them: `Hall`, the demo hall
// alone from its camera, with its textures and lights, cleared, drawn and waited for (glFinish);
// and `Soldiers:N`, whole frames of play (PlayGame.h: the demo level, the HUD with the player's eye
// and the rear-view mirror, the present) with a crowd of 0, 10, 100 or 1,000 demo soldiers placed as
// the game places the crowd mission's (CrowdMission.h, which kiv_crowd_mission writes for the game):
// the player by the hall's north wall facing south down the hall, the crowd in rows from just before
// him to the far wall, snapped to the hall's navigation net as the AI library snaps them. The crowd
// is spawned again whenever the next run asks for another size.
//
// Reported as frames a second and CPU milliseconds per frame of the whole process (the rasteriser's
// threads too), medians of the repetitions, with the goals for two cores on llvmpipe (taskset -c
// 0,1, LP_NUM_THREADS=2): 100 soldiers at 300 or more, 1,000 at 60 or more. Unless told otherwise
// each benchmark runs 20 times, all in random order. As in the game, the main thread makes the
// window and waits on its events while a game thread draws. Headless: the offscreen SDL driver unless
// the environment picks another.
#include "CrowdMission.h"
#include "DemoFolder.h"
#include "PlayGame.h"
#include "RatioReporter.h"

#include "render/KivCamera.h"
#include "world/RoomTemplate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::size_t>& CrowdSizes()
{
    static const std::vector<std::size_t> sizes = {0, 10, 100, 1000};
    return sizes;
}

std::string Name(std::size_t soldiers)
{
    return "Soldiers:" + std::to_string(soldiers);
}

// The crowd mission's file in the working directory (the demo folder).
std::string MissionFile(std::size_t soldiers)
{
    const std::string path = "Crowd" + std::to_string(soldiers) + ".KAI";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << crowd::MissionText(soldiers);
    return path;
}

class Crowds {
public:
    explicit Crowds(SdlWindow& window) : game_(window, false, MissionFile(0)) { }

    void Show(std::size_t soldiers)
    {
        if (soldiers == shown_)
            return;
        game_.Respawn(MissionFile(soldiers));
        shown_ = soldiers;
    }

    void HallFrame()
    {
        PlayWorld& world = game_.World();
        Renderer& renderer = *world.renderer;
        RoomTemplate& hall = world.GetRoom(1)->GetTemplate();
        renderer.Clear(true, true);
        hall.camera->Apply(renderer);
        renderer.SetFocal(View::DefaultFocal);
        renderer.SetNearFar(View::DefaultNear, View::DefaultFar);
        renderer.BindTexture(0);
        hall.DrawAt(renderer, Matrix34(), nullptr);
        renderer.Flush();
        glFinish();
    }

    Game& PlayGame() { return game_; }

private:
    Game game_;
    std::size_t shown_ = 0;
};

void PrintTable()
{
    std::printf("\nFrames at %d x %d through OpenGL on %d core(s); medians of the repetitions\n", Width, Height,
                CoresGiven());
    std::printf("%-15s %8s %13s %7s  %s\n", "frame", "fps", "CPU ms/frame", "cores", "goal");
    std::vector<std::pair<std::string, double>> rows = {{"Hall", 0.0}};
    for (std::size_t soldiers : CrowdSizes())
        rows.emplace_back(Name(soldiers), soldiers == 100 ? 300.0 : soldiers == 1000 ? 60.0 : 0.0);
    for (const auto& [name, goal] : rows) {
        const auto [real, cpu] = TheTally().Medians(name);
        if (real <= 0)
            continue;
        std::printf("%-15s %8.1f %13.2f %6.0f%%", name.c_str(), 1.0 / real, cpu * 1000.0, 100.0 * cpu / real);
        if (goal > 0)
            std::printf("  %.0f or more: %s", goal, 1.0 / real >= goal ? "met" : "NOT met");
        std::printf("\n");
    }
}

void RunBenchmarks(SdlWindow& window)
{
    Crowds crowds(window);
    benchmark::RegisterBenchmark("Hall", [&](benchmark::State& state) {
        TimeFrames(
            state, "Hall", [&] { crowds.HallFrame(); }, [] { glFinish(); });
    })->Apply(AsPlayFrames);
    for (std::size_t soldiers : CrowdSizes()) {
        benchmark::RegisterBenchmark(Name(soldiers).c_str(), [&crowds, soldiers](benchmark::State& state) {
            crowds.Show(soldiers);
            TimeFrames(
                state, Name(soldiers), [&] { crowds.PlayGame().Frame(); }, [&] { crowds.PlayGame().Finish(); });
        })->Apply(AsPlayFrames);
    }
    RunAndPrint(PrintTable);
}

} // namespace

int main(int argc, char** argv)
{
    if (!StartPlayBenchmarks(argc, argv, 20, 0.5))
        return 1;
    const DemoFolder folder;
    const std::unique_ptr<SdlWindow> window = PlayWindow(false);
    RunOnGameThread([&] { RunBenchmarks(*window); });
    benchmark::Shutdown();
    return 0;
}
