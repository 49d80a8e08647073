// The loading and game threads both read meshes; the program totals must count every one.
#include "MeshBytes.h"

#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MeshTotals, CountEveryMeshReadOnAnyThread)
{
    const std::string bytes = MeshRecord(QuadSpec());
    // The totals are static and carry over from earlier tests, so what is checked is their growth
    // from here, not their value.
    const std::int64_t vertices = TriMesh::totalVertices;
    const std::int64_t triangles = TriMesh::totalTriangles;
    TypeRegistry registry;
    RegisterWorldTypes(registry);
    auto readMany = [&bytes, &registry] {
        for (int i = 0; i < 200; ++i) {
            // Each read gets its own stream and reader; the threads share just the bytes and the
            // registry.
            MemoryInputStream stream(bytes.data(), bytes.size(), "room.kiv");
            BlockReader reader(stream, registry);
            EXPECT_NE(reader.ReadObject(), nullptr);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(readMany);
    for (auto& thread : threads)
        thread.join();
    // Read after both joins: 400 quads of 4 vertices and 2 triangles add 1600 and 800.
    EXPECT_EQ(TriMesh::totalVertices - vertices, 2 * 200 * 4);
    EXPECT_EQ(TriMesh::totalTriangles - triangles, 2 * 200 * 2);
}

} // namespace
