// The game thread and the AI thread query one room mesh at once: every answer must be the one a
// single thread gets.
#include "CollisionTestSupport.h"

#include "bench/GeneratedRoom.h"
#include "world/Contact.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>

namespace {

// A 10 x 10 room, 6 high, with a ramp and a low step inside.
std::unique_ptr<TriMesh> Room()
{
    // The faces turn inward: the floor's normals point up and the ceiling's down. The ramp climbs
    // from z = 0 at x = -4 to z = 2 at x = 0, and the side at y = -5 has no wall.
    return MeshOf({
        {{{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}}},
        {{{-5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}},
        {{{5, -5, 0}, {5, 5, 6}, {5, 5, 0}}},
        {{{5, -5, 0}, {5, -5, 6}, {5, 5, 6}}},
        {{{-5, -5, 0}, {-5, 5, 0}, {-5, 5, 6}}},
        {{{-5, -5, 0}, {-5, 5, 6}, {-5, -5, 6}}},
        {{{-5, 5, 0}, {5, 5, 0}, {5, 5, 6}}},
        {{{-5, 5, 0}, {5, 5, 6}, {-5, 5, 6}}},
        {{{-5, -5, 6}, {5, 5, 6}, {5, -5, 6}}},
        {{{-5, -5, 6}, {-5, 5, 6}, {5, 5, 6}}},
        {{{-4, -4, 0}, {0, -4, 2}, {0, 0, 2}}},
        {{{2, -4, 1}, {4, -4, 1}, {3, 0, 1}}},
    });
}

struct Answer {
    SweepResult sweep;
    ContactList contacts;
};

// Asks the same moves in the same order on every call, so the answers of two calls can be compared
// index by index. The last move is zero: a body standing still.
std::vector<Answer> AskAll(TriMesh& room, float floorCos)
{
    const BBox box({-1, -1, 0.5f}, {0, 0, 4.5f});
    const Vertex3 moves[] = {{6, 0, 0}, {0, 6, 0}, {-6, -6, 0}, {0, 0, 3}, {0, 0, -1}, {3, -4, 0}, {}};
    std::vector<Answer> answers;
    for (const Vertex3& d : moves) {
        Answer answer;
        room.Collide(0, box, d, floorCos, answer.sweep);
        // Each moving object has a cache of its own.
        CollisionCache cache;
        cache.box = BBox({-6, -6, -1}, {6, 6, 7});
        ContactProbe probe;
        probe.cache = &cache;
        // The probe ends at nine tenths of the move. For the first move x is -0.5 + 5.4 = 4.9, and
        // the radius of 0.5 then reaches 5.4, past the wall at x = 5.
        probe.position = Vertex3{-0.5f, -0.5f, 0} + d * 0.9f;
        probe.previousPosition = Vertex3{-0.5f, -0.5f, 0};
        probe.motion = d;
        probe.height = 4;
        probe.radius = 0.5f;
        probe.stepHeight = 2;
        room.CollectContacts(0, probe, answer.contacts);
        ContactList again;
        // This call is not given the room, so its contacts can only come from what CollectContacts
        // left in the cache through probe.cache; it has to come second.
        cache.FindContacts(0, probe, again);
        EXPECT_EQ(again.count, answer.contacts.count);
        answers.push_back(answer);
    }
    return answers;
}

// Floats are compared exactly, so a NaN would make an answer differ even from itself. As the
// triangle counts too, a tie in distance must be settled the same way in both answers.
bool Same(const Answer& a, const Answer& b)
{
    return a.sweep.distance == b.sweep.distance && a.sweep.triangle == b.sweep.triangle &&
        a.sweep.position == b.sweep.position && a.sweep.contactPoint == b.sweep.contactPoint &&
        a.sweep.normal == b.sweep.normal && a.contacts.count == b.contacts.count &&
        a.contacts.firstNormal == b.contacts.firstNormal && a.contacts.secondNormal == b.contacts.secondNormal &&
        a.contacts.largestDepth == b.contacts.largestDepth;
}

TEST(CollisionThreads, TwoThreadsGetTheAnswersOfOne)
{
    auto room = Room();
    const float floorCos = DefaultFloorCos();
    // Asked by this thread alone, before the others start, so they meet a room that has already
    // been queried.
    const std::vector<Answer> expected = AskAll(*room, floorCos);
    ASSERT_TRUE(expected[0].sweep.Hit());
    ASSERT_EQ(expected[0].contacts.count, 2);

    auto run = [&] {
        for (int round = 0; round < 100; ++round) {
            const std::vector<Answer> answers = AskAll(*room, floorCos);
            for (std::size_t i = 0; i < answers.size(); ++i)
                EXPECT_TRUE(Same(answers[i], expected[i])) << "query " << i << ", round " << round;
        }
    };
    std::thread game(run);
    std::thread ai(run);
    // Both joins must come before the test returns: run refers to its locals, and destroying a
    // joinable thread ends the program.
    game.join();
    ai.join();
}

// Boxes standing, walking and falling all over a room of cells by cells, and their contacts.
std::vector<Answer> AskAcross(TriMesh& room, int cells, float floorCos)
{
    std::vector<Answer> answers;
    const Vertex3 moves[] = {{1.5f, 0, -0.05f}, {0, -1.5f, -0.05f}, {0, 0, -2}, {-4, 3, -0.2f}, {}};
    for (int i = 1; i < cells; i += 3) {
        for (int j = 1; j < cells; j += 3) {
            const Vertex3 foot(static_cast<float>(i) + 0.3f, static_cast<float>(j) + 0.6f, 0.1f);
            const BBox box(foot - Vertex3(0.5f, 0.5f, 0), foot + Vertex3(0.5f, 0.5f, 4));
            // Both indices step by 3, so with i = 1 the sums 2, 5, 8, 11, 14 pick moves 2, 0, 3,
            // 1, 4: each of the five gets its turn.
            const Vertex3& d = moves[static_cast<std::size_t>(i + j) % std::size(moves)];
            Answer answer;
            room.Collide(0, box, d, floorCos, answer.sweep);
            CollisionCache cache;
            cache.box = box;
            // The cache has to span the start and the end of the move: a fall of 2 from z = 0.1
            // gives a box from -1.9 to 4.1.
            cache.box.Extend(BBox(box.min + d, box.max + d));
            ContactProbe probe;
            probe.cache = &cache;
            probe.previousPosition = foot;
            probe.position = foot + d;
            probe.motion = d;
            probe.height = 4;
            probe.radius = 0.5f;
            probe.stepHeight = 2;
            room.CollectContacts(0, probe, answer.contacts);
            answers.push_back(answer);
        }
    }
    return answers;
}

// A room big enough for a triangle tree, met by several threads at once before any of them
// has asked it anything: whichever comes first builds the tree, and every thread gets the
// answers of the scan over all triangles.
TEST(CollisionThreads, ThreadsMeetingTheTreeFirstGetTheScansAnswers)
{
    constexpr int Cells = 20;
    const float floorCos = DefaultFloorCos();
    auto scanned = GeneratedRoom(Cells);
    // Switched off before the first query, so the expected answers owe nothing to the tree.
    scanned->SetTreeEnabled(false);
    const std::vector<Answer> expected = AskAcross(*scanned, Cells, floorCos);
    ASSERT_TRUE(std::ranges::any_of(expected, [](const Answer& a) { return a.sweep.Hit() && a.contacts.count > 0; }));

    auto room = GeneratedRoom(Cells);
    // A smaller room would be no test of the tree, and the comparison would pass without proving
    // anything.
    ASSERT_GE(room->TriangleCount(), TriMesh::MinTreeTriangles);
    constexpr int Threads = 4;
    // Holds each thread until the fourth arrives, so that a thread started early cannot finish its
    // first queries alone. The count must equal the number of threads started, or they would wait
    // forever.
    std::latch start(Threads);
    auto run = [&] {
        start.arrive_and_wait();
        for (int round = 0; round < 10; ++round) {
            const std::vector<Answer> answers = AskAcross(*room, Cells, floorCos);
            for (std::size_t i = 0; i < answers.size(); ++i)
                EXPECT_TRUE(Same(answers[i], expected[i])) << "query " << i << ", round " << round;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back(run);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
