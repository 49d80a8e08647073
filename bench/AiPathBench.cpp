// The AI's path searches. PathSearch::Search over every ordered pair of the demo hall's nodes (its
// net as the game's grid builder makes it) against a textbook A* (binary heap with stale entries
// skipped, arrays indexed by node) over the same adjacency; a 40 x 40 grid whose goal is cut off,
// so that both give up at 1501 closed nodes; and RouteThroughPortals from a hall point to the
// office over the demo level's linked nets; PlanPath between random points of the hall and
// StepTowardRoom from the hall to the office, per call. Each runs 20 times, all in random order;
// ratios are of medians.
#include "RatioReporter.h"

#include "GridNavWorld.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/support/FakeWorld.h"

#include "ai/AIContext.h"
#include "aibridge/LevelNavigation.h"
#include "core/IniFile.h"
#include "core/TextFormat.h"
#include "tools/DemoRooms.h"
#include "world/Level.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t Hall = 1;
constexpr std::int32_t Office = 3;
constexpr std::int32_t GridRoom = 9;
constexpr std::size_t ClosedCap = 1501;

// The demo level as Demo.lev links the demo rooms, its nets built by the grid builder, seen by
// the AI through the fake game.
struct DemoNets {
    DemoNets()
    {
        UseGridBuilderNets(world);
        const IniFile description(std::string(KIV_DATA) + "/Demo.lev", true);
        level = std::make_unique<Level>(world, description.GetInt("Level", "NumRooms", 0));
        for (DemoRoom& demo : BuildDemoRooms()) {
            demo.room->fileName = demo.fileName;
            level->AddTemplate(demo.fileName, std::move(demo.room));
        }
        for (std::int32_t i = 1; i <= level->NumRooms(); ++i) {
            const std::string name = description.GetString(FormatText("Room%d", i), "Template", "NONAME");
            if (RoomTemplate* roomTemplate = level->FindTemplate(name))
                level->SetRoom(std::make_unique<Room>(description, *roomTemplate, *level, i));
        }
        level->RelinkPortals();
        BuildLevelNavigation(*level, world.app, mutex);
        for (std::int32_t i = 1; i <= level->NumRooms(); ++i)
            game.UseNet(i, level->GetRoom(i)->GetNavNet());
        game.GuardNets();
        // The cut-off grid: node (i, j) at index i * 40 + j, and a node beyond every link.
        for (int i = 0; i < 40; ++i) {
            for (int j = 0; j < 40; ++j) {
                grid.push_back(
                    &game.AddNode(GridRoom, {10.0f * static_cast<float>(i), 10.0f * static_cast<float>(j), 0}));
                if (i > 0)
                    new NavLink(*grid[static_cast<std::size_t>((i - 1) * 40 + j)], *grid.back(), 4, 7);
                if (j > 0)
                    new NavLink(*grid[static_cast<std::size_t>(i * 40 + j - 1)], *grid.back(), 4, 7);
            }
        }
        cutOff = &game.AddNode(GridRoom, {1000, 1000, 0});
        context = AIContext::Create(game.Owner(), FakeGame::Table());
    }

    FakeWorld world;
    NavMutex mutex;
    std::unique_ptr<Level> level;
    FakeGame game;
    std::vector<NavNode*> grid;
    NavNode* cutOff = nullptr;
    std::unique_ptr<AIContext> context;
};

// The textbook search: nodes numbered, each with its (neighbour, length) list; g and closed in
// arrays; a binary heap of (f, node) whose stale entries are skipped; the same straight-line
// estimate, the same goal test by position and the same cap on closed nodes.
class TextbookAStar {
public:
    explicit TextbookAStar(const NavNodeList& list)
    {
        for (const auto& node : list) {
            number_.emplace(node.get(), positions_.size());
            positions_.push_back(node->position);
        }
        adjacency_.resize(positions_.size());
        for (const auto& node : list) {
            for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
                const auto other = number_.find(link->OtherEnd(*node));
                if (other != number_.end() && link->width != 0.0f)
                    adjacency_[number_.at(node.get())].push_back({other->second, link->length});
            }
        }
    }

    // The path's cost, or -1.
    float Search(const NavNode* from, const NavNode* to)
    {
        const std::size_t start = number_.at(from);
        const Vertex3 goal = to->position;
        g_.assign(positions_.size(), 1e30f);
        closed_.assign(positions_.size(), false);
        using Entry = std::pair<float, std::size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
        g_[start] = 0.0f;
        open.push({Estimate(start, goal), start});
        std::size_t closedCount = 0;
        while (!open.empty() && closedCount < ClosedCap) {
            const std::size_t x = open.top().second;
            open.pop();
            if (closed_[x])
                continue;
            if (positions_[x] == goal)
                return g_[x];
            closed_[x] = true;
            ++closedCount;
            for (const auto& [d, length] : adjacency_[x]) {
                const float c = g_[x] + length;
                if (!closed_[d] && c < g_[d]) {
                    g_[d] = c;
                    open.push({c + Estimate(d, goal), d});
                }
            }
        }
        return -1.0f;
    }

private:
    float Estimate(std::size_t node, const Vertex3& goal) const
    {
        return std::sqrt((positions_[node] - goal).LengthSquared());
    }

    std::unordered_map<const NavNode*, std::size_t> number_;
    std::vector<Vertex3> positions_;
    std::vector<std::vector<std::pair<std::size_t, float>>> adjacency_;
    std::vector<float> g_;
    std::vector<bool> closed_;
};

std::vector<NavNode*> NodesOf(NavNet& net)
{
    std::vector<NavNode*> nodes;
    for (const auto& node : net.nodes)
        nodes.push_back(node.get());
    return nodes;
}

void SearchHallPairs(benchmark::State& state, DemoNets* demo)
{
    const std::vector<NavNode*> nodes = NodesOf(demo->level->GetRoom(Hall)->GetNavNet());
    PathSearch& search = demo->context->pathSearches[0];
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (NavNode* from : nodes) {
            for (NavNode* to : nodes) {
                std::int32_t length = 0;
                benchmark::DoNotOptimize(search.Search(nullptr, from, to, length));
                sum += length;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pairs"] = static_cast<double>(nodes.size() * nodes.size());
}

void TextbookHallPairs(benchmark::State& state, DemoNets* demo)
{
    NavNet& hall = demo->level->GetRoom(Hall)->GetNavNet();
    const std::vector<NavNode*> nodes = NodesOf(hall);
    TextbookAStar textbook(hall.nodes);
    for (auto _ : state) {
        float sum = 0.0f;
        for (NavNode* from : nodes) {
            for (NavNode* to : nodes)
                sum += textbook.Search(from, to);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void SearchCutOffGrid(benchmark::State& state, DemoNets* demo)
{
    PathSearch& search = demo->context->pathSearches[0];
    for (auto _ : state) {
        std::int32_t length = 0;
        benchmark::DoNotOptimize(search.Search(nullptr, demo->grid.front(), demo->cutOff, length));
    }
}

void TextbookCutOffGrid(benchmark::State& state, DemoNets* demo)
{
    TextbookAStar textbook(demo->game.Room(GridRoom).nodes);
    for (auto _ : state)
        benchmark::DoNotOptimize(textbook.Search(demo->grid.front(), demo->cutOff));
}

void RouteHallToOffice(benchmark::State& state, DemoNets* demo)
{
    // A node of the hall away from its door, as an NPC's spot.
    const Vertex3 from = demo->level->GetRoom(Hall)->GetNavNet().nodes.front()->position;
    std::int32_t found = 0;
    if (!demo->context->RouteThroughPortals(nullptr, from, Hall, Office, found, nullptr) || found <= 0) {
        state.SkipWithError("no route from the hall to the office");
        return;
    }
    state.counters["cost"] = found;
    for (auto _ : state) {
        std::int32_t cost = 0;
        benchmark::DoNotOptimize(demo->context->RouteThroughPortals(nullptr, from, Hall, Office, cost, nullptr));
        benchmark::DoNotOptimize(cost);
    }
}

// The NPC the planning benchmarks move: a body of radius 2 and half-height 4 in the hall.
NpcRecord& Walker(DemoNets* demo)
{
    static NpcRecord* walker = [demo] {
        auto record = std::make_unique<NpcRecord>();
        record->characterId = 1;
        record->teamId = 50;
        record->health = 100;
        record->radius = 2.0f;
        record->halfHeight = 4.0f;
        record->room = Hall;
        NpcRecord* kept = record.get();
        demo->context->registry.Insert(std::move(record));
        return kept;
    }();
    return *walker;
}

void PlanPathInHall(benchmark::State& state, DemoNets* demo)
{
    // 64 pairs of spots near random hall nodes, each within its node's box, so nothing is placed.
    const std::vector<NavNode*> nodes = NodesOf(demo->level->GetRoom(Hall)->GetNavNet());
    std::mt19937 random(52);
    std::uniform_int_distribution<std::size_t> pick(0, nodes.size() - 1);
    std::uniform_real_distribution<float> offset(-0.4f, 0.4f);
    std::vector<std::pair<Vertex3, Vertex3>> pairs;
    for (int i = 0; i < 64; ++i) {
        const Vertex3 a = nodes[pick(random)]->position + Vertex3{offset(random), offset(random), 0};
        const Vertex3 b = nodes[pick(random)]->position + Vertex3{offset(random), offset(random), 0};
        pairs.emplace_back(a, b);
    }
    NpcRecord& npc = Walker(demo);
    npc.room = Hall;
    std::size_t next = 0;
    std::int64_t points = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[next++ % pairs.size()];
        npc.position = from;
        npc.destination = to;
        demo->context->receiver.PlanPath(npc, 0);
        points += static_cast<std::int64_t>(npc.path.size());
    }
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kAvgIterations);
}

void StepHallToOffice(benchmark::State& state, DemoNets* demo)
{
    NpcRecord& npc = Walker(demo);
    npc.room = Hall;
    npc.position = demo->context->NearestNode({17.5f, 17.5f, 0}, Hall)->position;
    const Vertex3 office = demo->context->NearestNode({90.5f, 15.5f, 0}, Office)->position;
    for (auto _ : state) {
        Vertex3 point = office;
        demo->context->receiver.StepTowardRoom(npc, Office, point, 0);
        benchmark::DoNotOptimize(point);
    }
    if (npc.route.empty())
        state.SkipWithError("no route from the hall to the office");
    state.counters["doors"] = static_cast<double>(npc.route.size());
}

} // namespace

int main(int argc, char** argv)
{
    DemoNets demo;
    benchmark::RegisterBenchmark("Search/HallPairs", SearchHallPairs, &demo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Textbook/HallPairs", TextbookHallPairs, &demo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Search/CutOffGrid", SearchCutOffGrid, &demo)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Textbook/CutOffGrid", TextbookCutOffGrid, &demo)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Route/HallToOffice", RouteHallToOffice, &demo)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlanPath/HallPerCall", PlanPathInHall, &demo)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("StepTowardRoom/HallToOfficePerCall", StepHallToOffice, &demo)
        ->Unit(benchmark::kMicrosecond);

    InitializeInterleaved(argc, argv, 20, 0.05);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("Search/HallPairs", "Textbook/HallPairs");
    reporter.PrintRatio("Search/CutOffGrid", "Textbook/CutOffGrid");
    reporter.PrintShare("Search/CutOffGrid", 0.5, "the grid's budget");
    reporter.PrintShare("Route/HallToOffice", 0.2, "the route's budget");
    benchmark::Shutdown();
    return 0;
}
