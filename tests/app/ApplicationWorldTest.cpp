// The application as the game's world, without a game thread: objects enter and leave through its
// registry, the player and the view follow them, a restart and the clearing of the world take
// them, play starts its ticks, messages to the AI library wait for the world lock, and the sound
// system asks the world where objects and the player are.
#include "tests/support/FakeWorld.h"
#include "tests/support/FixtureWalker.h"
#include "tests/support/TempDir.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "app/Application.h"
#include "app/GameServices.h"
#include "app/GameSound.h"
#include "core/BlockTypes.h"
#include "world/Level.h"
#include "world/SightTickEvent.h"
#include "world/WorldTickEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RoomFile(const GameObject& object)
{
    std::ostringstream out;
    object.Write(out);
    return out.str();
}

// What the bound AI library received, and whether the world lock was held as it did.
struct Received {
    std::int32_t type;
    std::int32_t time;
    bool underLock;
};
std::vector<Received> received;
WorldLock* watchedLock = nullptr;

long Receive(AIContext*, CAIMessage* message)
{
    received.push_back({message->GetType(), message->time, watchedLock && watchedLock->HeldByThisThread()});
    delete message;
    return 0;
}

class ApplicationWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_.Dir().Write("A.kiv", RoomFile(*TemplateA()));
        cwd_.Dir().Write("B.kiv", RoomFile(*TemplateB()));
        cwd_.Dir().Write("level.lev",
                         "[Level]\nNumRooms=2\nStartRoom=1\n[Room1]\nTemplate=A.kiv\nRoom1=2\nPortal1=1\n"
                         "[Room2]\nTemplate=B.kiv\nRoom1=1\nPortal1=1\n");
        cwd_.Dir().Write("level.LOB", "");
        cwd_.Dir().Write(DefaultPlayerFile, DefaultPlayerKind);
        cwd_.Dir().Write("level.KAF", "");
        app_ = std::make_unique<Application>("", log_);
        app_->SetLevelName("level.lev");
        app_->LoadLevel();
        // The finished level waits for the game thread, which this test stands in for.
        app_->PumpMessages();
        // The load's own player troop (id 1) leaves: these tests bring objects of their own.
        EXPECT_TRUE(app_->RemoveObject(1));
        received.clear();
        watchedLock = &app_->GetWorldLock();
    }
    void TearDown() override
    {
        app_.reset();
        watchedLock = nullptr;
    }

    FixtureWalker& AddWalker(std::int32_t room, std::int32_t team = 0)
    {
        auto walker = std::make_unique<FixtureWalker>(&desc_, room, Vertex3{0, 0, 0}, team);
        FixtureWalker& added = *walker;
        app_->AddObject(room, std::move(walker));
        return added;
    }

    WorkingDirectory cwd_;
    std::ostringstream log_;
    WalkerDesc desc_;
    std::unique_ptr<Application> app_;
};

TEST_F(ApplicationWorldTest, ObjectsEnterAndLeaveThroughTheRegistryAndThePlayerAndViewFollowThem)
{
    FixtureWalker& walker = AddWalker(2);
    ASSERT_EQ(walker.objectId, 2);
    EXPECT_EQ(app_->FindObject(2), &walker);
    EXPECT_TRUE(app_->GetRoom(2)->HasObject(&walker));
    EXPECT_EQ(app_->Registry().Troops(), std::vector<WorldObject*>{&walker});

    app_->MakeView();
    app_->TakeOverPlayer(walker);
    EXPECT_EQ(app_->Player(), &walker);
    EXPECT_EQ(app_->PlayerObject(), &walker);
    EXPECT_EQ(app_->CurrentView()->GetObject(), &walker);
    // A new view follows the same object.
    app_->MakeView();
    EXPECT_EQ(app_->CurrentView()->GetObject(), &walker);

    EXPECT_TRUE(app_->RemoveObject(2));
    EXPECT_EQ(app_->FindObject(2), nullptr);
    EXPECT_EQ(app_->Player(), nullptr);
    EXPECT_EQ(app_->PlayerObject(), nullptr);
    EXPECT_EQ(app_->CurrentView()->GetObject(), nullptr);
    EXPECT_FALSE(app_->GetRoom(2)->HasObject(&walker));
    EXPECT_FALSE(app_->RemoveObject(2));
}

TEST_F(ApplicationWorldTest, ARestartAndTheClearingOfTheWorldTakeEveryObject)
{
    app_->TakeOverPlayer(AddWalker(1));
    AddWalker(2, 1);
    app_->StartLevel();
    app_->PumpMessages();
    // Only the player's new troop (id 4) stands in the start room.
    EXPECT_EQ(app_->Registry().ObjectCount(), 1u);
    ASSERT_EQ(app_->Registry().Troops().size(), 1u);
    const WorldObject* player = app_->Registry().Troops().front();
    EXPECT_EQ(player->objectId, 4);
    EXPECT_EQ(player->TypeId(), BlockType::Troop);
    EXPECT_EQ(app_->Player(), player);
    EXPECT_EQ(app_->GetRoom(1)->Objects(), std::vector<WorldObject*>{const_cast<WorldObject*>(player)});
    // Ids are never given twice in a run.
    EXPECT_EQ(AddWalker(1).objectId, 5);

    app_->ClearWorld();
    EXPECT_EQ(app_->Registry().ObjectCount(), 0u);
    EXPECT_EQ(app_->CurrentLevel(), nullptr);
}

TEST_F(ApplicationWorldTest, StartOfPlayPostsTheFirstTickAndSightPass)
{
    app_->GameTimeQueue().Flush();
    app_->StartWorldTicks();
    std::unique_ptr<Event> tick = app_->GameTimeQueue().PopDue(0x7FFFFFFF);
    std::unique_ptr<Event> sight = app_->GameTimeQueue().PopDue(0x7FFFFFFF);
    ASSERT_NE(dynamic_cast<WorldTickEvent*>(tick.get()), nullptr);
    EXPECT_EQ(tick->time, app_->GameTime() + ObjectRegistry::TickStepMs);
    ASSERT_NE(dynamic_cast<SightTickEvent*>(sight.get()), nullptr);
    EXPECT_EQ(sight->time, app_->GameTime() + ObjectRegistry::FirstSightDelayMs);
    tick->Execute();
    std::unique_ptr<Event> next = app_->GameTimeQueue().PopDue(0x7FFFFFFF);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->time, tick->time + ObjectRegistry::TickStepMs);
}

TEST_F(ApplicationWorldTest, MessagesToTheAiLibraryWaitUntilTheWorldLockIsLetGo)
{
    AiInterface& binding = *app_->AiBinding();
    AiEntries entries;
    entries.receiveMessage = &Receive;
    binding.SetEntries(entries);
    {
        const std::scoped_lock hold(app_->GetWorldLock());
        app_->SendToAi(MakeAiMessage<TimeToggleMessage>(1, true));
        {
            const std::scoped_lock again(app_->GetWorldLock());
            app_->SendToAi(MakeAiMessage<TimeToggleMessage>(2, true));
        }
        EXPECT_TRUE(received.empty());
    }
    ASSERT_EQ(received.size(), 2u);
    app_->SendToAi(MakeAiMessage<TimeToggleMessage>(3, true));
    ASSERT_EQ(received.size(), 3u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].time, static_cast<std::int32_t>(i + 1));
        EXPECT_FALSE(received[i].underLock);
    }

    // The sight pass sends under the lock; its messages arrive once it ends.
    AddWalker(1, 0);
    AddWalker(1, 1).mover.SetTranslation({8, 0, 0});
    received.clear();
    app_->Registry().SightTick(100);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, PlayerVisibleMessage::Type);
    EXPECT_FALSE(received[0].underLock);
    binding.SetEntries(AiEntries());
}

TEST_F(ApplicationWorldTest, TheSoundSystemAsksTheWorldWhereObjectsAndThePlayerAre)
{
    GameServices services;
    std::unique_ptr<SoundService> made = services.MakeSound(*app_, false, 4);
    auto* sound = dynamic_cast<GameSound*>(made.get());
    ASSERT_NE(sound, nullptr);
    FixtureWalker& player = AddWalker(2);
    FixtureWalker& other = AddWalker(1, 1);
    other.mover.SetTranslation({3, 4, 0});
    other.mover.velocity = {0.01f, 0, 0};

    EXPECT_FALSE(sound->HasPlayer());
    EXPECT_EQ(sound->ListenerRoom(), 0);
    const auto place = sound->FindObject(other.objectId, 100);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->room, 1);
    EXPECT_EQ(place->position, (Vertex3{4, 4, 0}));
    EXPECT_FALSE(sound->FindObject(99, 100).has_value());

    app_->TakeOverPlayer(player);
    EXPECT_TRUE(sound->HasPlayer());
    EXPECT_EQ(sound->ListenerRoom(), 2);
    EXPECT_FALSE(sound->PlayerSees(other.objectId));
    player.sightSet.insert(other.objectId);
    EXPECT_TRUE(sound->PlayerSees(other.objectId));
}

} // namespace
