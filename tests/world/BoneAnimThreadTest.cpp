// One skinned mesh shared by a door on the game thread, which draws and sweeps it, and by the AI
// thread's sight tests, which pose it for other times: every answer matches the pose of its own
// time, as posing and the work on the posed mesh run under the mesh's lock.
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "world/BoneAnim.h"
#include "world/Contact.h"
#include "world/VertexPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A flat triangle over x, y 0..1 at z = f in frame f, keys 0, 100, ... 700.
std::unique_ptr<BoneAnim> Lift()
{
    VertexPool pool;
    for (int f = 0; f < 8; ++f) {
        auto mesh = std::make_unique<TriMesh>(3, 0, 1);
        const auto z = static_cast<float>(f);
        mesh->vertices = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
        mesh->triangles[0].vertices = {0, 1, 2};
        mesh->triangles[0].textureNumber = -1;
        mesh->ComputePlanes();
        mesh->RecomputeBox();
        pool.Add(std::move(mesh), 100 * f);
    }
    return std::make_unique<BoneAnim>(pool);
}

TEST(BoneAnimThreads, DrawingAndSightTestsEachSeeThePoseOfTheirOwnTime)
{
    const auto anim = Lift();
    constexpr int Rounds = 400;
    std::atomic<int> wrongSweeps{0};
    std::atomic<int> wrongSights{0};

    std::thread game([&] {
        TestAppContext app;
        RecordingRenderer renderer(app);
        for (int i = 0; i < Rounds; ++i) {
            const std::int32_t time = (i * 37) % 700;
            renderer.frameTime = time;
            anim->Draw(renderer, nullptr);
            renderer.calls.clear();
            SweepResult result;
            const float z = static_cast<float>(anim->FrameAt(time));
            if (!anim->Collide(static_cast<float>(time), BBox({0.2f, 0.2f, 9}, {0.3f, 0.3f, 10}), {0, 0, -10}, 0.7f,
                               result) ||
                result.position.z != z)
                ++wrongSweeps;
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        const float time = static_cast<float>((i * 53) % 700) + 0.5f;
        SegmentHit hit;
        const float z = static_cast<float>(anim->QueryFrameAt(time));
        if (!anim->SegmentNearestHit(time, {0.3f, 0.3f, 20}, {0.3f, 0.3f, -20}, &hit) || hit.point.z != z)
            ++wrongSights;
    }
    game.join();
    EXPECT_EQ(wrongSweeps.load(), 0);
    EXPECT_EQ(wrongSights.load(), 0);
}

} // namespace
