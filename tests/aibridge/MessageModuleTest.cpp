// Snapshots and messages cross between two binaries that each link the shared code: made on one
// side and freed on the other through their virtual destructors, read by GetType and static_cast.
// LeakSanitizer checks that everything each side owned is freed.
#include "aibridge/CAIMessage.h"
#include "aibridge/GameObjInfo.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

class MessageModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves undefined symbols at load, so a missing one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
        // later.
        module_ = dlopen(KIV_MESSAGE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there is nothing to close.
        if (module_) {
            EXPECT_EQ(dlclose(module_), 0);
        }
    }

    // F is the function's type and must match the module's definition, as neither dlsym nor the
    // cast checks it. An unknown name is reported as a failure and gives null, so callers assert
    // the pointer before they call it.
    template <class F> F* Function(const char* name)
    {
        void* symbol = dlsym(module_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F*>(symbol);
    }

private:
    void* module_ = nullptr;
};

ObjInfoPtr GameSnapshot()
{
    CharacterInfo character;
    character.SetName(std::string(127, 'g'));
    return std::make_unique<TroopObjInfo>(70, 2, 6, Mover(), 31, 9, character, WeaponSummary());
}

} // namespace

TEST_F(MessageModuleTest, WhatTheModuleMakesTheGameReadsAndFrees)
{
    auto* makeSnapshot = Function<GameObjInfo*()>("ModuleMakeSnapshot");
    auto* makeMessage = Function<CAIMessage*()>("ModuleMakeMessage");
    ASSERT_TRUE(makeSnapshot && makeMessage);

    // Owned from here on and freed when the test body ends, before TearDown closes the module
    // whose code may still be needed to destroy it.
    ObjInfoPtr snapshot(makeSnapshot());
    // The static_cast below is valid only for this kind, so a mismatch has to end the test.
    ASSERT_EQ(snapshot->GetType(), TroopObjInfo::Kind);
    const auto& troop = static_cast<const TroopObjInfo&>(*snapshot);
    EXPECT_EQ(troop.character.Name(), "Module snapshot");
    EXPECT_EQ(troop.weapons.count, 2);
    EXPECT_EQ(troop.mover.room, 2);

    AiMessagePtr message(makeMessage());
    ASSERT_EQ(message->GetType(), BlockedMessage::Type);
    const auto& blocked = static_cast<const BlockedMessage&>(*message);
    EXPECT_EQ(blocked.time, 60);
    EXPECT_EQ(blocked.id, 4);
    ASSERT_TRUE(blocked.info && blocked.otherInfo);
    EXPECT_EQ(static_cast<const TroopObjInfo&>(*blocked.otherInfo).character.Name(), "Blocker");
}

TEST_F(MessageModuleTest, WhatTheGameMakesTheModuleFrees)
{
    auto* freeSnapshot = Function<void(GameObjInfo*)>("ModuleFreeSnapshot");
    auto* freeMessage = Function<void(CAIMessage*)>("ModuleFreeMessage");
    ASSERT_TRUE(freeSnapshot && freeMessage);

    // release gives up ownership, so the module's side is the only one to free the snapshot.
    freeSnapshot(GameSnapshot().release());
    freeMessage(MakeAiMessage<SightPairMessage>(80, 1, 2, GameSnapshot(), GameSnapshot()).release());
    freeMessage(MakeAiMessage<VoiceMessage>(80, std::vector<VoiceWord>{{"go", "MOVE", 100, 1}}, false, 1).release());
    static AiCrashMessage report;
    freeMessage(&report);
}
