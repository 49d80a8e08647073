// Navigation net files: whatever the bytes, Load ends in true or false without a fault. A net
// that loaded saves to bytes that load again to the same nodes, in the same order, and the same
// open links.
#include "aibridge/NavNet.h"
#include "core/Preferences.h"
#include "fuzz/ScratchFolder.h"
#include "world/DrawableList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// A 20 by 20 floor: the net belongs to a room, although loading asks nothing of it.
RoomTemplate& SmallRoom()
{
    static const std::unique_ptr<RoomTemplate> room = [] {
        auto made = std::make_unique<RoomTemplate>();
        auto mesh = std::make_unique<TriMesh>(4, 0, 2);
        mesh->vertices = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
        mesh->triangles[0].vertices = {0, 1, 2};
        mesh->triangles[1].vertices = {0, 2, 3};
        mesh->ComputePlanes();
        mesh->RecomputeBox();
        auto list = std::make_unique<DrawableList>();
        list->Append(std::move(mesh));
        made->objects = std::move(list);
        Preferences prefs;
        prefs.Derive();
        made->BuildFloorRegions(prefs.floorCos);
        return made;
    }();
    return *room;
}

// Node records in list order, and the open links as (earlier node, later node, width, clearance) in
// any order.
using Nodes = std::vector<std::tuple<float, float, float, float, float>>;
using Links = std::multiset<std::tuple<std::size_t, std::size_t, float, float>>;

std::pair<Nodes, Links> Contents(const NavNet& net)
{
    std::map<const NavNode*, std::size_t> index;
    Nodes nodes;
    for (const auto& node : net.nodes) {
        index[node.get()] = nodes.size();
        nodes.emplace_back(node->position.x, node->position.y, node->position.z, node->size, node->clearance);
    }
    Links links;
    for (const auto& node : net.nodes) {
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            if (link->a != node.get() || !(link->width > 0.0f))
                continue;
            const std::size_t a = index.at(link->a);
            const std::size_t b = index.at(link->b);
            links.emplace(std::min(a, b), std::max(a, b), link->width, link->clearance);
        }
    }
    return {nodes, links};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder folder("kiv_nav_fuzz_");
    const std::string in = folder.File("In.NDS");
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    NavNet net;
    net.roomTemplate = &SmallRoom();
    if (!net.Load(in))
        return 0;
    const std::string out = folder.File("Out.NDS");
    net.Save(out);
    NavNet again;
    again.roomTemplate = &SmallRoom();
    if (!again.Load(out) || Contents(again) != Contents(net))
        std::abort();
    return 0;
}
