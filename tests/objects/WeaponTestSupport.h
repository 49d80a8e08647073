#pragma once
// What the weapon suites share: a world that records the overlays, voices and placed sounds asked
// of it and gives each sound name a token of its own; a soldier that holds weapons in slots, with
// ammunition, a firing frame and an optional partner; and a clock that runs the game-time events
// due by a time. Weapon animations play a two-frame model whose length a TimeScale sets (200 ms
// times the scale).
#include "tests/objects/DescTestSupport.h"
#include "tests/support/FakeGameWorld.h"

#include "core/EventQueue.h"
#include "core/TextFormat.h"
#include "objects/ActiveObject.h"
#include "objects/Projectile.h"
#include "objects/WeaponDesc.h"
#include "objects/WeaponHandler.h"
#include "objects/WeaponOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WeaponWorld : public FakeGameWorld {
public:
    struct VoiceCall {
        bool start = true;
        Sound* sound = nullptr;
        std::int32_t flags = 0;
        std::int32_t voice = 0;
    };
    struct PlacedSound {
        Sound* sound = nullptr;
        Vertex3 point;
        std::int32_t flags = 0;
        float range = 0.0f;
    };

    Sound* GetSound(const std::string& name) override { return reinterpret_cast<Sound*>(&soundTokens[name]); }
    Sound* SoundNamed(const std::string& name) { return reinterpret_cast<Sound*>(&soundTokens[name]); }
    ActiveObject* PlayerObject() override { return playerObject; }
    void OpenOverlay(const std::string& name) override { overlays.push_back(name); }
    std::int32_t StartVoice(Sound* sound, std::int32_t flags) override
    {
        voices.push_back({true, sound, flags, ++lastVoice});
        return lastVoice;
    }
    void StopVoice(Sound* sound, std::int32_t voice) override { voices.push_back({false, sound, 0, voice}); }
    void PlaySoundAt(Sound* sound, const Vertex3& point, std::int32_t flags, float range) override
    {
        placed.push_back({sound, point, flags, range});
    }

    ActiveObject* playerObject = nullptr;
    std::map<std::string, char> soundTokens;
    std::vector<std::string> overlays;
    std::vector<VoiceCall> voices;
    std::int32_t lastVoice = 0;
    std::vector<PlacedSound> placed;
};

// A character holding weapons: slots 1.. of the handlers given, ammunition types 1.. .
class FakeSoldier final : public ActiveObject, public WeaponOwner {
public:
    ActiveObject& Body() override { return *this; }
    bool IsPlayer() const override { return player; }
    std::int32_t Condition() const override { return condition; }
    std::int32_t Team() const override { return team; }
    float* AmmoAmount(std::int32_t type) override
    {
        return type >= 1 && type <= static_cast<std::int32_t>(ammo.size()) ? &ammo[static_cast<std::size_t>(type - 1)]
                                                                           : nullptr;
    }
    std::int32_t WeaponSlotCount() const override { return static_cast<std::int32_t>(weapons.size()); }
    WeaponHandler* WeaponSlot(std::int32_t slot) override
    {
        return slot >= 1 && slot <= WeaponSlotCount() ? weapons[static_cast<std::size_t>(slot - 1)].get() : nullptr;
    }
    WeaponHandler* CurrentWeapon() override { return WeaponSlot(current); }
    void SetCurrentWeapon(std::int32_t slot) override
    {
        if (WeaponSlot(slot))
            current = slot;
    }
    Matrix34 FiringFrame(std::int32_t) const override { return frame; }
    Vertex3 ShotOffset() const override { return offset; }
    std::optional<Vertex3> PartnerPosition(std::int32_t) const override { return partner; }
    Vertex3 ApplyAimError(const Vertex3& direction) const override { return direction * aimScale; }

    // A handler of the description in the next slot, carried, made at timeMs.
    WeaponHandler& Arm(WeaponDesc& description, GameWorld& world, std::int32_t timeMs = 0)
    {
        weapons.push_back(std::make_unique<WeaponHandler>(description, *this, world, timeMs));
        weapons.back()->hasWeapon = true;
        if (current == 0)
            current = 1;
        return *weapons.back();
    }

    bool player = false;
    std::int32_t condition = 1;
    std::int32_t team = 2;
    std::vector<float> ammo;
    std::vector<std::unique_ptr<WeaponHandler>> weapons;
    std::int32_t current = 0;
    // Facing +x (its negated third axis) from (0, 0, 5).
    Matrix34 frame{Vertex3{0, -1, 0}, Vertex3{0, 0, 1}, Vertex3{-1, 0, 0}, Vertex3{0, 0, 5}};
    Vertex3 offset{0, 0, 1};
    std::optional<Vertex3> partner;
    float aimScale = 1.0f;
};

static_assert(FitsActiveObjectPool<FakeSoldier>);

class WeaponTest : public ::testing::Test {
protected:
    WeaponTest()
    {
        world.files.Add("Gun.kiv", RoomFileBytes(Drawables(SlidingTriangle(EvenKeys(2)))));
        world.files.Add("bullet.kof",
                        "[Info]\nType=LASER\n[Stats]\nSpeed=0.5\nLifeTime=5000\n[Sounds]\nShoot=bang.wav\n");
    }
    ~WeaponTest() override
    {
        // Queued events name the world's objects: they go first.
        world.app.gameTime.Flush();
    }

    // An animation section of the gun model lasting 200 ms x scale.
    static std::string Anim(std::int32_t number, const std::string& type, const std::string& scale,
                            const std::string& extra = "")
    {
        return FormatText("[%d]\nRoom=1\nFirstFrame=0\nLastFrame=1\nLoop=0\nTimeScale=%s\nType=%s\n%s", number,
                          scale.c_str(), type.c_str(), extra.c_str());
    }
    // A weapon file of those animations, [Info] keys and [Stats] keys with the sections after them.
    WeaponDesc& Weapon(const std::string& name, const std::vector<std::string>& anims, const std::string& stats,
                       const std::string& info = "")
    {
        std::string text = "[Info]\nType=WEAPON\n" + info +
            "\n[Stats]\nNumRooms=1\nNumAnims=" + std::to_string(anims.size()) + "\n" + stats +
            "\n[Room1]\nRoom=Gun.kiv\n";
        for (const std::string& anim : anims)
            text += anim;
        world.files.Add(name, text);
        auto* desc = dynamic_cast<WeaponDesc*>(world.LoadObjectFile(name));
        EXPECT_NE(desc, nullptr) << name;
        return *desc;
    }
    FakeSoldier& Soldier()
    {
        auto soldier = std::make_unique<FakeSoldier>();
        FakeSoldier& added = *soldier;
        world.Insert(std::move(soldier));
        return added;
    }

    // The game-time events due by timeMs, in time order, with the clock at timeMs.
    void RunTo(std::int32_t timeMs)
    {
        world.gameTime = timeMs;
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(timeMs + 1))
            event->Execute();
    }

    // The shots in the world, in the order they entered it.
    std::vector<Projectile*> Shots()
    {
        std::vector<Projectile*> shots;
        for (const std::int32_t id : world.ObjectIds()) {
            if (auto* shot = dynamic_cast<Projectile*>(world.FindObject(id)))
                shots.push_back(shot);
        }
        return shots;
    }
    std::vector<std::int32_t> ShotTimes()
    {
        std::vector<std::int32_t> times;
        for (const Projectile* shot : Shots())
            times.push_back(shot->creationTime);
        return times;
    }

    WeaponWorld world;
};
