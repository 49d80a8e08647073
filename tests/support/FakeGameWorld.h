#pragma once
// A fake of the world that active objects ask: the fake application services of FakeWorld, an
// object map that hands out ids as the world does (never reused), the rooms of a level the test
// builds, the messages sent to the AI, kept for the test to read, and the object-file loader over
// the files the test gives (files) with the room files' types registered.
#include "tests/support/FakeWorld.h"
#include "tests/support/TestFileSource.h"

#include "aibridge/CAIMessage.h"
#include "core/CoreTypes.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"
#include "objects/ObjectFileLoader.h"
#include "objects/SweepStats.h"
#include "render/RenderTypes.h"
#include "world/AiMessageSink.h"
#include "world/Level.h"
#include "world/WorldTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class FakeGameWorld : public FakeWorldOf<GameWorld>, public AiMessageSink {
public:
    FakeGameWorld()
    {
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
        RegisterWorldTypes(registry);
    }

    ActiveObject* FindObject(std::int32_t objectId) override
    {
        const auto found = objects_.find(objectId);
        return found == objects_.end() ? nullptr : found->second.get();
    }
    Room* GetRoom(std::int32_t index) override { return level ? level->GetRoom(index) : nullptr; }
    AiMessageSink* AiMessages() override { return this; }
    void Send(AiMessagePtr message) override { sent.push_back(std::move(message)); }
    ObjDesc* LoadObjectFile(const std::string& name) override { return loader.LoadObjectFile(name); }
    RoomTemplate* LoadRoomTemplate(const std::string& name) override { return loader.LoadRoomTemplate(name); }
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override
    {
        ActiveObject& added = Insert(std::move(object));
        if (Room* target = GetRoom(room))
            target->AddObject(&added);
        return added.objectId;
    }
    bool RemoveObject(std::int32_t objectId) override
    {
        const auto found = objects_.find(objectId);
        if (found == objects_.end())
            return false;
        if (Room* room = GetRoom(found->second->RoomIndex()))
            room->RemoveObject(found->second.get());
        objects_.erase(found);
        return true;
    }

    SweepStats& GetSweepStats() override { return sweepStats; }

    // Into the world with the next id.
    ActiveObject& Insert(std::unique_ptr<ActiveObject> object)
    {
        object->objectId = nextId_++;
        ActiveObject& inserted = *object;
        objects_[inserted.objectId] = std::move(object);
        return inserted;
    }
    // Out of the world, and freed.
    void Remove(std::int32_t objectId) { objects_.erase(objectId); }
    // Every object's id, ascending, as the registry walks them.
    std::vector<std::int32_t> ObjectIds() const
    {
        std::vector<std::int32_t> ids;
        for (const auto& [id, object] : objects_)
            ids.push_back(id);
        return ids;
    }

    // Not owned; null for no level.
    Level* level = nullptr;
    std::vector<AiMessagePtr> sent;
    SweepStats sweepStats;
    TypeRegistry registry;
    TestFileSource files;
    ObjectFileLoader loader{*this, files, registry};

private:
    std::map<std::int32_t, std::unique_ptr<ActiveObject>> objects_;
    std::int32_t nextId_ = 1;
};
