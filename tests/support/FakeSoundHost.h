#pragma once
// The game as the sound system sees it, for tests: a test application context, a game clock the
// test sets, objects by id with their rooms and positions, a player with a room and a sight list.
// The tables are guarded, so threaded tests may change them while the game thread looks up.
#include "tests/support/TestAppContext.h"

#include "app/audio/SoundHost.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class FakeSoundHost : public SoundHost {
public:
    AppContext& App() override { return app; }
    std::int32_t GameTime() const override { return gameTime.load(); }
    std::optional<ObjectPlace> FindObject(std::int32_t objectId, std::int32_t) override
    {
        std::lock_guard lock(lock_);
        ++lookups;
        const auto found = objects.find(objectId);
        if (found == objects.end())
            return std::nullopt;
        return found->second;
    }
    bool HasPlayer() const override { return hasPlayer.load(); }
    std::int32_t ListenerRoom() const override { return listenerRoom.load(); }
    bool PlayerSees(std::int32_t objectId) const override
    {
        std::lock_guard lock(lock_);
        return seen.count(objectId) != 0;
    }

    void PlaceObject(std::int32_t objectId, std::int32_t room, const Vertex3& position)
    {
        std::lock_guard lock(lock_);
        objects[objectId] = {room, position};
    }
    void RemoveObject(std::int32_t objectId)
    {
        std::lock_guard lock(lock_);
        objects.erase(objectId);
    }
    void See(std::int32_t objectId)
    {
        std::lock_guard lock(lock_);
        seen.insert(objectId);
    }

    TestAppContext app;
    std::atomic<std::int32_t> gameTime{0};
    std::atomic<bool> hasPlayer{true};
    std::atomic<std::int32_t> listenerRoom{1};
    int lookups = 0;

private:
    mutable std::mutex lock_;
    std::map<std::int32_t, ObjectPlace> objects;
    std::set<std::int32_t> seen;
};
