#pragma once
// A world with the troop kinds of TroopKinds.h that answers the player, the HUD and the
// game-message switch, writing down the HUD screens opened.
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeGameWorld.h"
#include "tests/support/TroopKinds.h"

#include "core/KivError.h"
#include "objects/CharacterDesc.h"
#include "objects/Troop.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

template <class Base> class TroopWorldOf : public Base {
public:
    TroopWorldOf() { AddTroopFiles(this->files); }

    ActiveObject* PlayerObject() override { return playerObject; }
    void TakeOverPlayer(ActiveObject& object) override
    {
        playerObject = &object;
        this->player = &object;
    }
    // A screen named in missingScreens fails as the HUD manager fails on a file it cannot open.
    void OpenMainScreen(const std::string& name) override
    {
        if (std::find(missingScreens.begin(), missingScreens.end(), name) != missingScreens.end())
            throw KivError("Couldn't open HUD file: " + name);
        hud.push_back("main " + name);
    }
    void OpenOverlay(const std::string& name) override { hud.push_back("overlay " + name); }
    bool OnScreenText() const override { return onScreenText; }
    std::int32_t GameTimeAt(std::int32_t systemMs) override { return systemMs + clockOffset; }

    CharacterDesc& Desc(const std::string& name = "Grunt.kof")
    {
        return dynamic_cast<CharacterDesc&>(*this->LoadObjectFile(name));
    }
    // A troop of the kind standing at the position of room 1 at the time, not yet in the world.
    std::unique_ptr<Troop> Make(const Vertex3& at = {}, const std::string& kind = "Grunt.kof", std::int32_t timeMs = 0,
                                std::int32_t room = 1)
    {
        Mover start;
        start.room = room;
        start.startTime = timeMs;
        start.SetTranslation(at);
        return std::make_unique<Troop>(Desc(kind), nullptr, start, *this, timeMs);
    }

    ActiveObject* playerObject = nullptr;
    bool onScreenText = false;
    // What the game clock reads at a system time, less that time.
    std::int32_t clockOffset = 0;
    std::vector<std::string> hud;
    std::vector<std::string> missingScreens;
};
using TroopWorld = TroopWorldOf<FakeGameWorld>;

inline constexpr std::int32_t Made = 500;

// A grunt of TroopKinds.h made at Made at (1, 2, 3) of room 1, with id 7 and a person of its own,
// armed and unchanged since: the record GruntRecord spells.
inline std::unique_ptr<Troop> RecordedGrunt(TroopWorld& world)
{
    auto troop = world.Make({1, 2, 3}, "Grunt.kof", Made);
    troop->objectId = 7;
    troop->info.SetName("Ann");
    troop->info.typeFile = "Grunt.kof";
    troop->info.tag = 4;
    troop->info.team = 2;
    troop->info.squad = 3;
    return troop;
}

inline std::string U8(std::initializer_list<std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A weapon record as the handler writes it, made at the time and never used; an entry without a
// weapon is one naming no file, made at 0.
inline std::string HandlerRecord(const std::string& file, bool has, std::int32_t made = Made)
{
    return Bytes()
        .I(16)
        .I(39 + static_cast<std::int32_t>(file.size()))
        .I(1)
        .I(1)
        .I(1)
        .I(3)
        .I(0x310)
        .I(made)
        .I(static_cast<std::int32_t>(file.size()))
        .Raw(file)
        .Raw(U8({0, 0, static_cast<std::uint8_t>(has ? 1 : 0)}))
        .str();
}

// Where a grunt's record puts it in the world: its id, its mover's room, time and place, and the
// normal of the floor it stands on.
struct GruntPlace {
    std::int32_t objectId = 7;
    std::int32_t room = 1;
    std::int32_t timeMs = Made;
    Vertex3 at{1, 2, 3};
    Vertex3 contactNormal{0, 0, 1};
};
// What a copy of a grunt holds there (a saved game's troop): no id, a mover of no room at rest at
// the origin, and no floor.
inline constexpr GruntPlace CopiedGrunt{-1, 0, 0, {0, 0, 0}, {0, 0, 0}};

// The grunt of RecordedGrunt, byte by byte, or its copy with the place given. Descriptions carry
// their file's name as the object-file cache keeps it, in upper case.
inline std::string GruntRecord(const GruntPlace& place = {})
{
    Matrix34 placed;
    placed.SetTranslationColumn(place.at);
    const std::string mover = Bytes()
                                  .I(71)
                                  .I(16)
                                  .I(120)
                                  .I(place.room)
                                  .I(-1)
                                  .I(place.timeMs)
                                  .F(0)
                                  .F(0)
                                  .M34(placed)
                                  .V3(0, 0, 0)
                                  .V3(0, 0, 0)
                                  .V3(0, 0, 0)
                                  .V3(0, 0, 0)
                                  .I(0)
                                  .str();
    const std::string info = Bytes()
                                 .I(70)
                                 .I(16)
                                 .I(92 + 3 + 9)
                                 .F(100)
                                 .F(50)
                                 .F(100)
                                 .F(100)
                                 .F(50)
                                 .F(50)
                                 .F(50)
                                 .F(50)
                                 .F(50)
                                 .F(0)
                                 .F(50)
                                 .F(50)
                                 .F(50)
                                 .I(3)
                                 .Raw("Ann")
                                 .I(9)
                                 .Raw("Grunt.kof")
                                 .I(4)
                                 .I(0)
                                 .I(15)
                                 .I(0x11170)
                                 .I(Made)
                                 .I(2)
                                 .I(3)
                                 .Raw(U8({7, 1, 1, 1}))
                                 .F(0)
                                 .F(0)
                                 .F(0)
                                 .str();
    const std::string handlers =
        HandlerRecord("GUN.KOF", true) + HandlerRecord("", false, 0) + HandlerRecord("PISTOL.KOF", false);
    const std::string ammo =
        Bytes().I(3).I(16).I(20).I(0).F(60).F(100).I(16).I(20).I(0).F(5).F(100).I(16).I(20).I(0).F(0).F(100).str();
    // The active object's 176 + 9, the character's 104, the weapons' 46 + 39 + 49, the ammunition's
    // 60, and 66: 12 less than what follows the size word.
    const std::int32_t size = 185 + 104 + 134 + 60 + 66;
    return Bytes()
        .I(31)
        .I(16)
        .I(size)
        .I(0)
        .I(place.objectId)
        .I(0)
        .I(1)
        .I(1)
        .I(9)
        .Raw("GRUNT.KOF")
        .Raw(mover)
        .I(0)
        .I(0)
        .V3(place.contactNormal.x, place.contactNormal.y, place.contactNormal.z)
        .Raw(U8({0}))
        .F(150)
        .Raw(U8({3}))
        .F(1e8f)
        .Raw(info)
        .I(1)
        .I(3)
        .Raw(handlers)
        .Raw(ammo)
        .V3(1, 2, 3)
        .V3(1e8f, 1e8f, 1e8f)
        .I(0)
        .I(-1)
        .str();
}

inline const Troop* AsTroop(const ActiveObject* object)
{
    return dynamic_cast<const Troop*>(object);
}
