// Saved games: the slot record byte for byte with the troop of the troop tests, the slots' reading
// of whatever lies in a slot file, and saving and loading through the headless world fixture with
// a fake runner that writes down the levels it is asked to load.
#include "ObjectTestSupport.h"
#include "TroopTestSupport.h"

#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "core/MemoryInputStream.h"
#include "objects/ObjectTypes.h"
#include "world/SaveInfo.h"
#include "world/SaveSlots.h"
#include "world/WorldTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The bytes of a slot record up to its troop: block type 68, the version, then level file, level
// name and description. For version 1 this is the whole record; for version 2 a troop record must
// follow.
std::string Strings(std::int32_t version, const std::string& file = "Demo.lev", const std::string& name = "Demo",
                    const std::string& description = "By the crate")
{
    return Bytes().I(68).I(version).S(file).S(name).S(description).str();
}

// A set, because a directory is listed in no fixed order. Hidden files are included, which the
// tests for temporary files depend on.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Works on the record alone, in memory and without slot files.
class SaveInfoRecord : public ObjectBlockTest {
protected:
    // The slot record's type has to be known to the registry before anything is read.
    SaveInfoRecord() { RegisterWorldTypes(registry); }

    // Reads one record with the troop world as the source of descriptions, so that the weapons
    // inside can find theirs. It also checks that the reader stopped exactly at the end of the
    // bytes. The result is null if the object read is not a slot record.
    std::unique_ptr<SaveInfo> ReadInWorld(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "info1.sav");
        WorldDescriptionSource source(troops);
        BlockReader reader(stream, registry, &source);
        auto object = reader.ReadObject();
        EXPECT_EQ(stream.Tell(), static_cast<std::int32_t>(bytes.size()));
        return std::unique_ptr<SaveInfo>(dynamic_cast<SaveInfo*>(object.release()));
    }

    TroopWorld troops;
};

} // namespace

// The version written depends on the content: without a troop the record goes out as version 1 and
// ends after its strings. An unused slot is not blank, but carries "--" as its level name and
// "Empty" as its description.
TEST_F(SaveInfoRecord, VersionOneEndsAfterItsStringsAndAnEmptySlotIsWrittenSo)
{
    const std::string bytes = Strings(1);
    const auto read = ReadInWorld(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->levelFile, "Demo.lev");
    EXPECT_EQ(read->levelName, "Demo");
    EXPECT_EQ(read->description, "By the crate");
    EXPECT_EQ(read->troop, nullptr);
    EXPECT_EQ(WrittenBytes(*read), bytes);

    const SaveInfo empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(WrittenBytes(empty), Strings(1, "", "--", "Empty"));
}

// Reading and writing must return the same bytes. Since the troop is stored inside the record, any
// field lost or added on the way would show here.
TEST_F(SaveInfoRecord, VersionTwoCarriesTheTroopRecordWholeAndWritesItBack)
{
    const std::string bytes = Strings(2) + GruntRecord();
    const auto read = ReadInWorld(bytes);
    ASSERT_TRUE(read);
    ASSERT_NE(read->troop, nullptr);
    const auto* troop = dynamic_cast<const Troop*>(read->troop.get());
    ASSERT_NE(troop, nullptr);
    // Read with the world as context, the weapons find their descriptions.
    EXPECT_EQ(troop->Desc(), &troops.Desc());
    EXPECT_EQ(troop->WeaponSlotCount(), 3);
    EXPECT_EQ(troop->info.Name(), "Ann");
    EXPECT_EQ(WrittenBytes(*read), bytes);
    // A second round, from the bytes just written, shows that the written form can itself be read
    // and does not drift.
    const auto again = ReadInWorld(WrittenBytes(*read));
    ASSERT_TRUE(again);
    EXPECT_EQ(WrittenBytes(*again), bytes);
}

// A save holds the player's character as the copy for the next level holds it: its person,
// weapons and ammunition, but not where it stood or how it moved, since a loaded save starts at the
// level's start.
TEST_F(SaveInfoRecord, ASavedTroopIsTheCharacterWithoutItsPlace)
{
    const auto grunt = RecordedGrunt(troops);
    // The turn, the velocity and the room are changed so that the copy has something to leave out.
    // If any of them came along, the bytes would differ from the expected record.
    grunt->mover.Turn(0.5f);
    grunt->mover.velocity = {2.0f, 0.0f, 0.0f};
    grunt->mover.room = 3;
    SaveInfo info;
    info.levelFile = "Demo.lev";
    info.levelName = "Demo";
    info.description = "By the crate";
    auto copy = std::make_unique<Troop>();
    copy->CopyFrom(*grunt);
    info.troop = std::move(copy);
    // Nothing here sets a version: having a troop makes the record version 2.
    const std::string bytes = Strings(2) + GruntRecord(CopiedGrunt);
    EXPECT_EQ(WrittenBytes(info), bytes);
    const auto read = ReadInWorld(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(WrittenBytes(*read), bytes);
}

// Each line is written even when its value is empty, as the bare "Level:" of an unused slot shows.
TEST_F(SaveInfoRecord, TheDumpIsThreeLines)
{
    const auto read = ReadInWorld(Strings(1, "Demo.lev", "Demo", "Two rooms in"));
    ASSERT_TRUE(read);
    EXPECT_EQ(DumpOf(*read), "Level:Demo.lev\nLevelName:Demo\nDescription:Two rooms in\n");
    EXPECT_EQ(DumpOf(SaveInfo()), "Level:\nLevelName:--\nDescription:Empty\n");
}

namespace {

// A slot file in a fresh working directory, read through slots over the fixture's world, whose
// registry reads troops and slot records.
class SaveSlotFiles : public ::testing::Test {
protected:
    // A save takes its level file and level name from these two places. The object types must be
    // registered as well, or the troop in a slot could not be read.
    SaveSlotFiles()
    {
        RegisterObjectTypes(fixture.world.registry);
        fixture.level->levelName = "Demo";
        fixture.world.levelFile = "Demo.lev";
    }

    // Each call gives slots with an empty table, so their first look at a slot reads the file.
    // Tests use this to see what is really on disk and not what an earlier object remembers.
    SaveSlots Slots() { return SaveSlots(fixture.world, fixture.world.registry); }
    // Slot names are relative, so the file lands where the slots look for it: in the working
    // directory, which is the test's own folder.
    void WriteSlot(std::int32_t n, const std::string& bytes) { cwd.Dir().Write(SaveSlots::FileName(n), bytes); }
    std::string SlotBytes(std::int32_t n) const { return ReadWholeFile(cwd.Dir().Path() / SaveSlots::FileName(n)); }
    // Without a player that has been taken over, Save refuses, so tests that save call this first.
    Troop& MakePlayer()
    {
        Troop& player = fixture.AddTroop(WorldFixture::FlatRoom, {3, 4, 0});
        player.info.SetName("Ann");
        fixture.world.TakeOverPlayer(player);
        return player;
    }

    // Declared before the fixture and therefore destroyed after it, so the folder is there for as
    // long as the world is.
    WorkingDirectory cwd;
    WorldFixture fixture;
};

} // namespace

// Either a whole valid record is read or the slot is empty; nothing lies in between. Bytes after a
// complete record do no harm, but an unknown version, a wrong first block or anything other than a
// troop in the troop's place discards the strings as well, although they were readable.
TEST_F(SaveSlotFiles, WhatLiesInTheFileDecidesBetweenARecordAndAnEmptySlot)
{
    const std::string full = Strings(2) + GruntRecord();
    struct Case {
        const char* what;
        std::string bytes;
        const char* levelFile;
    };
    // The last column is null where no file is to be written, and an empty string where a file is
    // written but the slot must come out empty.
    const Case cases[] = {
        {"no file", "", nullptr},
        {"an empty file", "", ""},
        {"version 1", Strings(1), "Demo.lev"},
        {"version 2 with its troop", full, "Demo.lev"},
        {"bytes after the record", full + "tail", "Demo.lev"},
        {"version 3", Strings(3) + GruntRecord(), ""},
        {"version 0", Strings(0), ""},
        {"a troop first", GruntRecord(), ""},
        {"a weapon record for the troop", Strings(2) + HandlerRecord("GUN.KOF", true), ""},
        {"another slot record for the troop", Strings(2) + Strings(1), ""},
        {"a mover for the troop", Strings(2) + Bytes().I(71).I(16).I(120).Raw(std::string(120, '\0')).str(), ""},
        {"an end block for the troop", Strings(2) + Bytes().End().str(), ""},
        {"an unknown block", Bytes().I(4242).I(1).I(0).str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the case without a file; removing a file that is not there is no error.
        fs::remove(SaveSlots::FileName(1));
        if (c.levelFile)
            WriteSlot(1, c.bytes);
        SaveSlots slots = Slots();
        const SaveInfo& info = slots.GetInfo(1);
        const std::string expected = c.levelFile ? c.levelFile : "";
        EXPECT_EQ(info.levelFile, expected);
        if (expected.empty()) {
            EXPECT_EQ(info.levelName, "--");
            EXPECT_EQ(info.description, "Empty");
            EXPECT_EQ(info.troop, nullptr);
        }
    }
}

// Tries every length from 0 to one byte short of the whole record. A cut inside the troop comes
// after the strings have been read, so those must be dropped again. Half a troop must not remain
// either.
TEST_F(SaveSlotFiles, AFileCutAnywhereIsAnEmptySlot)
{
    const std::string full = Strings(2) + GruntRecord();
    for (std::size_t size = 0; size < full.size(); ++size) {
        WriteSlot(1, full.substr(0, size));
        SaveSlots slots = Slots();
        ASSERT_TRUE(slots.GetInfo(1).Empty()) << "cut at " << size;
        ASSERT_EQ(slots.GetInfo(1).troop, nullptr) << "cut at " << size;
    }
}

TEST_F(SaveSlotFiles, SlotNumbersRunFromZeroTo999)
{
    WriteSlot(0, Strings(1, "Zero.lev"));
    WriteSlot(5, Strings(1, "Five.lev"));
    SaveSlots slots = Slots();
    // No slot has been looked at yet, and files lying in the folder do not count by themselves.
    EXPECT_EQ(slots.HighestSlot(), -1);

    // Slot 5 first grows the table to six entries.
    EXPECT_EQ(slots.GetInfo(5).levelFile, "Five.lev");
    // The table reaches from slot 0 to the highest number asked for, so 5 gives six entries and
    // 999 gives 1000.
    EXPECT_EQ(slots.TableSize(), 6u);
    EXPECT_EQ(slots.HighestSlot(), 5);
    // Asking twice returns the same entry, so a change made through the reference stays in the
    // table.
    EXPECT_EQ(&slots.GetInfo(5), &slots.GetInfo(5));
    // Growing the table for slot 5 has made room for slot 0, but its file must still be read when
    // it is asked for.
    EXPECT_EQ(slots.GetInfo(0).levelFile, "Zero.lev");
    EXPECT_TRUE(slots.GetInfo(999).Empty());
    EXPECT_EQ(slots.TableSize(), 1000u);

    // Outside them one shared empty slot, and nothing grows, writes, saves or loads.
    MakePlayer();
    // A player exists by now, so the refusals are due to the number alone. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only afterwards.
    for (const std::int32_t n : {-1, 1000, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(n);
        SaveInfo& outside = slots.GetInfo(n);
        EXPECT_TRUE(outside.Empty());
        EXPECT_EQ(&outside, &slots.GetInfo(-1));
        EXPECT_FALSE(slots.Write(n));
        EXPECT_FALSE(slots.Save(n));
        EXPECT_FALSE(slots.Load(n));
    }
    EXPECT_EQ(slots.TableSize(), 1000u);
    // Neither the look at slot 999 nor the refused writes have created a file.
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info0.sav", "info5.sav"}));
    EXPECT_TRUE(fixture.world.levelsLoaded.empty());
}

// The first attempt has a level and no player, the second a player and no level, so each message
// can be tied to its cause. In both cases the slot stays empty and no file appears.
TEST_F(SaveSlotFiles, SavingNeedsAPlayerTroopAndALevelAndSaysWhichIsMissing)
{
    SaveSlots slots = Slots();
    EXPECT_FALSE(slots.Save(1));
    EXPECT_TRUE(slots.GetInfo(1).Empty());

    MakePlayer();
    // The fixture starts with a level, so it has to be taken away here.
    fixture.world.currentLevel = nullptr;
    EXPECT_FALSE(slots.Save(1));
    EXPECT_TRUE(slots.GetInfo(1).Empty());
    EXPECT_TRUE(Names(cwd.Dir().Path()).empty());
    EXPECT_EQ(fixture.world.requests,
              (std::vector<std::string>{
                  "message Couldn't save the game: there is no player's troop -1",
                  "message Couldn't save the game: no level is being played -1",
              }));
    // Failures in yellow.
    ASSERT_EQ(fixture.world.messageColours.size(), 2u);
    for (const Color4& colour : fixture.world.messageColours)
        EXPECT_TRUE(colour.r == 1.0f && colour.g == 1.0f && colour.b == 0.0f && colour.a == -1.0f);
}

TEST_F(SaveSlotFiles, ASaveKeepsTheLevelAndACopyOfThePlayersTroopAndItsDescription)
{
    Troop& player = MakePlayer();
    SaveSlots slots = Slots();
    // The description belongs to the table entry and is set before saving. Save fills in the level
    // and the troop and leaves this text alone.
    slots.GetInfo(2).description = "Before the doorway";
    ASSERT_TRUE(slots.Save(2));
    const std::string firstSave = SlotBytes(2);
    EXPECT_EQ(fixture.world.requests, std::vector<std::string>{"message Game saved in slot 2. -1"});

    // Other slots with an empty table, so everything below comes from the file.
    SaveSlots reread = Slots();
    const SaveInfo& info = reread.GetInfo(2);
    EXPECT_EQ(info.levelFile, "Demo.lev");
    EXPECT_EQ(info.levelName, "Demo");
    EXPECT_EQ(info.description, "Before the doorway");
    ASSERT_NE(info.troop, nullptr);
    // What is stored is the same copy that the world makes of the player's troop for the next
    // level.
    EXPECT_EQ(WrittenBytes(*info.troop), WrittenBytes(*fixture.world.CopyPlayerTroop()));
    // The file is the strings followed by the troop and nothing else.
    EXPECT_EQ(Strings(2, "Demo.lev", "Demo", "Before the doorway") + WrittenBytes(*info.troop), firstSave);

    // Not where the player stands or how it moves: a loaded save starts at the level's start.
    player.mover.Turn(0.5f);
    player.mover.velocity = {2.0f, 0.0f, 0.0f};
    player.mover.startTime = 1000;
    fixture.world.gameTime = 1500;
    ASSERT_TRUE(slots.Save(2));
    // The turn, the speed and the later time leave no trace: the second file equals the first byte
    // for byte.
    EXPECT_EQ(SlotBytes(2), firstSave);
    fixture.world.gameTime = 0;

    // The description stays across saves; the troop follows the player.
    player.info.SetName("Bea");
    // These slots never had the description set by hand. They read it from the file, and it must
    // still survive their own save.
    ASSERT_TRUE(reread.Save(2));
    SaveSlots third = Slots();
    EXPECT_EQ(third.GetInfo(2).description, "Before the doorway");
    EXPECT_EQ(dynamic_cast<const Troop&>(*third.GetInfo(2).troop).info.Name(), "Bea");
    // One file after three saves, so no temporary file is left over either.
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info2.sav"}));
}

// A save killed between writing and renaming leaves a hidden temporary file beside its slot: the
// next save of that slot removes it; another slot's waits for that slot's save.
TEST_F(SaveSlotFiles, TheNextSaveOfASlotRemovesWhatAKilledSaveOfItLeft)
{
    MakePlayer();
    // One leftover for the slot about to be saved and one for another slot, to show that the
    // clearing goes by slot.
    for (const char* left : {".info2.sav.77.tmp", ".info3.sav.78.tmp"}) {
        std::ofstream(cwd.Dir().Path() / left) << "half a save";
        // Dated five minutes back, as files from an earlier save would be.
        fs::last_write_time(cwd.Dir().Path() / left, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    SaveSlots slots = Slots();
    ASSERT_TRUE(slots.Save(2));
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info2.sav", ".info3.sav.78.tmp"}));
    ASSERT_TRUE(slots.Save(3));
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info2.sav", "info3.sav"}));
}

// Load does two things for a full slot: it hands the world a character to carry over, and it asks
// for the slot's level. An empty slot does neither and returns false.
TEST_F(SaveSlotFiles, LoadingAFullSlotCarriesItsTroopIntoItsLevelAndAnEmptyOneDoesNothing)
{
    MakePlayer();
    SaveSlots slots = Slots();
    EXPECT_FALSE(slots.Load(3));
    EXPECT_EQ(fixture.world.carried, nullptr);
    EXPECT_TRUE(fixture.world.levelsLoaded.empty());

    // Changed before saving, so that the level loaded later can only have come from the slot and
    // not from the fixture's own default.
    fixture.world.levelFile = "Office.lev";
    ASSERT_TRUE(slots.Save(3));
    SaveSlots reread = Slots();
    ASSERT_TRUE(reread.Load(3));
    ASSERT_NE(fixture.world.carried, nullptr);
    // The carried troop is a copy equal to the one in the slot, which the slot still holds after
    // the load.
    EXPECT_EQ(WrittenBytes(*fixture.world.carried), WrittenBytes(*reread.GetInfo(3).troop));
    // The character comes without a place: the level's start takes it in.
    EXPECT_EQ(fixture.world.carried->mover.room, 0);
    EXPECT_EQ(fixture.world.carried->mover.Translation(), Vertex3{});
    EXPECT_EQ(fixture.world.levelsLoaded, std::vector<std::string>{"Office.lev"});

    // A version 1 slot carries no character over, but its level loads.
    WriteSlot(4, Strings(1, "Hall.lev"));
    ASSERT_TRUE(reread.Load(4));
    // The troop carried from slot 3 must not reach a level loaded from a slot that has none, so an
    // empty character takes its place.
    EXPECT_TRUE(fixture.world.carried->CarriesNothing());
    EXPECT_EQ(fixture.world.levelsLoaded, (std::vector<std::string>{"Office.lev", "Hall.lev"}));
}

// Asking for slot 3 makes it the highest. Slots 1 and 2 were never touched and are still written,
// as empty version 1 records, while slot 0 is left out although it was changed.
TEST_F(SaveSlotFiles, WriteAllWritesSlotsOneToTheHighest)
{
    SaveSlots slots = Slots();
    slots.GetInfo(0).description = "zero";
    slots.GetInfo(3);
    slots.WriteAll();
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info1.sav", "info2.sav", "info3.sav"}));
    EXPECT_EQ(SlotBytes(2), Strings(1, "", "--", "Empty"));
}

// A save can fail in two places: when the finished file is to take the slot's name, and when no
// new file can be made in the folder at all. Either way the reason goes into the message, and what
// lay there before stays.
TEST_F(SaveSlotFiles, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    MakePlayer();
    // A folder where the slot file belongs cannot be replaced.
    fs::create_directory(SaveSlots::FileName(1));
    WriteSlot(2, Strings(1, "Old.lev"));
    SaveSlots slots = Slots();
    EXPECT_FALSE(slots.Save(1));
    // The reason, and no word of a save.
    EXPECT_EQ(fixture.world.requests,
              std::vector<std::string>{"message Couldn't save the game: info1.sav: can't write: Is a directory -1"});
    // The folder is still in place, so the failed save did not clear the way by deleting it.
    EXPECT_TRUE(fs::is_directory(SaveSlots::FileName(1)));

    // A folder that cannot be written to (unless permissions do not bind us).
    fs::permissions(cwd.Dir().Path(), fs::perms::owner_read | fs::perms::owner_exec);
    // File permissions do not hold back a user such as root. Writing a probe file shows whether
    // they count here, and the second failure is tested only if they do.
    const bool bound = !std::ofstream(cwd.Dir().Path() / "probe");
    if (bound) {
        EXPECT_FALSE(slots.Save(2));
        EXPECT_EQ(fixture.world.requests.back(),
                  "message Couldn't save the game: info2.sav: can't write: Permission denied -1");
    }
    // Write permission must come back before the probe can be removed and before the test's folder
    // can be cleaned up.
    fs::permissions(cwd.Dir().Path(), fs::perms::owner_all);
    // The probe exists only if the permissions did not bind; otherwise this does nothing.
    fs::remove(cwd.Dir().Path() / "probe");
    EXPECT_EQ(SlotBytes(2), Strings(1, "Old.lev"));
    // No temporary file remains from the failed saves.
    EXPECT_EQ(Names(cwd.Dir().Path()), (std::set<std::string>{"info1.sav", "info2.sav"}));
}
