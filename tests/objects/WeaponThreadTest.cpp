// Weapon commands come from other threads (the keys' handlers, the AI library's orders) as
// events; only the game thread touches the weapons, and a command posted in play runs in time
// order with the weapon's own timed events.
#include "tests/objects/WeaponTestSupport.h"

#include "objects/WeaponEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

TEST_F(WeaponTest, CommandsPostedFromOtherThreadsRunOnTheGameThreadInTimeOrder)
{
    constexpr int Rounds = 40;
    constexpr std::int32_t Period = 300;
    // A 200 ms fire animation: each pull finds the weapon ready again.
    WeaponDesc& gun =
        Weapon("auto.kof", {Anim(1, "F1", "1")},
               "NumModes=1\nNumLaunchs=1\n[Mode1]\nAmmoType=1\nAmmoUsed=1\n[Launch1]\nBullet=bullet.kof\n");
    auto soldier = std::make_unique<FakeSoldier>();
    FakeSoldier& player = *soldier;
    world.Insert(std::move(soldier));
    player.player = true;
    player.ammo = {1000.0f};
    WeaponHandler& weapon = player.Arm(gun, world);
    world.playerObject = &player;

    // One thread stands for the keys, the other for the AI library. Each stamps its commands with
    // a time the game clock has not passed yet, as the real posters do with the clock they read:
    // the clock waits for the slower of them.
    std::atomic<std::int32_t> keysAt{-1};
    std::atomic<std::int32_t> aiAt{-1};
    const auto post = [&](WeaponCommandEvent::Operation operation, std::int32_t offset,
                          std::atomic<std::int32_t>& postedTo) {
        for (int i = 0; i < Rounds; ++i) {
            const std::int32_t at = i * Period + offset;
            world.app.gameTime.Post(at, std::make_unique<WeaponCommandEvent>(world, WorldEvent::PlayerId, operation));
            postedTo.store(at);
        }
        postedTo.store(std::numeric_limits<std::int32_t>::max());
    };
    std::thread keys(post, WeaponCommandEvent::PullTrigger, 0, std::ref(keysAt));
    std::thread ai(post, WeaponCommandEvent::ReleaseTrigger, 1, std::ref(aiAt));

    // The game thread runs what is due as the clock goes on.
    std::int32_t now = 0;
    while (now <= Rounds * Period) {
        const std::int32_t limit = std::min(keysAt.load(), aiAt.load());
        if (limit < now) {
            std::this_thread::yield();
            continue;
        }
        world.gameTime = now;
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(now + 1))
            event->Execute();
        now = static_cast<std::int32_t>(std::min<std::int64_t>(now + 10, std::int64_t{limit} + 1));
    }
    keys.join();
    ai.join();
    RunTo(Rounds * Period + 1000);

    EXPECT_EQ(weapon.state, WeaponHandler::Ready);
    EXPECT_FALSE(weapon.triggerHeld);
    // Every pull found the weapon ready: one round a pull.
    EXPECT_EQ(player.ammo[0], 1000.0f - Rounds);
}

} // namespace
