// The AI's share of one core over a minute of play. A generated level of eight rooms (four by two,
// each a generated room 40 feet square with pillars and low blocks, every pair of neighbours joined
// by a doorway; nets by the grid builder) and a mission file written for it: the player and 16
// NPCs of one side in the first room, the 16 escorting the player by the mission's default cover;
// 16 of the other side in four squads, each defending one of the far rooms on a patrol. The game
// places every ordered troop, then plays one simulated minute in 40 ms world ticks: the player
// walks from room to room (1, 2, 3, 4, 8, 7 ...), standing a while in each; the fake game's
// autopilot walks every NPC's move order and reports its arrival, runs the timed callbacks as they
// fall due, links each node it places for the AI to its neighbours, and every 500 ms a sight pass
// reports the troops of the two sides that come into or leave each other's room; after each tick
// the controller empties its queue, as the AI thread would.
//
// Only the AI's code is timed: the controller's ticks, the receiver's handling of what the game
// sends (arrivals, sight reports, the flush request) and the bodies of the timed callbacks. The
// callbacks into the game that these make are in it, as they run on the AI's thread in play too;
// the game's own stepping (walks, the player's moves, the sight pass, flushing nodes) is not. Each
// iteration is a fresh game and mission on the same level, and its time is the AI's time over the
// minute ("share of 60 s"; goal under 5% of one core); "with the game %" is the share of the whole
// minute, the fake game's stepping included, as a bound. "escorts with player %" tells that the
// escort works: how often, of looks once a second, an escort stood in the player's room.
// "Step/Assault" plays the same minute with Blue's 16 attacking rooms 2 to 8 (goal 214, the
// cover-me default off): they bound and overwatch toward Red's rooms while the player walks on.
#include "GeneratedRoom.h"

#include "GridNavWorld.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/TempDir.h"

#include "ai/runtime/AIContext.h"
#include "aibridge/LevelNavigation.h"
#include "core/TextFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Columns = 4;
constexpr int RoomRows = 2;
constexpr std::int32_t Rooms = Columns * RoomRows;
constexpr int RoomCells = 40;
constexpr float Side = static_cast<float>(RoomCells);
// Doorways stand at the middle of a shared wall, clear of the generated room's pillars and blocks.
constexpr float DoorAt = Side / 2.0f;
constexpr std::int32_t SideSize = 16;
constexpr std::int32_t SimulatedMs = 60000;
constexpr std::int32_t WorldTickMs = 40;
// Feet a second: the autopilot's NPCs and the walking player.
constexpr float NpcSpeed = 12.0f;
constexpr float PlayerSpeed = 5.0f;
// The player stands this long in each room he reaches.
constexpr std::int32_t PlayerStandMs = 3000;
// The game's ids of the placed troops: this plus the order of their spawn orders.
constexpr std::int32_t FirstObject = 100;
constexpr float WeaponRange = 60.7f;
// A node the game places for the AI is linked to the nodes this near: the grid's neighbours, the
// diagonal ones included.
constexpr float PlacedLinkReach = 10.0f;
// The game's sight pass: its first this long into play, then at this interval.
constexpr std::int32_t FirstSightMs = 250;
constexpr std::int32_t SightIntervalMs = 500;

Vertex3 RoomOrigin(std::int32_t room)
{
    return {Side * static_cast<float>((room - 1) % Columns), Side * static_cast<float>((room - 1) / Columns), 0.0f};
}

Vertex3 InRoom(std::int32_t room, float x, float y)
{
    return RoomOrigin(room) + Vertex3{x, y, 0.0f};
}

// The room beside `room` one step along (dx, dy), or 0 beyond the level.
std::int32_t Neighbour(std::int32_t room, int dx, int dy)
{
    const int column = (room - 1) % Columns + dx;
    const int row = (room - 1) / Columns + dy;
    if (column < 0 || column >= Columns || row < 0 || row >= RoomRows)
        return 0;
    return row * Columns + column + 1;
}

// The doorways of a room: towards -x, +x, -y, +y, those that lead somewhere, numbered from 1.
struct Doorway {
    std::int32_t id;
    std::int32_t target;
    // Its foot and the direction into the room.
    Vertex3 foot;
    Vertex3 inward;
};

std::vector<Doorway> DoorwaysOf(std::int32_t room)
{
    struct Side4 {
        int dx, dy;
        Vertex3 foot, inward;
    };
    const Side4 sides[] = {
        {-1, 0, {0, DoorAt, 0}, {1, 0, 0}},
        {1, 0, {Side, DoorAt, 0}, {-1, 0, 0}},
        {0, -1, {DoorAt, 0, 0}, {0, 1, 0}},
        {0, 1, {DoorAt, Side, 0}, {0, -1, 0}},
    };
    std::vector<Doorway> doorways;
    for (const Side4& side : sides) {
        if (const std::int32_t target = Neighbour(room, side.dx, side.dy); target != 0)
            doorways.push_back(
                {static_cast<std::int32_t>(doorways.size()) + 1, target, RoomOrigin(room) + side.foot, side.inward});
    }
    return doorways;
}

// The generated room moved to the room's place, with its doorways as portals.
std::unique_ptr<RoomTemplate> StepRoom(std::int32_t room)
{
    std::unique_ptr<TriMesh> mesh = GeneratedRoom(RoomCells);
    for (Vertex3& vertex : mesh->vertices)
        vertex = vertex + RoomOrigin(room);
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    std::vector<std::unique_ptr<Portal>> portals;
    for (const Doorway& doorway : DoorwaysOf(room))
        portals.push_back(MakePortal(doorway.id, doorway.foot, doorway.inward, 2.0f, 6.0f));
    return MakeTemplate(Drawables(std::move(mesh)), std::move(portals));
}

// The level description: each doorway to its neighbour's doorway back.
std::string LevelText()
{
    std::string text;
    for (std::int32_t room = 1; room <= Rooms; ++room) {
        text += FormatText("[Room%d]\n", room);
        for (const Doorway& doorway : DoorwaysOf(room)) {
            for (const Doorway& back : DoorwaysOf(doorway.target)) {
                if (back.target == room)
                    text += FormatText("Room%d=%d\nPortal%d=%d\n", doorway.id, doorway.target, doorway.id, back.id);
            }
        }
    }
    return text;
}

// The eight rooms linked and their nets built, as a level load makes them.
struct StepLevel {
    StepLevel()
    {
        UseGridBuilderNets(world);
        level = std::make_unique<Level>(world, Rooms);
        const IniFile description = Description(LevelText());
        for (std::int32_t room = 1; room <= Rooms; ++room) {
            RoomTemplate& made = level->AddTemplate(FormatText("Room%d.kiv", room), StepRoom(room));
            level->SetRoom(std::make_unique<Room>(description, made, *level, room));
        }
        level->RelinkPortals();
        BuildLevelNavigation(*level, world.app, mutex);
    }

    FakeWorld world;
    NavMutex mutex;
    std::unique_ptr<Level> level;
};

// An NPC's section of the mission file.
std::string NpcSection(const std::string& name, std::int32_t room, const Vertex3& at, std::int32_t control,
                       std::int32_t classId, std::int32_t team, std::int32_t squad, std::int32_t seed)
{
    return FormatText("[%s]\nROOM=%d\nLOCATION=%d,%d,0\nCONTROL=%d\nSEED=%d\nCLASSID=%d\nTEAMID=%d\nSQUADID=%d\n"
                      "FIRETEAMID=1\nCALLSIGN=%s\nNICKNAME=%s\n",
                      name.c_str(), room, static_cast<int>(at.x), static_cast<int>(at.y), control, seed, classId, team,
                      squad, name.c_str(), name.c_str());
}

// Blue: the player in room 1 and 16 NPCs round him, who escort him, each placed within reach of a
// node of the room's net; or, in the assault, who attack rooms 2 to 8 (goal 214, the cover-me
// default off), bounding and overwatching. Red: four squads of four, each defending one of rooms 5
// to 8 on a patrol of its four corners.
std::string MissionText(bool assault)
{
    std::string npcs;
    std::string blueList = "Lead";
    npcs += NpcSection("Lead", 1, InRoom(1, DoorAt, DoorAt), 0, 1, 50, 1, 1) + "TARGETID=901\n";
    const float rows[] = {4.0f, 11.0f, 25.0f, 32.0f};
    for (std::int32_t i = 0; i < SideSize; ++i) {
        const std::string name = FormatText("Blue%d", i + 1);
        blueList += "," + name;
        npcs += NpcSection(name, 1, InRoom(1, rows[i % 4], rows[i / 4]), 1, 3, 50, 1, 100 + i);
    }
    std::string redList;
    std::string holds;
    std::string objectives;
    const float corners[][2] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    for (std::int32_t squad = 0; squad < 4; ++squad) {
        const std::int32_t room = 5 + squad;
        const std::string hold = FormatText("RedHold%d", squad + 1);
        holds += (squad == 0 ? "" : ",") + hold;
        std::string route;
        for (const auto& corner : corners) {
            const Vertex3 at = InRoom(room, corner[0], corner[1]);
            route += FormatText("%s%d,%d,0", route.empty() ? "" : ",", static_cast<int>(at.x), static_cast<int>(at.y));
        }
        objectives += FormatText("[%s]\nTYPE=201\nOBJECTIVEID=%d\nROOM=%d\nPRIORITY=10\nPATROLPTS=4\nROUTE=%s\n",
                                 hold.c_str(), squad + 1, room, route.c_str());
        for (std::int32_t i = 0; i < 4; ++i) {
            const std::string name = FormatText("Red%d", squad * 4 + i + 1);
            redList += (redList.empty() ? "" : ",") + name;
            npcs += NpcSection(name, room, InRoom(room, corners[i][0] + 2, corners[i][1] + 2), 1, 13, 100, 2 + squad,
                               200 + squad * 4 + i);
        }
    }
    const std::string attack = assault ? "MISSIONOBJECTIVES=BlueAssault\n" : "";
    if (assault)
        objectives += "[BlueAssault]\nTYPE=214\nOBJECTIVEID=9\nROOM=2,3,4,5,6,7,8\nPRIORITY=10\n";
    return std::string("[Speech]\nACKNOWLEDGEMENTS=T\n[CurrentMission]\nTHISMISSION=Step\nSEED=1234\nDEFAULTCOVERME=") +
        (assault ? "F" : "T") +
        "\nTEAMS=Blue,Red\n[Step]\nBlue=BlueTeam\nRed=RedTeam\n[BlueTeam]\nTYPE=1\nTEAMID=50\n" + attack +
        "STARTNPCS=" + blueList + "\n[RedTeam]\nTYPE=1\nTEAMID=100\nMISSIONOBJECTIVES=" + holds +
        "\nSTARTNPCS=" + redList + "\n" + objectives + npcs;
}

// ---- timing of the AI's code ----

// The AI's time so far; nested entries (a flush request from inside a callback) count once.
struct AiTime {
    double seconds = 0.0;
    int depth = 0;
};
AiTime aiTime;

template <class Run> void TimeAi(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    ++aiTime.depth;
    run();
    --aiTime.depth;
    if (aiTime.depth == 0)
        aiTime.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The AI's function of each pending timed callback, by its record.
std::map<const AiCallbackRecord*, AiCallbackFunction> pendingCallbacks;
std::int64_t callbacksRun = 0;

void TimedCallback(std::unique_ptr<AiCallbackRecord> argument, std::int32_t timeMs)
{
    auto found = pendingCallbacks.extract(argument.get());
    ++callbacksRun;
    TimeAi([&] { found.mapped()(std::move(argument), timeMs); });
}

// The fake game's table, except that each timed callback asked for runs through TimedCallback.
const AiCallbackTable& TimingTable()
{
    static const AiCallbackTable table = [] {
        AiCallbackTable timing = FakeGame::Table();
        timing.receiveMessage = [](void* owner, CAIMessage* message) -> long {
            if (message->GetType() == RequestCallbackMessage::Type) {
                auto& request = static_cast<RequestCallbackMessage&>(*message);
                pendingCallbacks[request.argument.get()] = request.function;
                request.function = TimedCallback;
            }
            return FakeGame::Table().receiveMessage(owner, message);
        };
        return timing;
    }();
    return table;
}

// ---- the player ----

// Where the player walks: from room 1's middle through each doorway to the next room's middle,
// rooms 1, 2, 3, 4, 8, 7, 6, 5.
struct PlayerLeg {
    Vertex3 to;
    // The room he is in once there; standing there a while at a room's middle.
    std::int32_t room;
    bool stand;
};

std::vector<PlayerLeg> PlayerLegs()
{
    const std::int32_t order[] = {1, 2, 3, 4, 8, 7, 6, 5};
    std::vector<PlayerLeg> legs;
    for (std::size_t i = 1; i < std::size(order); ++i) {
        const std::int32_t from = order[i - 1];
        const std::int32_t to = order[i];
        const Vertex3 middle = InRoom(to, DoorAt, DoorAt);
        const Vertex3 before = InRoom(from, DoorAt, DoorAt);
        legs.push_back({(before + middle) * 0.5f, to, false});
        legs.push_back({middle, to, true});
    }
    return legs;
}

// ---- one minute ----

struct MinuteCounts {
    double aiSeconds = 0.0;
    // The whole minute's time, the fake game's stepping included: a bound on the AI's.
    double wholeSeconds = 0.0;
    std::int64_t messages = 0;
    std::int64_t moves = 0;
    std::int64_t arrivals = 0;
    std::int64_t callbacks = 0;
    std::int64_t sightReports = 0;
    std::int64_t npcs = 0;
    // How often an escort was in the player's room, of the looks once a second, in %.
    double withPlayer = 0.0;
};

class Minute {
public:
    Minute(StepLevel& level, bool assault) : level_(level)
    {
        for (const char* file : {"AI.ini", "Objects.ini", "AI.rsp"})
            std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, cwd_.Dir().Path() / file);
        cwd_.Dir().Write("Step.KAI", MissionText(assault));
        for (std::int32_t room = 1; room <= Rooms; ++room) {
            game_.UseNet(room, level.level->GetRoom(room)->GetNavNet());
            // As the game places a node: on the floor, linked to the net's nodes round it.
            game_.SetFloors(room, {0.0f}, PlacedLinkReach);
        }
        game_.GuardNets();
        game_.SetAutopilot(NpcSpeed);
        aiTime = {};
        pendingCallbacks.clear();
        callbacksRun = 0;
        context_ = AIContext::Create(game_.Owner(), TimingTable());
        game_.SetAiReceiver([this](AiMessagePtr message) {
            if (message->GetType() == ArrivedMessage::Type)
                ++arrivals_;
            TimeAi([&] { context_->receiver.Receive(std::move(message)); });
        });
        context_->receiver.Receive(MakeAiMessage<MissionStartMessage>(game_.Clock(), "Step.lev"));
        RunAi();
        PlaceAll();
    }
    ~Minute()
    {
        context_.reset();
        game_.FlushDeletions();
        for (std::int32_t room = 1; room <= Rooms; ++room)
            level_.level->GetRoom(room)->GetNavNet().SetMutex(&level_.mutex);
    }
    Minute(const Minute&) = delete;
    Minute& operator=(const Minute&) = delete;

    MinuteCounts Play()
    {
        aiTime = {};
        callbacksRun = 0;
        arrivals_ = 0;
        const std::size_t sentBefore = game_.SentCount();
        const auto start = std::chrono::steady_clock::now();
        for (std::int32_t elapsed = 0; elapsed < SimulatedMs; elapsed += WorldTickMs) {
            MovePlayer();
            game_.AdvanceClock(WorldTickMs);
            if (elapsed + WorldTickMs >= nextSight_) {
                SightPass();
                nextSight_ += SightIntervalMs;
            }
            RunAi();
            game_.FlushDeletions();
            if ((elapsed + WorldTickMs) % 1000 == 0)
                CountEscortsWithPlayer();
        }
        MinuteCounts counts;
        counts.wholeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        counts.aiSeconds = aiTime.seconds;
        counts.messages = static_cast<std::int64_t>(game_.SentCount() - sentBefore);
        std::size_t index = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (index++ >= sentBefore && message.GetType() == MoveCmdMessage::Type)
                ++counts.moves;
        });
        counts.arrivals = arrivals_;
        counts.callbacks = callbacksRun;
        counts.sightReports = sightReports_;
        counts.npcs = static_cast<std::int64_t>(context_->registry.Size());
        counts.withPlayer = escortSamples_ == 0 ? 0.0 : 100.0 * static_cast<double>(withPlayer_) / escortSamples_;
        return counts;
    }

private:
    void RunAi()
    {
        TimeAi([&] {
            while (context_->controller.Tick()) { }
        });
    }

    // The game places each ordered troop where it was ordered and tells the AI.
    void PlaceAll()
    {
        std::vector<std::pair<std::int32_t, Mover>> spawns;
        std::vector<std::int32_t> teams;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == CreateCmdMessage::Type) {
                const auto& spawn = static_cast<const CreateCmdMessage&>(message);
                spawns.emplace_back(spawn.npcId, spawn.placement);
            }
        });
        for (const auto& spawn : spawns) {
            const std::int32_t npcId = spawn.first;
            const Mover& placement = spawn.second;
            const NpcRecord* npc = context_->registry.Find(npcId);
            FakeGame::Troop troop;
            troop.kind = TroopObjInfo::Kind;
            troop.room = placement.room;
            troop.position = placement.Translation();
            troop.weaponRange = WeaponRange;
            troop.character.team = npc ? npc->teamId : 0;
            const std::int32_t object = nextObject_++;
            if (npc && npc->control == 0) {
                player_ = object;
                playerTeam_ = npc->teamId;
            }
            game_.AddTroop(object, troop);
            ObjInfoPtr info(FakeGame::Table().getCharacterInfo(game_.Owner(), object));
            TimeAi([&] {
                context_->receiver.Receive(MakeAiMessage<CreateMessage>(game_.Clock(), npcId, object, std::move(info)));
            });
            RunAi();
        }
    }

    // As the game's sight pass: troops of different sides see each other while in the same room
    // (the generated rooms hide nobody behind their pillars for long); each change is reported.
    void SightPass()
    {
        std::vector<FakeGame::Troop> troops;
        for (std::int32_t object = FirstObject; object < nextObject_; ++object)
            troops.push_back(game_.TroopState(object));
        for (std::size_t observer = 0; observer < troops.size(); ++observer) {
            for (std::size_t seen = 0; seen < troops.size(); ++seen) {
                if (troops[observer].character.team == troops[seen].character.team)
                    continue;
                const bool visible = troops[observer].room == troops[seen].room;
                const std::int32_t observerId = FirstObject + static_cast<std::int32_t>(observer);
                const std::int32_t seenId = FirstObject + static_cast<std::int32_t>(seen);
                const bool reported = sightSet_.count({observerId, seenId}) != 0;
                if (reported == visible)
                    continue;
                if (visible)
                    sightSet_.insert({observerId, seenId});
                else
                    sightSet_.erase({observerId, seenId});
                game_.SetVisible(observerId, seenId, visible);
                ++sightReports_;
                TimeAi([&] {
                    context_->receiver.Receive(
                        MakeAiMessage<PlayerVisibleMessage>(game_.Clock(), visible, seenId, observerId));
                });
            }
        }
    }

    // Whether the escorts keep up: each of the player's side in his room or not.
    void CountEscortsWithPlayer()
    {
        const std::int32_t playerRoom = game_.TroopState(player_).room;
        for (std::int32_t object = FirstObject; object < nextObject_; ++object) {
            const FakeGame::Troop troop = game_.TroopState(object);
            if (object == player_ || troop.character.team != playerTeam_)
                continue;
            ++escortSamples_;
            if (troop.room == playerRoom)
                ++withPlayer_;
        }
    }

    // The player's walk for one tick, as the game moves him.
    void MovePlayer()
    {
        FakeGame::Troop troop = game_.TroopState(player_);
        float reach = PlayerSpeed * static_cast<float>(WorldTickMs) / 1000.0f;
        const std::int32_t now = game_.Clock();
        troop.character.moveCode = CharacterInfo::Still;
        while (leg_ < legs_.size() && now >= standUntil_ && reach > 0.0f) {
            const PlayerLeg& leg = legs_[leg_];
            const Vertex3 left = leg.to - troop.position;
            const float length = std::sqrt(left.LengthSquared());
            troop.character.moveCode = CharacterInfo::Walk;
            if (length > reach) {
                troop.position = troop.position + left * (reach / length);
                break;
            }
            troop.position = leg.to;
            troop.room = leg.room;
            reach -= length;
            ++leg_;
            if (leg.stand) {
                standUntil_ = now + PlayerStandMs;
                troop.character.moveCode = CharacterInfo::Still;
            }
        }
        game_.AddTroop(player_, troop);
    }

    StepLevel& level_;
    WorkingDirectory cwd_;
    FakeGame game_;
    std::unique_ptr<AIContext> context_;
    std::int32_t nextObject_ = FirstObject;
    std::int32_t player_ = 0;
    std::vector<PlayerLeg> legs_ = PlayerLegs();
    std::size_t leg_ = 0;
    std::int32_t standUntil_ = 0;
    std::int64_t arrivals_ = 0;
    std::int32_t nextSight_ = FirstSightMs;
    // The pairs (observer, seen) reported seen.
    std::set<std::pair<std::int32_t, std::int32_t>> sightSet_;
    std::int64_t sightReports_ = 0;
    std::int32_t playerTeam_ = 0;
    std::int64_t escortSamples_ = 0;
    std::int64_t withPlayer_ = 0;
};

// The shares of each mission's iterations: the escort (false) and the assault (true).
std::map<bool, std::vector<double>> shares;

void PlayMinute(benchmark::State& state, StepLevel* level, bool assault)
{
    MinuteCounts counts;
    // The time is the AI's alone (manual): setting up the mission and the game's stepping are out.
    for (auto _ : state) {
        Minute minute(*level, assault);
        counts = minute.Play();
        state.SetIterationTime(counts.aiSeconds);
        shares[assault].push_back(100.0 * counts.aiSeconds * 1000.0 / SimulatedMs);
    }
    state.counters["share of 60 s %"] = shares[assault].back();
    state.counters["with the game %"] = 100.0 * counts.wholeSeconds * 1000.0 / SimulatedMs;
    state.counters["npcs"] = static_cast<double>(counts.npcs);
    state.counters["sent"] = static_cast<double>(counts.messages);
    state.counters["moves"] = static_cast<double>(counts.moves);
    state.counters["arrivals"] = static_cast<double>(counts.arrivals);
    state.counters["callbacks"] = static_cast<double>(counts.callbacks);
    state.counters["sight reports"] = static_cast<double>(counts.sightReports);
    state.counters["escorts with player %"] = counts.withPlayer;
}

} // namespace

int main(int argc, char** argv)
{
    StepLevel level;
    for (const auto& [name, assault] : {std::pair{"Step/Minute", false}, std::pair{"Step/Assault", true}})
        benchmark::RegisterBenchmark(name, PlayMinute, &level, assault)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto& [assault, list] : shares) {
        std::sort(list.begin(), list.end());
        std::printf("%s: the AI takes %.2f%% of one core over the simulated minute, the median of %zu (share of "
                    "60 s; goal under 5%%)\n",
                    assault ? "the assault" : "the escort", list[list.size() / 2], list.size());
    }
    benchmark::Shutdown();
    return 0;
}
