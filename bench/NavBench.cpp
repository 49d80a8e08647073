// Navigation nets. Building each demo room's net with each builder against NavGrid::Init alone on
// that room (the floor survey every edge build starts with); building a walled room with pillars
// and eight doorways at 1x and 4x the area, with the growth exponent (1 would be linear in the
// area: the floor survey and the rows of nodes along edges grow so, the room's pillars standing on
// a grid; but each placed node is compared with every node placed before it, and each node's eight
// links look at every node of the net, so the edge builder adds a part that grows with the square
// of its node count, and its exponent has come out at 1.6 to 1.7 from 40 to 80 feet); and
// FindPath over every pair of that room's portal nodes against Dijkstra's search on the same net.
// Unless told otherwise each runs 20 times, all in random order; ratios are of medians.
#include "GeneratedRoom.h"
#include "RatioReporter.h"

#include "tests/support/TestAppContext.h"

#include "aibridge/NavGrid.h"
#include "aibridge/NavNet.h"
#include "tools/DemoRooms.h"
#include "world/DrawableList.h"
#include "world/Portal.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"
#include "world/WorldLock.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class BenchContext : public TestAppContext {
public:
    // No net files: every build runs its builder.
    const std::string& InstallDir() const override { return installDir; }
    std::string installDir = "/nonexistent/kiv-bench";
};

// A square room of side `side`: a floor, walls 10 high with two doorways 4 wide in each, a pillar
// every 10 units and a crate beside each. The doorways are portals facing into the room.
std::unique_ptr<RoomTemplate> WalledRoom(float side)
{
    std::vector<RoomQuad> quads;
    const auto add = [&](const RoomQuad& q, const Vertex3& facing) {
        if ((q[1] - q[0]).Cross(q[2] - q[0]).Dot(facing) > 0.0f)
            quads.push_back(q);
        else
            quads.push_back({q[3], q[2], q[1], q[0]});
    };
    const float height = 10.0f;
    add({{{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}}}, {0, 0, 1});
    const auto block = [&](float x, float y, float w, float h) {
        add({{{x, y, 0}, {x + w, y, 0}, {x + w, y, h}, {x, y, h}}}, {0, -1, 0});
        add({{{x + w, y, 0}, {x + w, y + w, 0}, {x + w, y + w, h}, {x + w, y, h}}}, {1, 0, 0});
        add({{{x + w, y + w, 0}, {x, y + w, 0}, {x, y + w, h}, {x + w, y + w, h}}}, {0, 1, 0});
        add({{{x, y + w, 0}, {x, y, 0}, {x, y, h}, {x, y + w, h}}}, {-1, 0, 0});
        add({{{x, y, h}, {x + w, y, h}, {x + w, y + w, h}, {x, y + w, h}}}, {0, 0, 1});
    };
    for (float px = 10.0f; px < side; px += 10.0f) {
        for (float py = 10.0f; py < side; py += 10.0f) {
            block(px - 0.5f, py - 0.5f, 1.0f, height);
            block(px + 2.0f, py + 2.0f, 2.0f, 3.0f);
        }
    }
    // Each wall in three pieces around two doorways, at a third and two thirds of its length.
    auto portals = std::make_unique<DrawableList>();
    std::int32_t id = 1;
    const auto wall = [&](const Vertex3& from, const Vertex3& along, const Vertex3& inward) {
        const float a = side / 3.0f - 2.0f;
        const float b = 2.0f * side / 3.0f - 2.0f;
        const auto at = [&](float s, float z) { return from + along * s + Vertex3{0, 0, z}; };
        for (const auto& [s0, s1] : {std::pair{0.0f, a}, std::pair{a + 4.0f, b}, std::pair{b + 4.0f, side}})
            add({{at(s0, 0), at(s1, 0), at(s1, height), at(s0, height)}}, inward);
        for (const float s : {a, b}) {
            add({{at(s, 8), at(s + 4, 8), at(s + 4, height), at(s, height)}}, inward);
            auto portal = std::make_unique<Portal>(4, 0, 2);
            TriMesh& polygon = *portal->polygon;
            polygon.vertices = {at(s, 0), at(s + 4, 0), at(s + 4, 8), at(s, 8)};
            if ((polygon.vertices[1] - polygon.vertices[0])
                    .Cross(polygon.vertices[2] - polygon.vertices[0])
                    .Dot(inward) < 0.0f)
                polygon.vertices = {at(s, 8), at(s + 4, 8), at(s + 4, 0), at(s, 0)};
            polygon.triangles[0].vertices = {0, 1, 2};
            polygon.triangles[1].vertices = {0, 2, 3};
            polygon.ComputePlanes();
            polygon.RecomputeBox();
            portal->id = id++;
            portal->ComputeFrame();
            portal->box = polygon.GetBBox();
            portals->Append(std::move(portal));
        }
    };
    wall({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    wall({0, side, 0}, {1, 0, 0}, {0, -1, 0});
    wall({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    wall({side, 0, 0}, {0, 1, 0}, {-1, 0, 0});

    auto objects = std::make_unique<DrawableList>();
    objects->Append(MeshOfQuads(quads));
    auto made = std::make_unique<RoomTemplate>();
    made->box.Extend(objects->GetBBox());
    made->box.Extend(portals->GetBBox());
    made->objects = std::move(objects);
    made->portals = std::move(portals);
    made->fileName = "Walled.kiv";
    return made;
}

// A room over a template, built once per benchmark.
struct BenchRoom {
    explicit BenchRoom(std::unique_ptr<RoomTemplate> made) : roomTemplate(std::move(made))
    {
        context.prefs.Derive();
        roomTemplate->BuildFloorRegions(context.prefs.floorCos);
        room = std::make_unique<Room>(*roomTemplate, 1, lock);
    }

    void Build(bool edge)
    {
        context.prefs.nodes.edgeNodes = edge;
        room->GetNavNet().Build(*room, context);
    }

    BenchContext context;
    std::unique_ptr<RoomTemplate> roomTemplate;
    WorldLock lock;
    std::unique_ptr<Room> room;
};

void BuildNet(benchmark::State& state, BenchRoom* room, bool edge)
{
    for (auto _ : state) {
        room->Build(edge);
        benchmark::DoNotOptimize(room->room->GetNavNet().nodes.size());
    }
    state.counters["nodes"] = static_cast<double>(room->room->GetNavNet().nodes.size());
    state.counters["area"] =
        static_cast<double>((room->roomTemplate->GetBBox().max.x - room->roomTemplate->GetBBox().min.x) *
                            (room->roomTemplate->GetBBox().max.y - room->roomTemplate->GetBBox().min.y));
}

void SurveyFloor(benchmark::State& state, BenchRoom* room)
{
    NavNet& net = room->room->GetNavNet();
    net.roomTemplate = room->roomTemplate.get();
    net.floorCos = room->context.prefs.floorCos;
    BBox box;
    for (const auto& region : room->roomTemplate->floorRegions)
        box.Extend(region->box);
    for (auto _ : state) {
        NavGrid grid;
        grid.Init(*room->roomTemplate, net, 1.5f, NavGrid::DefaultDepth, box, 3.0f, 2.0f);
        benchmark::DoNotOptimize(grid.Columns());
    }
}

// Dijkstra's search along the main chains, with the nodes numbered beforehand.
float Dijkstra(const std::unordered_map<const NavNode*, std::size_t>& number, const NavNode& from, const NavNode& to)
{
    std::vector<float> best(number.size(), NavNet::NoPath);
    using Entry = std::pair<float, const NavNode*>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    best[number.at(&from)] = 0.0f;
    open.push({0.0f, &from});
    while (!open.empty()) {
        const auto [cost, node] = open.top();
        open.pop();
        if (node == &to)
            return cost;
        if (cost > best[number.at(node)])
            continue;
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            const NavNode* next = link->OtherEnd(*node);
            const float c = cost + link->length;
            float& known = best[number.at(next)];
            if (c < known) {
                known = c;
                open.push({c, next});
            }
        }
    }
    return NavNet::NoPath;
}

// Every pair of portal nodes, from the first one's floor node.
std::vector<std::pair<NavNode*, NavNode*>> PortalPairs(NavNet& net)
{
    std::vector<std::pair<NavNode*, NavNode*>> pairs;
    for (auto a = net.portalNodes.begin(); a != net.portalNodes.end(); ++a) {
        for (auto b = std::next(a); b != net.portalNodes.end(); ++b)
            pairs.emplace_back((*a)->links ? (*a)->links->OtherEnd(**a) : a->get(), b->get());
    }
    return pairs;
}

void FindPaths(benchmark::State& state, BenchRoom* room)
{
    NavNet& net = room->room->GetNavNet();
    const auto pairs = PortalPairs(net);
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& [from, to] : pairs)
            sum += net.FindPath(*from, *to);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}

void DijkstraPaths(benchmark::State& state, BenchRoom* room)
{
    NavNet& net = room->room->GetNavNet();
    std::unordered_map<const NavNode*, std::size_t> number;
    for (const NavNodeList* list : {&net.nodes, &net.portalNodes}) {
        for (const auto& node : *list)
            number.emplace(node.get(), number.size());
    }
    const auto pairs = PortalPairs(net);
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& [from, to] : pairs)
            sum += Dijkstra(number, *from, *to);
        benchmark::DoNotOptimize(sum);
    }
}

class NavReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the room, not the last repetition.
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || !run.counters.contains("area"))
                continue;
            const std::string name = run.run_name.str();
            if (median || !medians_.contains(name))
                buildTimes_[name] = run.GetAdjustedRealTime();
            if (median)
                medians_.insert(name);
        }
        RatioReporter::ReportRuns(runs);
    }

    // Time grows as area^exponent from the small room to the large one.
    void PrintGrowth(const std::string& small, const std::string& large, double areaRatio) const
    {
        const auto a = buildTimes_.find(small);
        const auto b = buildTimes_.find(large);
        if (a != buildTimes_.end() && b != buildTimes_.end())
            std::printf("%s -> %s: time grows as area^%.2f\n", small.c_str(), large.c_str(),
                        std::log(b->second / a->second) / std::log(areaRatio));
    }

private:
    std::map<std::string, double> buildTimes_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, std::unique_ptr<BenchRoom>>> demo;
    for (DemoRoom& made : BuildDemoRooms()) {
        const std::string name = made.fileName.substr(0, made.fileName.find('.'));
        made.room->fileName = made.fileName;
        demo.emplace_back(name, std::make_unique<BenchRoom>(std::move(made.room)));
    }
    for (const auto& [name, room] : demo) {
        benchmark::RegisterBenchmark(("BuildEdge/" + name).c_str(), BuildNet, room.get(), true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BuildGrid/" + name).c_str(), BuildNet, room.get(), false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SurveyFloor/" + name).c_str(), SurveyFloor, room.get())
            ->Unit(benchmark::kMillisecond);
    }
    const auto small = std::make_unique<BenchRoom>(WalledRoom(40.0f));
    const auto large = std::make_unique<BenchRoom>(WalledRoom(80.0f));
    for (const auto& [name, room] : {std::pair{"40", small.get()}, std::pair{"80", large.get()}}) {
        benchmark::RegisterBenchmark((std::string("BuildEdge/Walled") + name).c_str(), BuildNet, room, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BuildGrid/Walled") + name).c_str(), BuildNet, room, false)
            ->Unit(benchmark::kMillisecond);
    }
    // The path search runs on the large room's edge-built net, its portal nodes linked.
    const auto paths = std::make_unique<BenchRoom>(WalledRoom(80.0f));
    paths->Build(true);
    benchmark::RegisterBenchmark("FindPath/PortalPairs", FindPaths, paths.get())->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Dijkstra/PortalPairs", DijkstraPaths, paths.get())->Unit(benchmark::kMicrosecond);

    InitializeInterleaved(argc, argv, 20, 0.05);
    NavReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, room] : demo) {
        reporter.PrintRatio("BuildEdge/" + name, "SurveyFloor/" + name);
        reporter.PrintRatio("BuildGrid/" + name, "SurveyFloor/" + name);
    }
    reporter.PrintGrowth("BuildEdge/Walled40", "BuildEdge/Walled80", 4.0);
    reporter.PrintGrowth("BuildGrid/Walled40", "BuildGrid/Walled80", 4.0);
    reporter.PrintRatio("FindPath/PortalPairs", "Dijkstra/PortalPairs");
    benchmark::Shutdown();
    return 0;
}
