// Binding the AI library: which files bind and whether InitAI ran; how library names map to
// files; every callback slot called from the library's own thread over a small world, with their
// edge cases; and the shutdown paths (a crash report, a close while the library waits for a
// flush, callbacks after the close).
#include "tests/aibridge/AiBindSupport.h"
#include "tests/support/FakeNpcMindHooks.h"
#include "tests/support/TempDir.h"

#include "core/EventQueue.h"
#include "platform/SharedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// A game-side entry of the same name, exported by the test program: the library's own call by
// name must never land here.
std::atomic<int> gameEntryCalls{0};
extern "C" __attribute__((visibility("default"))) long ReceiveMessage(AIContext*, CAIMessage* message)
{
    ++gameEntryCalls;
    const AiMessagePtr owned(message);
    return 0;
}

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Lines of a file; none when it does not exist.
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Says when it goes.
class WatchedMessage final : public CAIMessage {
public:
    explicit WatchedMessage(bool& gone) : CAIMessage(5), gone_(gone) { }
    ~WatchedMessage() override { gone_ = true; }
    std::int32_t GetType() const override { return TimeToggleMessage::Type; }

private:
    bool& gone_;
};

// The library's log file for one test, set before binding.
class FakeLogFile {
public:
    FakeLogFile() { setenv("FAKE_NPCMIND_LOG", Path().c_str(), 1); }
    ~FakeLogFile()
    {
        unsetenv("FAKE_NPCMIND_LOG");
        unsetenv("FAKE_NPCMIND_SCRIPT");
    }
    std::string Path() const { return (dir_.Path() / "fake.log").string(); }
    std::vector<std::string> Read() const { return Lines(Path()); }
    // A script the library follows from its next start.
    void Script(const std::string& text) const
    {
        const std::string path = (dir_.Path() / "fake.script").string();
        std::ofstream(path) << text;
        setenv("FAKE_NPCMIND_SCRIPT", path.c_str(), 1);
    }

private:
    TempDir dir_;
};

int CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

TEST(AiBind, WhichLibrariesBindAndWhetherInitAiRan)
{
    TempDir junkDir;
    std::ofstream(junkDir.Path() / "libJunk.so") << "not a module\n";
    struct Case {
        const char* name;
        std::string library;
        bool bound;
        int initCalls;
    };
    const Case cases[] = {
        {"no file", "/nonexistent/NpcMind.dll", false, 0},
        {"not a module", (junkDir.Path() / "Junk.dll").string(), false, 0},
        {"no InitAI", FakeModules::Variant("fake_npcmind_no_init"), false, 0},
        // Found before InitAI: a library lacking an entry is never started.
        {"no CloseAI", FakeModules::Variant("fake_npcmind_no_close"), false, 0},
        {"no ReceiveMessage", FakeModules::Variant("fake_npcmind_no_receive"), false, 0},
        {"no context", FakeModules::Variant("fake_npcmind_no_context"), false, 1},
        {"all there", FakeModules::Full(), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeLogFile log;
        NavMutex navMutex;
        AiWorld world(&navMutex);
        {
            // Before the binding: a message it still holds goes when the binding does.
            bool gone = false;
            AiInterface binding;
            world.Net(1).SetMutex(&binding.NavLock());
            EXPECT_EQ(binding.Bind(c.library, world, OpenModuleSymbols), c.bound);
            EXPECT_EQ(binding.IsOpen(), c.bound);
            EXPECT_EQ(binding.World(), &world);
            binding.SendToAi(AiMessagePtr(new WatchedMessage(gone)));
            if (!c.bound) {
                EXPECT_TRUE(gone) << "destroyed by the game at once";
            }
        }
        const std::vector<std::string> lines = log.Read();
        EXPECT_EQ(CountStarting(lines, "init"), c.initCalls);
        if (c.bound) {
            // InitAI saw no clock yet; the message arrived; closing came last, with the binding.
            EXPECT_EQ(lines.front(), "init clock 0");
            EXPECT_THAT(lines, Contains("receive 37"));
            EXPECT_EQ(lines.back(), "close");
        }
    }
}

TEST(AiBind, LibraryNamesBecomePlatformFiles)
{
    TempDir dir;
    std::ofstream(dir.Path() / "libFoo.so") << "";
    const std::string folder = dir.Path().string();
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"NpcMind.dll", "libNpcMind.so"},
        {"NPCMIND.DLL", "libNPCMIND.so"},
        {"brain.Dll", "libbrain.so"},
        {"libBrain.so", "libBrain.so"},
        {"NpcMind", "NpcMind"},
        {"NpcMind.dll.bak", "NpcMind.dll.bak"},
        {".dll", ".dll"},
        // A name with a folder is a path, found whatever the case of its file.
        {folder + "\\FOO.dll", folder + "/libFoo.so"},
        {folder + "/foo.DLL", folder + "/libFoo.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformLibraryPath(c.name), c.file) << c.name;
}

TEST(AiBind, ABareNameIsLookedForBesideTheProgramThenInTheSystem)
{
    EXPECT_FALSE(ExecutableDirectory().empty());
    // Only system-wide.
    EXPECT_NE(SharedLibrary::Open("libm.so.6"), nullptr);
    // A bare name is not looked for in the working directory.
    TempDir dir;
    std::filesystem::copy_file(FakeModules::Full(), dir.Path() / "libOnlyHere.so");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(SharedLibrary::Open("libOnlyHere.so"), nullptr);
    EXPECT_NE(SharedLibrary::Open("./libOnlyHere.so"), nullptr);
    std::filesystem::current_path(before);
    EXPECT_EQ(SharedLibrary::Open(""), nullptr);
}

// A bound stand-in library over the nav world.
class AiBindThroughFake : public ::testing::Test {
protected:
    AiBindThroughFake()
    {
        world_.Net(1).SetMutex(&binding_.NavLock());
        world_.Net(2).SetMutex(&binding_.NavLock());
        world_.gameTime = 1234;
        world_.binding = &binding_;
        EXPECT_TRUE(binding_.Bind(FakeModules::Full(), world_, OpenModuleSymbols));
    }

    const FakeLogFile log_;
    NavMutex spare_;
    AiWorld world_{&spare_};
    AiInterface binding_;
    FakeNpcMindHooks hooks_{FakeModules::Full()};
};

TEST_F(AiBindThroughFake, EverySlotAnswersFromTheLibrarysThread)
{
    NavNode& near = world_.AddNode(1, {1, 1, 0});
    world_.AddNode(1, {20, 20, 0});
    const std::int32_t object = world_.Place(1, {3, 4, 0});
    hooks_.Run([&](void* owner, const AiCallbackTable& table) {
        EXPECT_EQ(table.gameClock(owner), 1234);

        GameObjInfo* snapshot = table.getCharacterInfo(owner, object);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->time, 1234);
        EXPECT_EQ(snapshot->mover.room, 1);
        delete snapshot;
        EXPECT_EQ(table.getCharacterInfo(owner, 999), nullptr);

        int walked = 0;
        for (NavNodeIterator at = table.navNodeBegin(owner, 1); !(at == table.navNodeEnd(owner, 1)); ++at)
            ++walked;
        EXPECT_EQ(walked, 2);
        for (std::int32_t missing : {0, 3, -1}) {
            EXPECT_TRUE(table.navNodeBegin(owner, missing) == table.navNodeEnd(owner, missing)) << missing;
            EXPECT_TRUE(table.navPortalNodeBegin(owner, missing) == table.navPortalNodeEnd(owner, missing));
        }
        EXPECT_TRUE(table.navPortalNodeBegin(owner, 1) == table.navPortalNodeEnd(owner, 1));

        EXPECT_EQ(table.getNavNode(owner, 1, {2, 2, 0}), &near);
        EXPECT_EQ(table.getNavNode(owner, 5, {2, 2, 0}), nullptr);
        EXPECT_EQ(table.getNavNode(owner, 2, {2, 2, 0}), nullptr) << "an empty net";

        NavNodeIterator out;
        NavNode* placed = table.placeNavNode(owner, 1, out, {5, -5, 0}, false, nullptr);
        ASSERT_NE(placed, nullptr);
        ASSERT_FALSE(out.AtEnd());
        EXPECT_EQ(*out, placed);
        EXPECT_EQ(table.placeNavNode(owner, 7, out, {5, -5, 0}, false, nullptr), nullptr);
        EXPECT_TRUE(out.AtEnd());

        // The box and the spacing change nothing.
        NavNodeIterator viaBox;
        NavNode* boxed = table.placeNavNodes(owner, 1, viaBox, {-5, 5, 0}, false, BBox(), 123.0f);
        ASSERT_NE(boxed, nullptr);
        EXPECT_EQ(boxed->position, (Vertex3{-5, 5, 0}));
        EXPECT_EQ(boxed->size, NavNet::NodeSize);

        EXPECT_FALSE(table.checkVisible(owner, object, 999, nullptr, 0, 0));
        EXPECT_FALSE(table.checkVisible(owner, 999, object, nullptr, 0, 3));
    });
    EXPECT_EQ(world_.Net(1).nodes.size(), 4u);
}

TEST_F(AiBindThroughFake, TheHeightsBufferGetsTheCountAndAtMostFiftyHeights)
{
    float buffer[kNavHeightBufferFloats + 1];
    std::fill(std::begin(buffer), std::end(buffer), -7.0f);
    hooks_.Run([&](void* owner, const AiCallbackTable& table) {
        NavNodeIterator out;
        // Between two of the stacked floors, more than a step from each: no node, but the heights.
        EXPECT_EQ(table.placeNavNode(owner, 2, out, {0, 0, 55.5f}, false, buffer), nullptr);
    });
    EXPECT_EQ(buffer[0], static_cast<float>(kNavHeightBufferFloats - 1));
    EXPECT_EQ(buffer[1], 0.0f);
    EXPECT_EQ(buffer[kNavHeightBufferFloats - 1], 490.0f);
    EXPECT_EQ(buffer[kNavHeightBufferFloats], -7.0f) << "the canary after the buffer";
    // A missing room and a point that is not finite answer no floors.
    buffer[0] = 9.0f;
    hooks_.Run([&](void* owner, const AiCallbackTable& table) {
        NavNodeIterator out;
        EXPECT_EQ(table.placeNavNode(owner, 4, out, {0, 0, 0}, false, buffer), nullptr);
        EXPECT_EQ(buffer[0], 0.0f);
        buffer[0] = 9.0f;
        EXPECT_EQ(table.placeNavNode(owner, 1, out, {NAN, 0, 0}, false, buffer), nullptr);
        EXPECT_EQ(buffer[0], 0.0f);
    });
}

TEST_F(AiBindThroughFake, ItsOwnReceiveMessageByNameStaysInTheLibrary)
{
    hooks_.ReceiveByName(new TimeToggleMessage(3, true));
    hooks_.Run([](void*, const AiCallbackTable&) {});
    EXPECT_THAT(hooks_.Log(), Contains("receive 37"));
    EXPECT_EQ(gameEntryCalls.load(), 0);
}

TEST_F(AiBindThroughFake, ClosingWhileTheLibraryWaitsForAFlushEndsItsWait)
{
    // Fifty deletions from the library's thread: it is told, answers with its flush order and waits.
    for (int k = 0; k < AiInterface::DeletionLimit; ++k)
        world_.AddNode(1, {static_cast<float>(k), 0, 0});
    hooks_.Run([](void* owner, const AiCallbackTable& table) {
        for (NavNodeIterator at = table.navNodeBegin(owner, 1); !at.AtEnd(); ++at) {
            NavNodeIterator position = at;
            table.deleteNavNodes(owner, 1, position);
        }
    });
    // The flush order went to the real-time queue at once; it is not run before the close.
    for (int wait = 0; wait < 500 && world_.app.RealTimeQueue().Empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(world_.app.RealTimeQueue().Empty());
    binding_.CloseAi();
    const std::vector<std::string> lines = log_.Read();
    EXPECT_THAT(lines, Contains("receive 12"));
    EXPECT_THAT(lines, Contains("flush wait given up"));
    EXPECT_EQ(lines.back(), "close");
    // The late flush frees its records and leaves the library's signal, gone with it, alone.
    while (std::unique_ptr<Event> late = world_.app.RealTimeQueue().PopDue(world_.app.SystemTime() + 1000))
        late->Execute();
    EXPECT_EQ(binding_.PendingCount(), 0);
}

TEST_F(AiBindThroughFake, AfterCloseEveryCallbackAnswersNone)
{
    world_.AddNode(1, {1, 1, 0});
    const std::int32_t object = world_.Place(1, {3, 4, 0});
    binding_.CloseAi();
    const AiCallbackTable& table = AiInterface::CallbackTable();
    void* owner = &binding_;
    EXPECT_EQ(table.gameClock(owner), 0);
    EXPECT_EQ(table.getCharacterInfo(owner, object), nullptr);
    EXPECT_TRUE(table.navNodeBegin(owner, 1) == table.navNodeEnd(owner, 1));
    EXPECT_EQ(table.getNavNode(owner, 1, {1, 1, 0}), nullptr);
    NavNodeIterator out;
    EXPECT_EQ(table.placeNavNode(owner, 1, out, {5, 5, 0}, false, nullptr), nullptr);
    NavNodeIterator first = NavNodeIterator::Begin(world_.Net(1).nodes);
    table.deleteNavNodes(owner, 1, first);
    EXPECT_EQ(binding_.PendingCount(), 0);
    table.receiveMessage(owner, new MoveCmdMessage(5, object, {1, 1, 1}, 2));
    EXPECT_TRUE(world_.app.GameTimeQueue().Empty());
    EXPECT_EQ(world_.Net(1).nodes.size(), 1u);
}

TEST(AiBindCrash, TheCrashReportEndsTheGameWithoutWaiting)
{
    const FakeLogFile log;
    log.Script("on 37 crash fake failure\n");
    NavMutex spare;
    AiWorld world(&spare);
    AiInterface binding;
    ASSERT_TRUE(binding.Bind(FakeModules::Full(), world, OpenModuleSymbols));
    binding.SendToAi(MakeAiMessage<TimeToggleMessage>(0, true));
    FakeNpcMindHooks(FakeModules::Full()).Run([](void*, const AiCallbackTable&) {});
    EXPECT_THAT(world.failures, ElementsAre("AI Crashed: fake failure"));
}

} // namespace
