// The game thread and the AI thread query one room mesh at once: every answer must be the one a
// single thread gets.
#include "CollisionTestSupport.h"

#include "world/Contact.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A 10 x 10 room, 6 high, with a ramp and a low step inside.
std::unique_ptr<TriMesh> Room()
{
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
        probe.position = Vertex3{-0.5f, -0.5f, 0} + d * 0.9f;
        probe.previousPosition = Vertex3{-0.5f, -0.5f, 0};
        probe.motion = d;
        probe.height = 4;
        probe.radius = 0.5f;
        probe.stepHeight = 2;
        room.CollectContacts(0, probe, answer.contacts);
        ContactList again;
        cache.FindContacts(0, probe, again);
        EXPECT_EQ(again.count, answer.contacts.count);
        answers.push_back(answer);
    }
    return answers;
}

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
    game.join();
    ai.join();
}

} // namespace
