#pragma once
// The demo level for the navigation tests: the demo rooms (built in code by the demo builder)
// linked as data/Demo.lev links them, over a fake world whose application has an install
// directory. Needs KIV_DATA and the room tools.
#include "tests/aibridge/NavTestSupport.h"

#include "core/TextFormat.h"
#include "tools/DemoRooms.h"

#include <memory>
#include <string>

// A fake world whose application has an install directory.
class NavWorld : public FakeWorld {
public:
    AppContext& App() override { return navApp; }

    NavAppContext navApp;
};

// The demo level as its description links the demo rooms.
inline std::unique_ptr<Level> DemoLevel(WorldContext& world)
{
    const IniFile description(std::string(KIV_DATA) + "/Demo.lev", true);
    EXPECT_TRUE(description.IsLoaded());
    auto level = std::make_unique<Level>(world, description.GetInt("Level", "NumRooms", 0));
    for (DemoRoom& demo : BuildDemoRooms()) {
        demo.room->fileName = demo.fileName;
        level->AddTemplate(demo.fileName, std::move(demo.room));
    }
    for (std::int32_t i = 1; i <= level->NumRooms(); ++i) {
        const std::string name = description.GetString(FormatText("Room%d", i), "Template", "NONAME");
        RoomTemplate* roomTemplate = level->FindTemplate(name);
        EXPECT_NE(roomTemplate, nullptr) << name;
        level->SetRoom(std::make_unique<Room>(description, *roomTemplate, *level, i));
    }
    level->RelinkPortals();
    return level;
}
