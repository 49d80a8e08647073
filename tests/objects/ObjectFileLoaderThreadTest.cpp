// The loading and game threads load the same object files and models at once: each name is read
// once and both get the one description.
#include "DescTestSupport.h"

#include "objects/CharacterDesc.h"
#include "objects/ShardDesc.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_F(DescTest, TwoThreadsLoadingTheSameNamesGetOneDescription)
{
    constexpr int Kinds = 8;
    world.files.Add("Slide.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(6)))));
    world.files.Add("Spark.kof", "[Info]\nType=LASER\n[Graphics]\nDraw=Slide.kiv\n");
    world.files.Add("gun.kof",
                    "[Info]\nType=WEAPON\n[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Slide.kiv\n"
                    "[1]\nRoom=1\nLastFrame=5\nType=Q\n");
    // Each troop needs its own burst, and the troops share one gun, one spark and one model. The
    // threads can therefore meet inside nested loads as well as on the names they ask for
    // directly.
    for (int k = 0; k < Kinds; ++k) {
        const std::string n = std::to_string(k);
        world.files.Add("troop" + n + ".kof",
                        "[Info]\nType=TROOP\nDeathImpact=burst" + n +
                            "\n[Weapons]\n1=gun\n"
                            "[Stats]\nNumRooms=1\nNumAnims=1\n[Room1]\nRoom=Slide.kiv\n"
                            "[1]\nRoom=1\nLastFrame=3\nType=SHNS\n");
        world.files.Add("burst" + n + ".kof", "[Info]\nType=IMPACT\n[Stats]\nType1=Spark\n");
    }

    // Each thread fills its own list, so the lists need no lock as long as they are read after the
    // join.
    std::array<std::vector<ObjDesc*>, 2> seen;
    const auto load = [&](std::vector<ObjDesc*>& out, bool forwards) {
        for (int i = 0; i < Kinds; ++i) {
            // Opposite directions make each thread come upon names the other may have loaded or be
            // loading: one starts at troop 0, the other at troop 7.
            const std::string n = std::to_string(forwards ? i : Kinds - 1 - i);
            // The models too, as a HUD view loads them on the game thread.
            world.LoadRoomTemplate("Slide.kiv");
            out.push_back(world.LoadObjectFile("troop" + n));
            out.push_back(world.LoadObjectFile("burst" + n + ".kof"));
        }
    };
    std::thread loading([&] { load(seen[0], true); });
    load(seen[1], false);
    loading.join();

    for (int i = 0; i < Kinds; ++i) {
        SCOPED_TRACE(i);
        // Each step stores a troop and then its burst, and the second list runs backwards. For i =
        // 0 the troop at index 0 matches index 14, and the bursts are at 1 and 15.
        const auto j = static_cast<std::size_t>(2 * (Kinds - 1 - i));
        EXPECT_EQ(seen[0][static_cast<std::size_t>(2 * i)], seen[1][j]);
        EXPECT_EQ(seen[0][static_cast<std::size_t>(2 * i + 1)], seen[1][j + 1]);
        EXPECT_NE(dynamic_cast<CharacterDesc*>(seen[0][static_cast<std::size_t>(2 * i)]), nullptr);
        const std::string n = std::to_string(i);
        EXPECT_EQ(world.files.Opens("TROOP" + n + ".KOF"), 1);
        EXPECT_EQ(world.files.Opens("BURST" + n + ".KOF"), 1);
    }
    EXPECT_EQ(world.files.Opens("GUN.KOF"), 1);
    EXPECT_EQ(world.files.Opens("SPARK.KOF"), 1);
    // Models are cached apart from descriptions, so this one is missing from the total of 18
    // checked next.
    EXPECT_EQ(world.files.Opens("Slide.kiv"), 1);
    // Troops, bursts, the gun and the spark.
    EXPECT_EQ(world.loader.DescriptionCount(), static_cast<std::size_t>(2 * Kinds + 2));
}

} // namespace
