// The level editor's operations on a loaded level: a room file read again from disk, and a
// portal linked to the next portal a target room has.
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include "core/CoreTypes.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "render/RenderTypes.h"
#include "world/Level.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Rooms 1 and 3 share A.kiv (portal 1); room 2 is B.kiv (portals 1 and 2); room 4 has no portal.
constexpr const char* Rooms = "[Level]\nNumRooms=4\nStartRoom=1\n"
                              "[Room1]\nTemplate=A.kiv\nName=Hall\nRoom1=2\nPortal1=1\n"
                              "[Room2]\nTemplate=B.kiv\nRoom1=1\nPortal1=1\nRoom2=3\nPortal2=1\n"
                              "[Room3]\nTemplate=A.kiv\nRoom1=2\nPortal1=2\n"
                              "[Room4]\nTemplate=Bare.kiv\n";

// Every test starts from the same level: SetUp writes the room files into a temporary folder and
// loads the Rooms text over them. The tests then edit links on the loaded level, or overwrite a
// room file and ask for its template to be read again.
class LevelEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The types must be registered before Level::Load, which gets the registry for reading the
        // room files.
        RegisterCoreTypes(registry);
        RegisterRenderTypes(registry);
        RegisterWorldTypes(registry);
        Dir().Write("A.kiv", WrittenBytes(*TemplateA()));
        Dir().Write("B.kiv", WrittenBytes(*TemplateB()));
        Dir().Write("Bare.kiv", WrittenBytes(*TemplateWithTreeMesh()));
        // A level does not load without its statistics file. An empty one is enough and gives no
        // actions.
        Dir().Write("test.KAF", "");
        const std::string text = Rooms;
        MemoryInputStream stream(text.data(), text.size(), "test.lev");
        level = Level::Load(stream, world, registry, "test.lev", "test.lev");
    }

    const TempDir& Dir() const { return cwd.Dir(); }
    Room& RoomAt(std::int32_t index) const { return *level->GetRoom(index); }

    // Members are destroyed in reverse order, so the level goes before the world it was loaded
    // with, and the folder goes last.
    WorkingDirectory cwd;
    TypeRegistry registry;
    FakeWorld world;
    std::unique_ptr<Level> level;
};

TEST_F(LevelEditingTest, LinkPortalToNextFindsTheNextPortalOfTheTargetRoom)
{
    // Room 2 has portals 1 and 2. The search takes the start id itself if it is a portal, else
    // goes upward and wraps round: start 2 stays 2, 0 finds 1, and 7 finds nothing above and comes
    // back to 1. On failure start keeps its value.
    const struct {
        const char* what;
        std::int32_t target;
        std::int32_t start;
        std::int32_t result;
        std::int32_t startAfter;
    } cases[] = {
        {"at a portal", 2, 2, 0, 2},
        {"at the gap of id 0", 2, 0, 0, 1},
        {"past the highest id, from 0 again", 2, 7, 0, 1},
        {"a target without portals, from 0", 4, 0, -1, 0},
        {"a target without portals, from 5", 4, 5, -1, 5},
        {"a room the level lacks", 9, 1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back before each case, since a case that succeeds moves the link, and the failing
        // cases below check that it still leads to room 2, portal 1.
        RoomAt(1).LinkPortal(1, &RoomAt(2), 2, 1);
        std::int32_t start = c.start;
        EXPECT_EQ(level->LinkPortalToNext(1, 1, c.target, start), c.result);
        EXPECT_EQ(start, c.startAfter);
        const PortalLink& link = *RoomAt(1).GetPortal(1);
        if (c.result == 0) {
            EXPECT_EQ(link.targetRoom, c.target);
            EXPECT_EQ(link.targetPortal, c.startAfter);
            EXPECT_EQ(link.partner, RoomAt(c.target).GetPortal(c.startAfter));
        } else {
            EXPECT_EQ(link.targetRoom, 2);
            EXPECT_EQ(link.targetPortal, 1);
        }
    }
    // A.kiv has portal 1 only, so asking for portal 5 fails although target room 2 has portals to
    // offer.
    std::int32_t start = 1;
    EXPECT_EQ(level->LinkPortalToNext(1, 5, 2, start), -1) << "a portal the room lacks";
}

TEST_F(LevelEditingTest, AReloadedTemplateServesEveryRoomThatUsedItWithItsLinks)
{
    // Both rooms must share one template here, or a single reload could not be expected to reach
    // them both.
    const RoomTemplate* old = &RoomAt(1).GetTemplate();
    ASSERT_EQ(old, &RoomAt(3).GetTemplate());

    // One portal more.
    Dir().Write("A.kiv", WrittenBytes(*TemplateB()));
    EXPECT_TRUE(level->ReloadRoomTemplate("A.kiv", registry, nullptr));
    RoomTemplate& grown = RoomAt(1).GetTemplate();
    EXPECT_EQ(&RoomAt(3).GetTemplate(), &grown);
    EXPECT_EQ(grown.fileName, "A.kiv");
    EXPECT_EQ(level->FindTemplate("A.kiv"), &grown);
    // Portal 1 keeps its target but must point at the new template's portal object. Portal 2 is
    // new to these rooms and gets a link that leads nowhere.
    for (const std::int32_t room : {1, 3}) {
        SCOPED_TRACE(room);
        ASSERT_NE(RoomAt(room).GetPortal(1), nullptr);
        EXPECT_EQ(RoomAt(room).GetPortal(1)->portal, grown.FindPortal(1));
        EXPECT_EQ(RoomAt(room).GetPortal(1)->targetRoom, 2);
        ASSERT_NE(RoomAt(room).GetPortal(2), nullptr);
        EXPECT_EQ(RoomAt(room).GetPortal(2)->targetRoom, PortalLink::None);
    }
    // Room 2 links to room 1 by its portal 1 and to room 3 by its portal 2, so these two lines
    // cover the partners of both reloaded rooms.
    EXPECT_EQ(RoomAt(1).GetPortal(1)->partner, RoomAt(2).GetPortal(1));
    EXPECT_EQ(RoomAt(2).GetPortal(2)->partner, RoomAt(3).GetPortal(1));

    // No portal at all: the links go and their partners forget them.
    Dir().Write("A.kiv", WrittenBytes(*TemplateWithTreeMesh()));
    EXPECT_TRUE(level->ReloadRoomTemplate("A.kiv", registry, nullptr));
    for (const std::int32_t room : {1, 3}) {
        EXPECT_EQ(RoomAt(room).GetPortal(1), nullptr);
        EXPECT_EQ(RoomAt(room).GetPortal(2), nullptr);
    }
    // Room 2 still has its own links, as B.kiv was not reloaded. Only their partners are cleared,
    // since the links they pointed at are gone.
    EXPECT_EQ(RoomAt(2).GetPortal(1)->partner, nullptr);
    EXPECT_EQ(RoomAt(2).GetPortal(2)->partner, nullptr);
    // A portal with no link may have one made (and only where the template has the portal).
    EXPECT_EQ(RoomAt(1).AddLink(1), nullptr);
}

TEST_F(LevelEditingTest, AFailedReloadKeepsTheOldTemplate)
{
    const RoomTemplate* old = &RoomAt(1).GetTemplate();
    EXPECT_EQ(KivErrorText([&] { level->ReloadRoomTemplate("Nosuch.kiv", registry, nullptr); }),
              "Can't open file for input: Nosuch.kiv");
    // The file on disk is replaced before the reload fails, so the old template can survive only
    // in memory.
    Dir().Write("A.kiv", WrittenBytes(LightList()));
    EXPECT_EQ(KivErrorText([&] { level->ReloadRoomTemplate("A.kiv", registry, nullptr); }),
              "A.kiv: Not a kiv room file.");
    EXPECT_EQ(&RoomAt(1).GetTemplate(), old);
    EXPECT_EQ(level->FindTemplate("A.kiv"), old);
    EXPECT_EQ(RoomAt(1).GetPortal(1)->partner, RoomAt(2).GetPortal(1));
}

} // namespace
