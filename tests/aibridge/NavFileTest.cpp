// The net file: a hand-built net byte for byte, Save against the width-sign marking the format was
// defined by on random nets, merging of nodes as they are read, and the bad files Load refuses.
#include "tests/support/ByteBuilder.h"
#include "tests/support/TempDir.h"

#include "aibridge/NavNet.h"
#include "core/KivError.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The net owns the node through a unique_ptr, so the returned reference stays valid while more
// nodes are added: only the pointer may move, not the node.
NavNode& AddNode(NavNet& net, const Vertex3& position, float size = 4.0f, float clearance = 7.0f)
{
    net.nodes.push_back(std::make_unique<NavNode>(position, size, clearance));
    return *net.nodes.back();
}

// Portal nodes go into a list of their own, apart from nodes, so they are not part of the node
// count a saved file starts with. The cast down is sound because the element was made as a
// NavPortalNode one line earlier.
NavPortalNode& AddPortalNode(NavNet& net, const Vertex3& position)
{
    net.portalNodes.push_back(std::make_unique<NavPortalNode>(position, 4.0f, 7.0f, nullptr, 1));
    return static_cast<NavPortalNode&>(*net.portalNodes.back());
}

// One link hangs in the chains of both its nodes and has a separate successor in each. NextFor
// therefore has to be asked with the node whose chain is being walked; asking with the other end
// would switch chains.
std::vector<const NavLink*> Chain(const NavNode& node)
{
    std::vector<const NavLink*> links;
    for (const NavLink* link = node.links; link; link = link->NextFor(node))
        links.push_back(link);
    return links;
}

// Three nodes: A-B open, A-C closed (width 0), B-C open, B to a portal node.
struct HandNet {
    // The new links are not kept here: each is reached through the chains of its two nodes. A link
    // goes to the head of a chain, so the order of these lines decides what a.links and b.links
    // point to.
    HandNet()
    {
        new NavLink(a, b, 4.0f, 7.0f);
        new NavLink(b, c, 4.0f, 6.0f);
        new NavLink(a, c, 0.0f, 7.0f);
        new NavLink(b, portal, 4.0f, 7.0f);
    }

    // Must stay the first member: the references below are initialised by adding nodes to it, in
    // the order a, b, c, which is also their order in the file.
    NavNet net;
    NavNode& a = AddNode(net, {0, 0, 0});
    NavNode& b = AddNode(net, {3, 0, 0});
    // The size 45 differs from the default 4, so a reader that mixed up the sizes of two nodes
    // would be noticed.
    NavNode& c = AddNode(net, {0, 4, 1}, 45.0f);
    NavPortalNode& portal = AddPortalNode(net, {3, 2, 0});
};

// The layout is a node count, then for each node 48, 1, position, size, clearance and link count,
// then for each link the far end's position, width and clearance. A link is written once, under
// the later of its two nodes, so a reader already has the far node when it meets the link.
std::string HandNetBytes()
{
    return Bytes()
        .I(3)
        // A: nothing written before it.
        .I(48)
        .I(1)
        .V3(0, 0, 0)
        .F(4)
        .F(7)
        .I(0)
        // B: the link to A; not the one to the portal node, nor the one to C, written later.
        .I(48)
        .I(1)
        .V3(3, 0, 0)
        .F(4)
        .F(7)
        .I(1)
        .V3(0, 0, 0)
        .F(4)
        .F(7)
        // C: the link to B; the closed one to A is left out.
        .I(48)
        .I(1)
        .V3(0, 4, 1)
        .F(45)
        .F(7)
        .I(1)
        .V3(3, 0, 0)
        .F(4)
        .F(6)
        .str();
}

TEST(NavFileTest, AHandBuiltNetByteForByte)
{
    TempDir dir;
    HandNet hand;
    const std::string path = (dir.Path() / "Room.NDS").string();
    hand.net.Save(path);
    EXPECT_EQ(ReadWholeFile(path), HandNetBytes());
    // Nothing was marked on the links.
    EXPECT_EQ(hand.a.links->width, 0.0f);
    // The head of B's chain is its newest link, the one to the portal. For A it is the closed link
    // to C, made after the open one to B, hence the 0 above.
    EXPECT_EQ(hand.b.links->width, 4.0f);
    for (const NavLink* link : Chain(hand.b))
        EXPECT_EQ(link->width, 4.0f);

    NavNet loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(loaded.nodes.size(), 3u);
    std::vector<Vertex3> positions;
    for (const auto& node : loaded.nodes)
        positions.push_back(node->position);
    // The order counts as well as the values: front and back are taken as A and C below.
    EXPECT_EQ(positions, (std::vector<Vertex3>{{0, 0, 0}, {3, 0, 0}, {0, 4, 1}}));
    const NavNode& la = *loaded.nodes.front();
    const NavNode& lc = *loaded.nodes.back();
    EXPECT_EQ(lc.size, 45.0f);
    // C had two links in the hand-built net. The closed one to A never reached the file, and the
    // clearance of 6 shows that the one left is the link to B.
    ASSERT_EQ(Chain(lc).size(), 1u);
    EXPECT_EQ(Chain(lc)[0]->clearance, 6.0f);
    // The file holds no length, so loading has to derive it from the two ends: (3,0,0) to (0,4,1)
    // gives 9 + 16 + 1 = 26 under the root.
    EXPECT_EQ(Chain(lc)[0]->length, std::sqrt(26.0f));
    // The link stood only in B's record, yet A's chain has it too: a loaded link is hung on both
    // ends.
    ASSERT_EQ(Chain(la).size(), 1u);
    EXPECT_EQ(Chain(la)[0]->OtherEnd(la)->position, Vertex3(3, 0, 0));
    EXPECT_TRUE(loaded.portalNodes.empty());
}

// The bytes as the width-sign marking writes them: a node's links marked negative by earlier
// nodes are counted, restored and written; the others are marked, unless they lead to a portal.
std::string MarkedBytes(NavNet& net)
{
    // On the hand-built net: A turns the width of A-B to -4 and passes over the closed A-C. B
    // counts one mark, restores A-B to 4, writes it and marks B-C. C then restores and writes B-C.
    // Each mark is undone by the later node, so the net ends with the widths it had.
    Bytes out;
    out.I(static_cast<std::int32_t>(net.nodes.size()));
    for (const auto& node : net.nodes) {
        out.I(48).I(1).V3(node->position.x, node->position.y, node->position.z).F(node->size).F(node->clearance);
        // The count stands before the links in the file, so the chain is walked once to count and
        // again to write.
        std::int32_t marked = 0;
        for (NavLink* link = node->links; link; link = link->NextFor(*node))
            marked += link->width < 0.0f ? 1 : 0;
        out.I(marked);
        for (NavLink* link = node->links; link; link = link->NextFor(*node)) {
            const NavNode* other = link->OtherEnd(*node);
            // Width 0 falls through both branches: negating it gives nothing below zero, so a
            // closed link can't carry a mark and is never written.
            if (link->width < 0.0f) {
                link->width = -link->width;
                out.V3(other->position.x, other->position.y, other->position.z).F(link->width).F(link->clearance);
            } else if (link->width > 0.0f && !other->IsPortal()) {
                link->width = -link->width;
            }
        }
    }
    return out.str();
}

TEST(NavFileTest, SaveWritesWhatTheSignMarksWouldAndTouchesNoLink)
{
    TempDir dir;
    const std::string path = (dir.Path() / "Random.NDS").string();
    // The fixed seed gives the same nets on each run of one build, so the trial number printed on
    // failure is enough to find the net again.
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        NavNet net;
        std::vector<NavNode*> all;
        // From 0 to 11 nodes, so the empty net is covered too.
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            all.push_back(&AddNode(net, {static_cast<float>(random() % 50), static_cast<float>(random() % 50), 0},
                                   static_cast<float>(1 + random() % 5), static_cast<float>(5 + random() % 3)));
        const int portals = static_cast<int>(random() % 3);
        for (int i = 0; i < portals; ++i)
            all.push_back(&AddPortalNode(net, {static_cast<float>(i), -5, 0}));
        // With no node at all the modulo below would divide by zero, and with a single one no pair
        // could be formed.
        const int links = all.size() < 2 ? 0 : static_cast<int>(random() % 25);
        for (int l = 0; l < links; ++l) {
            // Both picks range over plain and portal nodes alike, so links between two portals
            // occur as well; neither end of those has a record in the file.
            NavNode& x = *all[random() % all.size()];
            NavNode& y = *all[random() % all.size()];
            if (&x != &y)
                new NavLink(x, y, random() % 5 == 0 ? 0.0f : static_cast<float>(1 + random() % 8), 7.0f);
        }
        // Keyed by link, since each one turns up twice, once from either end. Portal nodes are
        // walked too, to catch the links that no plain node has.
        std::map<const NavLink*, float> widths;
        for (const NavNode* node : all) {
            for (const NavLink* link : Chain(*node))
                widths[link] = link->width;
        }

        // Save has to run, and the widths be compared, before MarkedBytes is called, because that
        // one changes widths while it works and could hide a change made by Save.
        net.Save(path);
        for (const auto& [link, width] : widths)
            ASSERT_EQ(link->width, width) << "net " << trial;
        ASSERT_EQ(ReadWholeFile(path), MarkedBytes(net)) << "net " << trial;
    }
}

TEST(NavFileTest, SavedAndLoadedAgainTheNetIsTheSame)
{
    TempDir dir;
    const std::string path = (dir.Path() / "Grid.NDS").string();
    NavNet net;
    std::vector<NavNode*> grid;
    // Nodes lie 1.5 apart, far more than the distance at which loading merges two nodes, so all 20
    // survive.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            grid.push_back(&AddNode(net, {1.5f * static_cast<float>(i), 1.5f * static_cast<float>(j), 0.5f}));
    // A single path through all nodes in file order, running on from the end of one row to the
    // start of the next. Each node then has at most one earlier neighbour, so no record holds two
    // links whose order could change the bytes.
    for (int k = 0; k + 1 < static_cast<int>(grid.size()); ++k)
        new NavLink(*grid[static_cast<std::size_t>(k)], *grid[static_cast<std::size_t>(k + 1)], 4.0f, 7.0f);
    net.Save(path);
    NavNet loaded;
    ASSERT_TRUE(loaded.Load(path));
    const std::string again = (dir.Path() / "Again.NDS").string();
    loaded.Save(again);
    EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(path));
    ASSERT_EQ(loaded.nodes.size(), 20u);
    std::size_t links = 0;
    for (const auto& node : loaded.nodes)
        links += Chain(*node).size();
    // 20 nodes in a path have 19 links, and each is counted from both ends: 38.
    EXPECT_EQ(links, 2u * 19u);
}

// The offset is Y's distance from X along the x axis; merged tells whether Y is expected to become
// X.
struct MergeCase {
    float offset;
    bool merged;
};

class NavFileMergeTest : public ::testing::TestWithParam<MergeCase> { };

// X at the origin; Z linked to X; then Y beside X, with a link to Z.
TEST_P(NavFileMergeTest, ANodeReadWithinTheToleranceIsTheNodeThere)
{
    TempDir dir;
    const float d = GetParam().offset;
    const std::string path = dir.Write("Merge.NDS",
                                       Bytes()
                                           .I(3)
                                           .I(48)
                                           .I(1)
                                           .V3(0, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(0)
                                           .I(48)
                                           .I(1)
                                           .V3(5, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(1)
                                           .V3(0, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(48)
                                           .I(1)
                                           .V3(d, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(1)
                                           .V3(5, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .str());
    NavNet net;
    ASSERT_TRUE(net.Load(path));
    const NavNode& x = *net.nodes.front();
    if (GetParam().merged) {
        // The file announces three nodes, but that counts records: the third one yields the node
        // already there.
        ASSERT_EQ(net.nodes.size(), 2u);
        // Y's link is X's: X and Z are joined twice.
        ASSERT_EQ(Chain(x).size(), 2u);
        for (const NavLink* link : Chain(x))
            EXPECT_EQ(link->OtherEnd(x)->position, Vertex3(5, 0, 0));
    } else {
        // Y stays a node of its own, so its link to Z no longer shows in X's chain, which keeps
        // just the one from Z's record.
        ASSERT_EQ(net.nodes.size(), 3u);
        EXPECT_EQ(Chain(x).size(), 1u);
        EXPECT_EQ(net.nodes.back()->position, Vertex3(d, 0, 0));
        EXPECT_EQ(Chain(*net.nodes.back()).size(), 1u);
    }
}

// The two middle offsets enclose the tolerance: 0.003 still merges, 0.0045 no longer does.
INSTANTIATE_TEST_SUITE_P(Offsets, NavFileMergeTest,
                         ::testing::Values(MergeCase{0.0f, true}, MergeCase{0.003f, true}, MergeCase{0.0045f, false},
                                           MergeCase{1.0f, false}));

TEST(NavFileTest, ALinkToNoNodeFailsTheLoadAndTheNodesReadStay)
{
    TempDir dir;
    // The link leads 1e5 away, beyond the reach of the nearest-node search.
    const std::string path = dir.Write("Far.NDS",
                                       Bytes()
                                           .I(2)
                                           .I(48)
                                           .I(1)
                                           .V3(0, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(0)
                                           .I(48)
                                           .I(1)
                                           .V3(5, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .I(1)
                                           .V3(1e5f, 0, 0)
                                           .F(4)
                                           .F(7)
                                           .str());
    NavNet net;
    // The file is complete and all its numbers are finite, so the far end that matches no node is
    // the only ground for refusal.
    EXPECT_FALSE(net.Load(path));
    ASSERT_EQ(net.nodes.size(), 2u);
    // The second node was added before its link was read, and the failed link was hung on neither
    // end.
    EXPECT_EQ(net.nodes.front()->links, nullptr);
    EXPECT_EQ(net.nodes.back()->links, nullptr);
}

// The fields of a two-node file; the first node is always whole, the second as the case makes it.
struct NetFile {
    // Written as given, while the number of records stays two, so any other value makes the count
    // disagree with the content.
    std::int32_t count = 2;
    std::int32_t type = 48;
    std::int32_t version = 1;
    Vertex3 position{3, 0, 0};
    float size = 4.0f;
    float clearance = 7.0f;
    // One link follows whatever this says; with 2 the file ends where the second link should
    // start.
    std::int32_t links = 1;
    // The first node's position, so that the unchanged file loads.
    Vertex3 other{0, 0, 0};
    float width = 4.0f;
    float linkClearance = 7.0f;

    // Inside this struct the plain name Bytes means this method, so the builder type has to be
    // named with a leading ::.
    std::string Bytes() const
    {
        ::Bytes b;
        b.I(count).I(48).I(1).V3(0, 0, 0).F(4).F(7).I(0);
        b.I(type).I(version).V3(position.x, position.y, position.z).F(size).F(clearance).I(links);
        b.V3(other.x, other.y, other.z).F(width).F(linkClearance);
        return b.str();
    }
};

// Each case spoils one field of a file that would otherwise load, and nodesLeft is how many nodes
// the net holds after the refusal.
struct BadFileCase {
    const char* name;
    std::function<void(NetFile&)> change;
    std::size_t nodesLeft;
};

// GoogleTest prints the parameter of a failing case with this; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BadFileCase& c)
{
    return out << c.name;
}

class NavFileBadTest : public ::testing::TestWithParam<BadFileCase> { };

TEST_P(NavFileBadTest, LoadRefusesItAndKeepsWhatItRead)
{
    TempDir dir;
    NetFile file;
    GetParam().change(file);
    const std::string path = dir.Write("Bad.NDS", file.Bytes());
    NavNet net;
    EXPECT_FALSE(net.Load(path));
    // A failed load does not empty the net, so a caller that gets false may be holding part of
    // one.
    EXPECT_EQ(net.nodes.size(), GetParam().nodesLeft);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// The number left shows how far loading got. 0: the count was refused before any node was added,
// even for 3, where three records of 32 bytes exceed the 84 bytes that follow the count. 1: the
// second node's own fields were bad, so it was not added. 2: the node was added and its links
// failed afterwards.
INSTANTIATE_TEST_SUITE_P(
    Files, NavFileBadTest,
    ::testing::Values(BadFileCase{"count -1", [](NetFile& f) { f.count = -1; }, 0},
                      BadFileCase{"count 2^31-1", [](NetFile& f) { f.count = 2147483647; }, 0},
                      BadFileCase{"count one too many", [](NetFile& f) { f.count = 3; }, 0},
                      BadFileCase{"a room record", [](NetFile& f) { f.type = 10; }, 1},
                      BadFileCase{"version 2", [](NetFile& f) { f.version = 2; }, 1},
                      BadFileCase{"a position not a number", [](NetFile& f) { f.position.y = NaN; }, 1},
                      BadFileCase{"an infinite position", [](NetFile& f) { f.position.z = -Inf; }, 1},
                      BadFileCase{"a size not a number", [](NetFile& f) { f.size = NaN; }, 1},
                      BadFileCase{"an infinite clearance", [](NetFile& f) { f.clearance = Inf; }, 1},
                      BadFileCase{"link count -1", [](NetFile& f) { f.links = -1; }, 2},
                      BadFileCase{"link count 2^31-1", [](NetFile& f) { f.links = 2147483647; }, 2},
                      BadFileCase{"link count one too many", [](NetFile& f) { f.links = 2; }, 2},
                      BadFileCase{"a link's end not a number", [](NetFile& f) { f.other.x = NaN; }, 2},
                      BadFileCase{"a width not a number", [](NetFile& f) { f.width = NaN; }, 2},
                      BadFileCase{"an infinite link clearance", [](NetFile& f) { f.linkClearance = Inf; }, 2}));

TEST(NavFileTest, EveryCutShortFileIsRefused)
{
    TempDir dir;
    // Loaded whole first: if this file were bad in itself, the refusals of its cut versions would
    // prove nothing.
    const std::string whole = NetFile().Bytes();
    {
        NavNet net;
        ASSERT_TRUE(net.Load(dir.Write("Whole.NDS", whole)));
        ASSERT_EQ(net.nodes.size(), 2u);
    }
    // Starts with the empty file and stops one byte short of the whole, so cuts fall inside fields
    // as well as between them.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        NavNet net;
        EXPECT_FALSE(net.Load(dir.Write("Cut.NDS", whole.substr(0, size)))) << size << " bytes";
    }
    NavNet net;
    // A missing file gives false rather than an exception, unlike Save, which throws when it can't
    // open its target.
    EXPECT_FALSE(net.Load((dir.Path() / "Missing.NDS").string()));
    EXPECT_TRUE(net.nodes.empty());
}

TEST(NavFileTest, ASaveThatFailsThrowsAndLeavesTheOldFile)
{
    TempDir dir;
    HandNet hand;
    const std::string missing = (dir.Path() / "missing" / "Room.NDS").string();
    try {
        hand.net.Save(missing);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const KivError& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open file for output: " + missing);
    }

    // A file-size limit stops the write halfway for any user.
    const std::string path = dir.Write("Room.NDS", "old");
    // 100 nodes of 32 bytes each come to over 3000 bytes, well past the limit of 1024 set below.
    NavNet big;
    for (int i = 0; i < 100; ++i)
        AddNode(big, {static_cast<float>(i), 0, 0});
    // The limit holds for the whole process, so the old one is kept and put back for the tests
    // that follow.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered. With the hard limit untouched, an ordinary user may raise it
    // again.
    small.rlim_cur = 1024;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead, so this has to come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted here and checked after the limit is lifted, since the limit would
    // also hit test output that goes to a file.
    bool threw = false;
    try {
        big.Save(path);
    } catch (const KivError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    // The old content has to outlive a write that broke off partway, so Save must not empty or
    // overwrite the target before the new content is complete.
    EXPECT_EQ(ReadWholeFile(path), "old");
}

} // namespace
