#pragma once
// A stand-in troop for world tests until the real troops exist: a soldier-sized cylinder of type
// Troop with a CharacterInfo for its condition and groups, driven by the movement input the test
// sets on its mover. It answers the registry's and sight pass's questions plainly: it sees with
// CanSee, has no weapon unless armed is set, and chatters with the sound the test gives it. It
// takes no harm but records the damage dealt to it, and counts its contact reactions.
#include "tests/support/FakeWorld.h"

#include "core/BlockTypes.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/ObjDesc.h"
#include "world/WorldTroop.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A description of the size and mass the test asks for (a soldier by default).
class WalkerDesc : public ObjDesc {
public:
    explicit WalkerDesc(float width = 2.0f, float height = 6.0f, float walkerMass = 180.0f, float walkerStep = 2.0f)
        : ObjDesc(Description(""), "Walker.kof", walkerStep), width_(width), height_(height)
    {
        mass = walkerMass;
        stepHeight = walkerStep;
    }

    float GetHeight() const override { return height_; }
    float GetWidth() const override { return width_; }
    std::int32_t TypeId() const override { return BlockType::Troop; }

private:
    float width_;
    float height_;
};

class FixtureWalker : public ActiveObject, public WorldTroop {
public:
    // Standing at the position of room, facing +x, with the team and squad given.
    FixtureWalker(ObjDesc* description, std::int32_t room, const Vertex3& position, std::int32_t team = 0,
                  std::int32_t squad = 0)
        : ActiveObject(description, StartMover(room, position))
    {
        objectCollisionMode = Cylinder;
        projectileCollisionMode = Cylinder;
        info.team = team;
        info.squad = squad;
    }

    std::int32_t TypeId() const override { return BlockType::Troop; }
    WorldTroop* AsTroop() override { return this; }

    // ---- WorldTroop ----
    std::int32_t Condition() const override { return info.condition; }
    std::int32_t Team() const override { return info.team; }
    std::int32_t Squad() const override { return info.squad; }
    std::set<std::int32_t>& SightSet() override { return sightSet; }
    std::int32_t NextChatterTime() const override { return nextChatterTime; }
    void SetNextChatterTime(std::int32_t timeMs) override { nextChatterTime = timeMs; }
    Sound* ChatterSound() override { return chatterSound; }
    bool CheckContact(WorldObject& other, std::int32_t) override
    {
        if (!armed || contactPartner == other.objectId)
            return false;
        contactPartner = other.objectId;
        return true;
    }
    ObjInfoPtr Snapshot(std::int32_t timeMs) const override { return MakeObjInfo(timeMs); }
    void SetMoveCode(std::int32_t code, std::int32_t timeMs) override { info.SetMoveCode(code, timeMs); }
    float MovementFactor() const override { return movementFactor; }

    // ---- what the motion code does to it, recorded ----
    void TakeDamage(GameWorld&, float amount, ActiveObject*, std::int32_t, std::int32_t sourceId) override
    {
        damage.push_back({amount, sourceId});
    }
    bool AfterContact(GameWorld&, std::int32_t) override
    {
        ++afterContacts;
        return false;
    }

    CharacterInfo info;
    std::set<std::int32_t> sightSet;
    std::int32_t nextChatterTime = 0;
    Sound* chatterSound = nullptr;
    bool armed = false;
    std::int32_t contactPartner = 0;
    float movementFactor = 1.0f;
    struct Damage {
        float amount;
        std::int32_t sourceId;
    };
    std::vector<Damage> damage;
    int afterContacts = 0;

private:
    static Mover StartMover(std::int32_t room, const Vertex3& position)
    {
        Mover mover;
        mover.room = room;
        mover.SetTranslation(position);
        return mover;
    }
};

static_assert(FitsActiveObjectPool<FixtureWalker>);
