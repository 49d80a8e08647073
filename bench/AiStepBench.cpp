// The AI's share of one core in a minute of play: the AI library itself (libNpcMind.so, loaded and
// bound by the game's own binding, so it runs on its own thread, "kiv-ai", as in play) on the game's
// world as the game plays it, paced in real time.
//
// The level is the crowd level of bench_world_tick (five copies of the demo level: hall, corridor
// and office with their doors and objects), loaded as the game loads it, with its navigation nets.
// The mission: the player and 16 NPCs of his side standing in the first hall, escorting him by the
// mission's default cover; 16 of the other side in four squads, each defending the hall of another
// copy on a patrol round it. The game's steps are the game's own: the arrivals of the placed
// objects, the mission start told to the library, the library's spawn orders placing the troops
// (roster, object files), the 40 ms world tick walking its move orders and reporting arrivals, the
// 500 ms sight pass, the library's timed callbacks and node flushes run from the game-time and
// real-time queues, and its callbacks reading the world under the registry's lock. The clock is
// the game's own (GameClock on the system timer), read live by both threads as in play. The
// calling thread is the game thread: each 16 ms it reads the clock and runs what fell due. Nothing
// draws, sounds or takes input; the player stands where the mission put him, as a player who
// touches nothing does.
//
// After SettleMs of play (the NPCs placed and in formation), the AI thread's CPU time over the next
// minute is the figure: "the AI takes p% of one core" (goal under 5%). The game thread's CPU time
// over the same minute (the world tick, the sight pass, the library's receiver and timed callbacks
// there) is a counter beside it. The game's own figure for the same mission comes from
// scripts/ai-play, which plays the files that `bench_ai_step --write-mission=DIR` writes into a copy
// of the run folder.
#include "DemoFolder.h"
#include "DemoLevelWorld.h"
#include "LevelCopiesCrowd.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "aibridge/LevelNavigation.h"
#include "app/GameClock.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/TimedCallbackEvent.h"
#include "platform/SharedLibrary.h"
#include "world/AiMessageSink.h"
#include "world/ObjectRegistry.h"
#include "world/Room.h"

#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const std::string Data = KIV_DATA;
// bench_world_tick's crowd level: five copies of the demo level.
constexpr int Copies = 5;
constexpr int Escorts = 16;
constexpr int DefenderSquads = 4;
constexpr int SquadSize = 4;
// Where Demo.KAI places the player in the hall; the escorts stand clear of him by this much.
constexpr float PlayerX = 28.0f;
constexpr float PlayerY = 15.0f;
constexpr float PlayerClearance = 4.0f;
// The defenders' patrol round their hall, clear of its pillar and crate.
constexpr float PatrolRoute[][2] = {{5, 5}, {35, 12}, {34, 26}, {5, 26}};
// The game thread's pace; play before the timed minute.
constexpr std::chrono::milliseconds FrameStep{16};
constexpr std::int32_t SettleMs = 5000;
constexpr std::int32_t MinuteMs = 60000;
constexpr int Repetitions = 2;
constexpr const char* AiThreadName = "kiv-ai";
constexpr const char* WriteMissionFlag = "--write-mission=";

// ---- the mission ----

std::string NpcText(std::size_t index, const levelcopies::Spot& spot, int control, int classId, int team, int squad,
                    const char* squadName)
{
    const std::string section = levelcopies::NpcSection(index);
    const std::string callSign = levelcopies::CallSign(index);
    return FormatText("\n[%s]\nROOM=%d\nLOCATION=%g,%g,%g\nCONTROL=%d\nSEED=%zu\nCLASSID=%d\nTEAMID=%d\nSQUADID=%d\n"
                      "SQUADNAME=%s\nFIRETEAMID=1\nCALLSIGN=%s\nNICKNAME=%s\n",
                      section.c_str(), spot.room, static_cast<double>(spot.location.x),
                      static_cast<double>(spot.location.y), static_cast<double>(spot.location.z), control, index + 1,
                      classId, team, squad, squadName, callSign.c_str(), section.c_str());
}

// The player and the escorts in the first hall, each defending squad in the hall of the next copies;
// the escorts and defenders on the lattice spots of the hall's net (bench_world_tick's), lowered
// onto the floor by the library rather than stacked on its nodes.
std::vector<levelcopies::Spot> MissionSpots(Level& level)
{
    std::vector<levelcopies::Spot> lattice;
    for (const levelcopies::Spot& spot : levelcopies::LatticeSpots(*level.GetRoom(1), 1)) {
        const float dx = spot.at.x - PlayerX;
        const float dy = spot.at.y - PlayerY;
        if (dx * dx + dy * dy >= PlayerClearance * PlayerClearance)
            lattice.push_back(spot);
    }
    if (lattice.size() < static_cast<std::size_t>(Escorts))
        throw KivError("The hall has standing room for " + std::to_string(lattice.size()) + " escorts");
    std::vector<levelcopies::Spot> spots = {{1, {PlayerX, PlayerY, 0.0f}, {PlayerX, PlayerY, 0.0f}}};
    levelcopies::TakeEvenly(lattice, Escorts, spots);
    for (int squad = 0; squad < DefenderSquads; ++squad) {
        std::vector<levelcopies::Spot> defenders;
        levelcopies::TakeEvenly(lattice, SquadSize, defenders);
        for (levelcopies::Spot& spot : defenders) {
            spot.room = levelcopies::RoomOf(squad + 1, 1);
            spots.push_back(spot);
        }
    }
    return spots;
}

std::string EscortMissionText(const std::vector<levelcopies::Spot>& spots)
{
    std::string blue;
    std::string red;
    std::string holds;
    std::string objectives;
    std::string npcs;
    std::string route;
    for (const auto& point : PatrolRoute)
        route += FormatText("%s%g,%g,0", route.empty() ? "" : ",", static_cast<double>(point[0]),
                            static_cast<double>(point[1]));
    for (int squad = 0; squad < DefenderSquads; ++squad) {
        holds += FormatText("%sRedHold%d", squad == 0 ? "" : ",", squad + 1);
        objectives +=
            FormatText("\n[RedHold%d]\nTYPE=201\nOBJECTIVEID=%d\nROOM=%d\nPRIORITY=10\nPATROLPTS=%zu\n"
                       "ROUTE=%s\n",
                       squad + 1, squad + 1, levelcopies::RoomOf(squad + 1, 1), std::size(PatrolRoute), route.c_str());
    }
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const std::string name = levelcopies::NpcSection(k);
        if (k == 0) {
            blue = name;
            npcs += NpcText(k, spots[k], 0, 1, 50, 1, "lead") + "TARGETID=901\n";
        } else if (k <= static_cast<std::size_t>(Escorts)) {
            blue += "," + name;
            npcs += NpcText(k, spots[k], 1, 3, 50, 1, "squad");
        } else {
            red += (red.empty() ? "" : ",") + name;
            const int squad = static_cast<int>(k - Escorts - 1) / SquadSize;
            npcs += NpcText(k, spots[k], 1, 13, 100, 2 + squad, "guards");
        }
    }
    return "[Speech]\nACKNOWLEDGEMENTS=T\n\n[CurrentMission]\nTHISMISSION=Escort\nSEED=1234\nDEFAULTCOVERME=T\n"
           "OUTSIDEROOM=1\nTEAMS=Blue,Red\n\n[Escort]\nBlue=BlueTeam\nRed=RedTeam\n\n[BlueTeam]\nTYPE=1\nTEAMID=50\n"
           "STARTNPCS=" +
        blue + "\n\n[RedTeam]\nTYPE=1\nTEAMID=100\nMISSIONOBJECTIVES=" + holds + "\nSTARTNPCS=" + red + "\n" +
        objectives + npcs;
}

// The run folder's preferences, and the working directory as the install directory.
void ReadGamePreferences(DemoLevelWorld& world)
{
    world.app.installDir = ".";
    world.app.prefs.Read(IniFile(Data + "/Preferences.ini", true));
}

// The level's and the mission's files in the folder (the roster's additions too); the working
// directory holds the demo's rooms, on which the spots are found.
std::size_t WriteMissionFiles(const std::string& folder)
{
    levelcopies::WriteLevel(".", Copies);
    DemoLevelWorld world(Data);
    ReadGamePreferences(world);
    world.LoadLevel("Crowd.lev", "Crowd.lev", "Crowd.LOB");
    NavMutex navMutex;
    BuildLevelNavigation(*world.level, world.app, navMutex);
    const std::vector<levelcopies::Spot> spots = MissionSpots(*world.level);
    if (folder != ".")
        levelcopies::WriteLevel(folder, Copies);
    levelcopies::WriteText(folder + "/Crowd.KAI", EscortMissionText(spots));
    levelcopies::AddToRoster(folder, spots.size(), Data + "/Roster1.ini");
    return spots.size();
}

// ---- the threads' CPU time ----

// The thread of this process with that name; 0 when there is none.
pid_t FindThread(std::string_view name)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        if (std::getline(comm, text) && text == name)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU clock of another thread of this process, made from its id as pthread_getcpuclockid makes
// it from a thread handle, which the library's thread does not give away.
clockid_t ThreadCpuClock(pid_t thread)
{
    constexpr unsigned PerThreadSchedClock = 6;
    return static_cast<clockid_t>((~static_cast<unsigned>(thread) << 3) | PerThreadSchedClock);
}

// ---- the game's world with the library bound ----

// What passed between the game and the library, as the game thread saw it.
struct PlayCounts {
    // Messages to the library, and among them arrivals at a move's target and sight reports.
    std::int64_t sent = 0;
    std::int64_t arrivals = 0;
    std::int64_t sightReports = 0;
    // The library's move orders and timed callbacks that the game carried out.
    std::int64_t moves = 0;
    std::int64_t callbacks = 0;
};

// As the application binds the library: its messages leave through the game's outbox, its orders
// come back through the game's dispatch as events on the queues, its callbacks read this world
// under the registry's lock, and the clock both threads read is the game's, started as the game's
// window starts it, when the world is made.
class AiWorld final : public DemoLevelWorld, public AiMessageSink {
public:
    AiWorld() : DemoLevelWorld(Data)
    {
        ReadGamePreferences(*this);
        gameClock_.GetTime();
    }
    ~AiWorld() override
    {
        // As the game ends: the library's thread first, then what its orders queued, then the world.
        binding.CloseAi();
        app.gameTime.Flush();
        app.realTime.Flush();
        objects.Clear();
        level.reset();
    }
    AiWorld(const AiWorld&) = delete;
    AiWorld& operator=(const AiWorld&) = delete;

    WorldLock& GetWorldLock() override { return objects.Lock(); }
    std::int32_t GameTime() const override { return gameClock_.GetTime(); }
    AiMessageSink* AiMessages() override { return this; }
    // Counts what goes to the outbox.
    void Send(AiMessagePtr message) override
    {
        ++counts.sent;
        if (message && message->GetType() == ArrivedMessage::Type)
            ++counts.arrivals;
        if (message && message->GetType() == PlayerVisibleMessage::Type)
            ++counts.sightReports;
        outbox.Send(std::move(message));
    }
    void FlushNavDeletions(AiSignal* done) override { binding.FlushPending(done); }
    bool AiOpen() const override { return binding.IsOpen(); }

    // The level loaded on the game's steps: the library bound first, as the application binds it
    // while it is built; then the level with its nets, its objects arriving, a sight pass, the
    // mission's start told to the library and play started.
    void Start()
    {
        if (!binding.Bind(KIV_NPCMIND, *this, OpenModuleSymbols))
            throw KivError("The AI library did not start: " KIV_NPCMIND);
        LoadLevel("Crowd.lev", "Crowd.lev", "Crowd.LOB");
        BuildLevelNavigation(*level, app, binding.NavLock());
        const std::int32_t start = Advance();
        objects.SightTick(start);
        SendToAi(MakeAiMessage<MissionStartMessage>(start, "Crowd.lev"));
        objects.StartPlay(start);
        SendToAi(MakeAiMessage<TimeToggleMessage>(start, true));
    }

    // A pass of the game loop at the clock's time: what is due on both queues. Gives the time.
    std::int32_t Advance()
    {
        const std::int32_t time = GameTime();
        now = time;
        app.systemTime = time;
        RunDue(app.realTime, time);
        RunDue(app.gameTime, time);
        return time;
    }

    AiInterface binding;
    AiOutbox outbox{binding, objects.Lock()};
    PlayCounts counts;

private:
    std::atomic<double> timeScale_{1.0};
    mutable GameClock gameClock_{timeScale_};

    void RunDue(EventQueue& queue, std::int32_t time)
    {
        while (std::unique_ptr<Event> event = queue.PopDue(time)) {
            if (dynamic_cast<AiMoveEvent*>(event.get()))
                ++counts.moves;
            else if (dynamic_cast<TimedCallbackEvent*>(event.get()))
                ++counts.callbacks;
            event->Execute();
        }
    }
};

// ---- one mission ----

struct MinuteFigures {
    double aiSeconds = 0.0;
    double gameSeconds = 0.0;
    std::int64_t troops = 0;
    PlayCounts counts;
};

MinuteFigures PlayMission()
{
    AiWorld world;
    world.Start();
    pid_t aiThread = 0;
    for (int tries = 0; tries < 200 && aiThread == 0; ++tries) {
        aiThread = FindThread(AiThreadName);
        if (aiThread == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (aiThread == 0)
        throw KivError("The AI library's thread is not running");
    const clockid_t aiClock = ThreadCpuClock(aiThread);

    MinuteFigures figures;
    bool timing = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto frame = start;; frame += FrameStep) {
        std::this_thread::sleep_until(frame);
        const auto elapsed = static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        world.Advance();
        if (!timing && elapsed >= SettleMs) {
            timing = true;
            figures.aiSeconds = -CpuSeconds(aiClock);
            figures.gameSeconds = -CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            world.counts = {};
        }
        if (elapsed >= SettleMs + MinuteMs)
            break;
    }
    figures.aiSeconds += CpuSeconds(aiClock);
    figures.gameSeconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    figures.counts = world.counts;
    if (FindThread(AiThreadName) != aiThread)
        throw KivError("The AI library's thread ended during play");
    const std::scoped_lock hold(world.GetWorldLock());
    figures.troops = static_cast<std::int64_t>(world.objects.Troops().size());
    return figures;
}

std::vector<double> shares;

double SharePercent(double seconds)
{
    return 100.0 * seconds * 1000.0 / MinuteMs;
}

void PlayMinute(benchmark::State& state)
{
    MinuteFigures figures;
    for (auto _ : state) {
        try {
            figures = PlayMission();
        } catch (const KivError& error) {
            state.SkipWithError(error.what());
            return;
        }
        state.SetIterationTime(figures.aiSeconds);
        shares.push_back(SharePercent(figures.aiSeconds));
    }
    state.counters["ai thread %"] = SharePercent(figures.aiSeconds);
    state.counters["game thread %"] = SharePercent(figures.gameSeconds);
    state.counters["troops"] = static_cast<double>(figures.troops);
    state.counters["sent"] = static_cast<double>(figures.counts.sent);
    state.counters["sight reports"] = static_cast<double>(figures.counts.sightReports);
    state.counters["moves"] = static_cast<double>(figures.counts.moves);
    state.counters["arrivals"] = static_cast<double>(figures.counts.arrivals);
    state.counters["callbacks"] = static_cast<double>(figures.counts.callbacks);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = std::filesystem::absolute(".");
    const DemoFolder demo;
    if (argc == 2 && std::string_view(argv[1]).starts_with(WriteMissionFlag)) {
        const std::filesystem::path target(std::string_view(argv[1]).substr(std::string_view(WriteMissionFlag).size()));
        const std::size_t troops = WriteMissionFiles((target.is_absolute() ? target : folder / target).string());
        std::printf("Wrote the escort mission of %zu troops on %d copies of the demo level into %s\n", troops, Copies,
                    target.string().c_str());
        return 0;
    }
    // The library's own files beside the level's, as in the run folder.
    for (const char* file : {"AI.ini", "Objects.ini", "AI.rsp"})
        std::filesystem::copy_file(std::filesystem::path(Data) / file, file);
    WriteMissionFiles(".");
    benchmark::RegisterBenchmark("AiStep/Escort32", PlayMinute)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(Repetitions)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!shares.empty()) {
        std::ranges::sort(shares);
        const std::size_t n = shares.size();
        const double median = n % 2 != 0 ? shares[n / 2] : 0.5 * (shares[n / 2 - 1] + shares[n / 2]);
        std::printf("the AI takes %.3f%% of one core over a minute of play, the median of %zu (the %s thread's CPU "
                    "time; goal under 5%%)\n",
                    median, n, AiThreadName);
    }
    benchmark::Shutdown();
    return 0;
}
