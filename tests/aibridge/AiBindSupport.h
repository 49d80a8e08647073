#pragma once
// A world for the AI binding's tests: room 1 over a wide floor at z 0, room 2 over 60 floors
// stacked 10 apart, both nets guarded by the nav mutex the test gives; objects placed by hand; the
// crash report's non-waiting failure recorded. The stand-in AI library's variants by name.
#include "tests/aibridge/NavTestSupport.h"
#include "tests/support/FakeGameWorld.h"

#include "aibridge/AiInterface.h"
#include "aibridge/NavNet.h"
#include "world/Level.h"
#include "world/Room.h"

#include <memory>
#include <string>
#include <vector>

class AiWorld : public FakeGameWorld {
public:
    static constexpr int StackedFloors = 60;

    // The nets carry the mutex when one is given.
    explicit AiWorld(NavMutex* navMutex = nullptr)
    {
        std::vector<FloorRect> stacked;
        for (int k = 0; k < StackedFloors; ++k)
            stacked.push_back({-10, -10, 10, 10, 10.0f * static_cast<float>(k)});
        AddRoom(1, NavTemplate(FloorMeshes({{-40, -40, 40, 40, 0}}), {}, "A.kiv"), navMutex);
        AddRoom(2, NavTemplate(FloorMeshes(stacked), {}, "B.kiv"), navMutex);
        level = &owned;
        currentLevel = &owned;
    }

    void FailAtOnce(const std::string& text) override { failures.push_back(text); }
    // As the application does: through the binding, once it is set.
    void FlushNavDeletions(AiSignal* done) override
    {
        if (binding)
            binding->FlushPending(done);
        else
            FakeGameWorld::FlushNavDeletions(done);
    }
    bool AiOpen() const override { return binding && binding->IsOpen(); }

    NavNet& Net(std::int32_t room) { return owned.GetRoom(room)->GetNavNet(); }
    NavNode& AddNode(std::int32_t room, const Vertex3& at)
    {
        Net(room).nodes.push_back(std::make_unique<NavNode>(at, 4.0f, 7.0f));
        return *Net(room).nodes.back();
    }
    // A plain object at the point in the room, in the world.
    std::int32_t Place(std::int32_t room, const Vertex3& at)
    {
        auto object = std::make_unique<ActiveObject>();
        object->mover.room = room;
        object->mover.SetTranslation(at);
        return AddObject(room, std::move(object));
    }

    std::vector<std::string> failures;
    AiInterface* binding = nullptr;
    Level owned{*this, 2};

private:
    void AddRoom(std::int32_t index, std::unique_ptr<RoomTemplate> made, NavMutex* navMutex)
    {
        const std::string name = made->fileName;
        RoomTemplate& kept = owned.AddTemplate(name, std::move(made));
        owned.SetRoom(std::make_unique<Room>(kept, index, lock));
        NavNet& net = owned.GetRoom(index)->GetNavNet();
        net.room = owned.GetRoom(index);
        net.roomTemplate = &kept;
        net.spacing = 7.0f;
        net.SetMutex(navMutex);
    }
};

// The stand-in AI library and its variants, built beside the tests.
struct FakeModules {
    static std::string Full() { return KIV_FAKE_NPCMIND; }
    static std::string Variant(const std::string& name)
    {
        return KIV_FAKE_NPCMIND_DIR "/" + name + "/libFakeNpcMind.so";
    }
};
