/*
 * Checks that object and room files load once, are then served from a cache, and leave nothing
 * cached when they fail. The first suite loads through a world whose files are added as text and
 * whose opens are counted, so an unchanged count proves that a load came from the cache. The
 * archive suite writes real files to a working directory and uses a damage number to tell which
 * place a description came from. Object names are normalised before the lookup, while room names
 * are used as given.
 */
#include "DescTestSupport.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TempDir.h"

#include "core/Archive.h"
#include "objects/CharacterDesc.h"
#include "objects/ObjectFileLoader.h"
#include "objects/ProjectileDesc.h"
#include "objects/ShardDesc.h"
#include "objects/WeaponDesc.h"
#include "world/RoomTemplate.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using ObjectFileLoaderTest = DescTest;

TEST_F(ObjectFileLoaderTest, NamesAreNormalisedAndEachFileIsReadOnce)
{
    EXPECT_EQ(ObjectFileLoader::NormalisedName("rifle.kof"), "RIFLE.KOF");
    EXPECT_EQ(ObjectFileLoader::NormalisedName("rifle"), "RIFLE.KOF");
    // The folder stays and a foreign extension is replaced rather than kept: obj\Rifle.txt becomes
    // OBJ\RIFLE.KOF.
    EXPECT_EQ(ObjectFileLoader::NormalisedName("obj\\Rifle.txt"), "OBJ\\RIFLE.KOF");
    // The length limit applies before the extension is put back: 300 letters are cut to 255, and
    // with .KOF the result has 259 characters.
    EXPECT_EQ(ObjectFileLoader::NormalisedName(std::string(300, 'a') + ".kof"), std::string(255, 'A') + ".KOF");

    world.files.Add("RIFLE.KOF", "[Info]\nType=WEAPON\n");
    ObjDesc* first = world.LoadObjectFile("rifle.kof");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "RIFLE.KOF");
    // Three spellings share one cache entry because the normalised name is the key, so they must
    // give the same pointer.
    EXPECT_EQ(world.LoadObjectFile("RIFLE.KOF"), first);
    EXPECT_EQ(world.LoadObjectFile("rifle"), first);
    EXPECT_EQ(world.files.Opens("RIFLE.KOF"), 1);
    EXPECT_EQ(world.loader.DescriptionCount(), 1u);
}

TEST_F(ObjectFileLoaderTest, TheTypeChoosesTheKindAndUnknownKindsAreReadAgain)
{
    const struct {
        const char* type;
        std::int32_t typeId; // 0: nothing built
    } cases[] = {
        {"troop", 31},       {"LASER", 39}, {"Weapon", 56}, {"IMPACT", 64},
        {"Destroyable", 54}, {"DOOR", 50},  {"PICKUP", 66}, {"PROXIMITY", 67},
        {"CONTROLOBJ", 72},  {"TREE", 0},   {"", 0},
    };
    world.files.Add("Spark.kof", "[Info]\nType=LASER\n");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case needs its own name, kind1.kof and so on, or the loader would answer with the
        // description of an earlier case.
        const std::string name = "kind" + std::to_string(++n) + ".kof";
        // WeaponCount=0 matters to the troop case: a troop without that key still gets a weapon
        // slot to fill, as armed.kof shows further down.
        world.files.Add(name, std::string("[Info]\nType=") + c.type + "\n[Weapons]\nWeaponCount=0\n");
        ObjDesc* desc = world.LoadObjectFile(name);
        if (c.typeId == 0) {
            EXPECT_EQ(desc, nullptr);
            // A null result is not cached. The second request opens the file again, which gives
            // two opens where a known kind has one.
            EXPECT_EQ(world.LoadObjectFile(name), nullptr);
            EXPECT_EQ(world.files.Opens(name), 2);
            continue;
        }
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->TypeId(), c.typeId);
        EXPECT_EQ(world.LoadObjectFile(name), desc);
        EXPECT_EQ(world.files.Opens(name), 1);
    }
}

TEST_F(ObjectFileLoaderTest, FailuresNameTheFileAndKeepNothing)
{
    world.files.Add("empty.kof", "");
    world.files.Add("broken.kof", "[Info]\nType=TROOP\nDeathImpact=gone\n");
    // This makes a chain of three: deep.kof asks for broken.kof, which asks for gone.kof. Each
    // file that was being read puts its own name in front of the error, so the text shows the path
    // down to the cause.
    world.files.Add("deep.kof", "[Info]\nType=IMPACT\n[Stats]\nType1=broken.kof\n");
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"missing.kof", "Can't open file for input: MISSING.KOF"},
        {"empty", "EMPTY.KOF: The object file is empty."},
        {"broken", "BROKEN.KOF: Can't open file for input: GONE.KOF"},
        {"deep", "DEEP.KOF: BROKEN.KOF: Can't open file for input: GONE.KOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivErrorText([&] { world.LoadObjectFile(c.name); }), c.error);
        // The count is taken after the first failure and compared by difference, so it doesn't
        // depend on how often earlier steps opened the file. One more open shows that the failure
        // was not remembered.
        const int opens = world.files.Opens(ObjectFileLoader::NormalisedName(c.name));
        EXPECT_EQ(KivErrorText([&] { world.LoadObjectFile(c.name); }), c.error);
        EXPECT_EQ(world.files.Opens(ObjectFileLoader::NormalisedName(c.name)), opens + 1);
    }
    EXPECT_EQ(world.loader.DescriptionCount(), 0u);

    // Once the missing file is there, the same name loads.
    world.files.Add("gone.kof", "[Info]\nType=IMPACT\n[Stats]\nShardTypes=0\n");
    // ShardTypes=0 lets gone.kof load without naming further files, so the troop's death impact is
    // now found. This would still fail if the loader had kept the earlier error.
    EXPECT_NE(world.LoadObjectFile("broken"), nullptr);
}

TEST_F(ObjectFileLoaderTest, AFileThatNamesItselfFailsInsteadOfLoadingForever)
{
    // The check covers names still being loaded at any depth. For ping.kof the loader enters PING,
    // then PONG, then meets PING again; that request fails, and PONG and PING add their prefixes
    // on the way out.
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"self.kof", "SELF.KOF: SELF.KOF is asked for while it loads: it names itself"},
        {"ping.kof", "PING.KOF: PONG.KOF: PING.KOF is asked for while it loads: it names itself"},
        {"burst.kof", "BURST.KOF: BURST.KOF is asked for while it loads: it names itself"},
    };
    world.files.Add("self.kof", "[Info]\nType=TROOP\nDeathImpact=self.kof\n");
    world.files.Add("ping.kof", "[Info]\nType=IMPACT\n[Stats]\nType1=pong.kof\n");
    world.files.Add("pong.kof", "[Info]\nType=TROOP\nDeathImpact=ping\n[Weapons]\nWeaponCount=0\n");
    // The first shard loads before the second one fails. Its finished description stays cached
    // although the file that asked for it is dropped, hence the count of one below.
    world.files.Add("burst.kof", "[Info]\nType=IMPACT\n[Stats]\nShardTypes=2\nType1=Spark.kof\nType2=BURST\n");
    world.files.Add("Spark.kof", "[Info]\nType=LASER\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivErrorText([&] { world.LoadObjectFile(c.name); }), c.error);
    }
    // Only the spark loaded; the failed ones left nothing behind.
    EXPECT_EQ(world.loader.DescriptionCount(), 1u);

    // A troop carrying itself as a weapon only loses that weapon.
    world.files.Add("armed.kof", "[Info]\nType=TROOP\n[Weapons]\n1=armed.kof\n");
    auto* armed = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("armed.kof"));
    ASSERT_NE(armed, nullptr);
    // A death impact that fails ends the whole load, but a weapon that fails is absorbed. The slot
    // remains and holds null, so code that walks the weapons must expect null entries.
    ASSERT_EQ(armed->weapons.size(), 1u);
    EXPECT_EQ(armed->weapons[0], nullptr);
}

TEST_F(ObjectFileLoaderTest, RoomFilesAreReadWithTheirTriangleTreesBuilt)
{
    std::ostringstream room;
    TemplateWithTreeMesh()->Write(room);
    world.files.Add("Big.kiv", room.str());
    // The two flags differ on purpose: the test fails if reading builds no tree and also if it
    // builds one for each mesh.
    EXPECT_EQ(MeshTrees(*world.LoadRoomTemplate("Big.kiv")), (std::vector<bool>{true, false}));
}

TEST_F(ObjectFileLoaderTest, RoomFilesAreCachedByTheirNameAndMustBeRooms)
{
    world.files.Add("Box.kiv", RoomFileBytes(Drawables(UprightQuad({0, 0, 1}, {1, 0, 0}, 1, 1))));
    // A mesh written by itself is a valid object of the wrong type, unlike the junk text, which
    // can't be read at all.
    std::ostringstream mesh;
    UprightQuad({0, 0, 1}, {1, 0, 0}, 1, 1)->Write(mesh);
    world.files.Add("Mesh.kiv", mesh.str());
    world.files.Add("Junk.kiv", "not a room");

    RoomTemplate* box = world.LoadRoomTemplate("Box.kiv");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fileName, "Box.kiv");
    EXPECT_EQ(world.LoadRoomTemplate("Box.kiv"), box);
    EXPECT_EQ(world.files.Opens("Box.kiv"), 1);
    // The name as given: another spelling is another entry.
    EXPECT_NE(world.LoadRoomTemplate("BOX.KIV"), box);
    // Both spellings reach the same file here, so its count rises to two even though the cache
    // keeps two separate rooms.
    EXPECT_EQ(world.files.Opens("Box.kiv"), 2);

    // Wrong type, unreadable content and a missing file give the same message with the name as it
    // was passed in. None of them is cached, so two requests mean two opens.
    for (const char* name : {"Mesh.kiv", "Junk.kiv", "Nowhere.kiv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(KivErrorText([&] { world.LoadRoomTemplate(name); }), std::string("Can't open KIV file: ") + name);
        EXPECT_EQ(KivErrorText([&] { world.LoadRoomTemplate(name); }), std::string("Can't open KIV file: ") + name);
        EXPECT_EQ(world.files.Opens(name), 2);
    }
    EXPECT_EQ(world.loader.RoomCount(), 2u);
}

// The game's files: archives in the working directory, and loose files beside them.
class ArchiveSourceTest : public DescTest {
protected:
    void SetUp() override
    {
        // The damage value marks the source: 1 is the loose file, 2 the object archive, 3 the
        // level and 4 the main archive.
        const auto shot = [](int damage) {
            return TextBytes("[Info]\nType=LASER\n[Stats]\nDamage=" + std::to_string(damage) + "\n");
        };
        const std::string room = RoomFileBytes(Drawables(UprightQuad({0, 0, 1}, {1, 0, 0}, 1, 1)));
        const std::vector<std::uint8_t> roomBytes(room.begin(), room.end());
        dir.Dir().Write("Shot.kof", shot(1));
        dir.Dir().Write("Disk.kiv", roomBytes);
        dir.Dir().Write("KOF.rx", BuildArchive({{"SHOT.KOF", shot(2)}}, true));
        dir.Dir().Write("KIV.rx", BuildArchive({{"SHOT.KOF", shot(4)}, {"MAIN.KIV", roomBytes}}, false));
        dir.Dir().Write("Level.3dh", BuildArchive({{"LEVEL.KOF", shot(3)}, {"LEVEL.KIV", roomBytes}}, true));
        // The archives are opened by bare name, so they must be written to the working directory
        // first.
        objects = std::make_unique<Archive>("KOF.rx");
        main = std::make_unique<Archive>("KIV.rx");
        level = std::make_unique<Archive>("Level.3dh");
        // As the game chains them: the level in front of the main archive.
        level->SetNext(main.get());
    }

    std::int32_t Damage(const std::string& name)
    {
        // A new loader for each call keeps an earlier answer out of its cache; the source is
        // searched again after its archives change. A description of another kind gives -1, while
        // load errors pass through to the caller.
        ObjectFileLoader loader(world, source, world.registry);
        auto* shot = dynamic_cast<ProjectileDesc*>(loader.LoadObjectFile(name));
        return shot ? shot->damage : -1;
    }

    // Members are destroyed in reverse order, so the source and the level go before the archives
    // they point to, and the archives go before the directory.
    WorkingDirectory dir;
    std::unique_ptr<Archive> objects;
    std::unique_ptr<Archive> main;
    std::unique_ptr<Archive> level;
    ArchiveFileSource source;
};

TEST_F(ArchiveSourceTest, ObjectFilesComeFromTheLevelThenTheObjectArchiveThenTheDisk)
{
    EXPECT_EQ(Damage("shot.kof"), 1);
    source.objectArchive = objects.get();
    EXPECT_EQ(Damage("shot.kof"), 2);
    source.levelArchive = level.get();
    // The level archive's own members come first; what the main archive behind it holds does not.
    EXPECT_EQ(Damage("shot.kof"), 2);
    dir.Dir().Write("Level.3dh",
                    BuildArchive({{"SHOT.KOF", TextBytes("[Info]\nType=LASER\n[Stats]\nDamage=3\n")}}, true));
    level = std::make_unique<Archive>("Level.3dh");
    level->SetNext(main.get());
    // The source holds a plain pointer, so it must be set again once the old level archive has
    // been replaced.
    source.levelArchive = level.get();
    EXPECT_EQ(Damage("shot.kof"), 3);
    EXPECT_EQ(KivErrorText([&] { Damage("none.kof"); }), "Can't open file for input: NONE.KOF");
}

TEST_F(ArchiveSourceTest, RoomFilesComeFromTheLevelThenTheMainArchiveThenTheDisk)
{
    source.mainArchive = main.get();
    source.levelArchive = level.get();
    ObjectFileLoader loader(world, source, world.registry);
    // Each name exists in one place, so its load succeeds only if that place is searched. The
    // requested case differs from the archive members' upper case.
    for (const char* name : {"Level.kiv", "Main.kiv", "Disk.kiv"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(loader.LoadRoomTemplate(name), nullptr);
    }
    // SHOT.KOF is present in the archives and on disk, but its extension differs, so it doesn't
    // satisfy a request for a room.
    EXPECT_EQ(KivErrorText([&] { loader.LoadRoomTemplate("Shot.kiv"); }), "Can't open KIV file: Shot.kiv");
}

} // namespace
