/*
 * Checks the two counted lists of a room file, texture names and general objects, by comparing
 * hand-spelled bytes with what the lists read and write. Both records open with type, version and
 * count, and the count is checked against the data: too few entries, a negative count or an end
 * block among the elements must give an error that starts with the stream's name. The tests also
 * fix how entries are looked up, by exact name or by lightmap id, and that reading works alike
 * from disk and from an archive.
 */
#include "WorldTestSupport.h"
#include "tests/support/TempDir.h"

#include "core/Archive.h"
#include "core/Image.h"
#include "core/InputFileStream.h"
#include "render/Lightmap.h"
#include "tools/ArchiveWriter.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

class ResourceListTest : public WorldBlockTest { };

// ---- TextureNameList ----

TEST_F(ResourceListTest, EmptyTextureListIsTwelveBytes)
{
    const TextureNameList list;
    EXPECT_EQ(WrittenBytes(list), Bytes().I(9).I(1).I(0).str());
    // Type, version and a count of 0, at 4 bytes each.
    EXPECT_EQ(WrittenBytes(list).size(), 12u);
}

TEST_F(ResourceListTest, TextureNamesRoundTripAndDump)
{
    // Each name is stored with a closing zero, so the empty third name still takes one byte and
    // keeps index 2. The record is 12 + 9 + 14 + 1 = 36 bytes.
    const std::string bytes = Bytes().I(9).I(1).I(3).S("wall.tga").S("old brick.tga").S("").str();
    auto read = Read(bytes);
    auto* list = dynamic_cast<TextureNameList*>(read.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Names(), (std::vector<std::string>{"wall.tga", "old brick.tga", ""}));
    EXPECT_EQ(WrittenBytes(*list), bytes);
    EXPECT_EQ(DumpOf(*list), "Texture List:\n0: wall.tga\n1: old brick.tga\n2: \n");
    // Nothing is loaded yet.
    EXPECT_EQ(list->GetTexture(0), nullptr);
    // A negative index must give null as well, instead of reaching in front of the first entry.
    EXPECT_EQ(list->GetTexture(-1), nullptr);
}

TEST_F(ResourceListTest, FindOrAddMatchesExactNamesOnly)
{
    // Five calls leave four names. The second "Wall" returns the old index 0, while a different
    // case or a trailing blank makes a new entry.
    TextureNameList list;
    EXPECT_EQ(list.FindOrAdd("Wall"), 0);
    EXPECT_EQ(list.FindOrAdd("Floor"), 1);
    EXPECT_EQ(list.FindOrAdd("Wall"), 0);
    EXPECT_EQ(list.FindOrAdd("wall"), 2);
    EXPECT_EQ(list.FindOrAdd("Wall "), 3);
    EXPECT_EQ(list.Count(), 4);
}

TEST_F(ResourceListTest, NamesWithBlanksReadBackFromDiskAndArchive)
{
    // The blanks at both ends of the second name must survive: a reader that splits at white space
    // or trims would change it.
    const std::string bytes = Bytes().I(9).I(1).I(2).S("stone wall.tga").S(" lead.jpg ").str();
    TempDir folder;
    const std::string disk = folder.Write("room.kiv", bytes);
    std::ostringstream packed;
    WriteArchive(packed, {ArchiveInput{"room.kiv", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}},
                 ArchiveForm::New);
    const std::string archivePath = folder.Write("rooms.3dh", packed.str());
    // Declared before the stream that is given its address, so it is destroyed after that stream.
    Archive archive(archivePath);

    InputFileStream fromDisk(disk);
    InputFileStream fromArchive("room.kiv", &archive);
    // Without this check the loop below could pass without the archive ever having been read.
    ASSERT_TRUE(fromArchive.InArchive());
    // The casts give both entries one type, which the braced list needs.
    for (InputStream* stream : {static_cast<InputStream*>(&fromDisk), static_cast<InputStream*>(&fromArchive)}) {
        BlockReader reader(*stream, registry);
        auto read = reader.ReadObject();
        auto* list = dynamic_cast<TextureNameList*>(read.get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Names(), (std::vector<std::string>{"stone wall.tga", " lead.jpg "}));
    }
}

TEST_F(ResourceListTest, TruncatedOrImpossibleTextureListsAreErrors)
{
    const std::vector<std::string> bad = {
        Bytes().I(9).I(1).I(3).S("a").S("b").str(), // a name short
        Bytes().I(9).I(1).I(1).Raw("no end").str(), // a name without its zero
        Bytes().I(9).I(1).I(0x7fffffff).S("a").str(), // a count no file holds
        Bytes().I(9).I(1).I(-1).str(), // a negative count
    };
    for (const auto& bytes : bad) {
        const std::string error = ErrorOf(bytes);
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(error.rfind("room.kiv: ", 0), 0u) << error;
    }
}

// ---- ObjectList ----

TEST_F(ResourceListTest, ObjectListRoundTripsItsElementsInOrder)
{
    ObjectList list;
    list.Append(std::make_unique<AmbientLight>(Vertex3{1, 0, 0}));
    // Filled before the move, because Append takes ownership and leaves this pointer null. A list
    // inside the list shows that elements of different types and lengths can follow each other.
    auto names = std::make_unique<TextureNameList>();
    names->FindOrAdd("a");
    list.Append(std::move(names));
    list.Append(std::make_unique<AmbientLight>(Vertex3{0, 0, 1}));

    const std::string bytes = WrittenBytes(list);
    EXPECT_EQ(bytes, Bytes().I(35).I(1).I(3).I(5).I(1).V3(1, 0, 0).I(9).I(1).I(1).S("a").I(5).I(1).V3(0, 0, 1).str());
    auto read = Read(bytes);
    auto* readList = dynamic_cast<ObjectList*>(read.get());
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->Count(), 3);
    EXPECT_EQ(readList->Elements()[0]->TypeId(), 5);
    EXPECT_EQ(readList->Elements()[1]->TypeId(), 9);
    EXPECT_EQ(readList->Elements()[2]->TypeId(), 5);
    EXPECT_EQ(WrittenBytes(*readList), bytes);

    // Clear drops the elements and the written count with them; the header stays.
    readList->Clear();
    EXPECT_EQ(WrittenBytes(*readList), Bytes().I(35).I(1).I(0).str());
}

TEST_F(ResourceListTest, FindByIdGivesTheFirstLightmapWithThatId)
{
    // A lightmap record carries a picture record behind its id, so the reader needs a factory for
    // both types.
    registry.Register(Image::BlockTypeId, std::make_unique<BlockFactoryFor<Image>>());
    registry.Register(Lightmap::BlockTypeId, std::make_unique<BlockFactoryFor<Lightmap>>());
    const std::string picture = WrittenBytes(Image(1, 1, 24));
    auto lightmap = [&](std::int32_t id) { return Bytes().I(36).I(1).I(1).I(1).I(id).str() + picture; };
    // A light first: an element that is no lightmap has no id, not even 0.
    const std::string bytes =
        Bytes().I(35).I(1).I(4).I(5).I(1).V3(1, 1, 1).str() + lightmap(7) + lightmap(3) + lightmap(7);
    auto list = ReadAs<ObjectList>(bytes);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 4);

    // The elements are a light, then lightmaps 7, 3 and 7. Id 7 must give element 1 and not its
    // double at element 3, and id 0 must not match the light.
    const struct {
        std::int32_t id;
        int element; // -1: none
    } cases[] = {{7, 1}, {3, 2}, {0, -1}, {5, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const GameObject* expected =
            c.element < 0 ? nullptr : list->Elements()[static_cast<std::size_t>(c.element)].get();
        // Compares addresses, not ids; the second lightmap 7 would otherwise pass for the first.
        EXPECT_EQ(static_cast<const GameObject*>(list->FindById(c.id)), expected);
    }
    list->Clear();
    EXPECT_EQ(list->FindById(7), nullptr);
}

TEST_F(ResourceListTest, ObjectListSkipsUnknownSizedBlocks)
{
    // The count says two, but the block of type 999 is passed over, so one element remains. The
    // light behind it reads correctly only if exactly the bytes of the unknown block were skipped.
    const std::string bytes = Bytes().I(35).I(1).I(2).I(999).I(16).I(4).I(7).I(5).I(1).V3(1, 1, 1).str();
    auto read = Read(bytes);
    auto* list = dynamic_cast<ObjectList*>(read.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Elements()[0]->TypeId(), 5);
}

TEST_F(ResourceListTest, ObjectListRefusesCountsTheBytesCannotHold)
{
    // An end block inside the counted elements must not end the list around this one.
    const std::string endInside = Bytes().I(35).I(1).I(2).I(5).I(1).V3(1, 1, 1).I(2).I(1).I(2).I(1).str();
    // The count promises 1000 elements and the data holds one; a shortened list would hide the
    // damage.
    const std::string tooMany = Bytes().I(35).I(1).I(1000).I(5).I(1).V3(1, 1, 1).str();
    const std::string negative = Bytes().I(35).I(1).I(-2).str();
    for (const auto& bytes : {endInside, tooMany, negative}) {
        const std::string error = ErrorOf(bytes);
        EXPECT_EQ(error.rfind("room.kiv: ", 0), 0u) << error;
    }
}

} // namespace
