/*
 * Checks what game objects report about themselves and the exact bytes they write. A block is a
 * run of 32-bit integers: type, version, from version 16 a size, then the fields. Small subclasses
 * supply only the members the bases leave to them, so the inherited behaviour is what gets tested.
 * Events differ by writing their time alone, with no header.
 */
#include "core/GameObject.h"
#include "core/BinaryStream.h"
#include "core/Event.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "tests/support/Int32s.h"
#include "tests/support/KivErrorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Leaves goSize and goVersion alone, so calling them reaches the root's throwing versions.
class PlainObject : public GameObject {
public:
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 99; }
};

// Inherits Write, so the block is written by the base, with the 65 returned here as its first
// word.
class LevelActionLike : public ActiveObjectBase {
public:
    using ActiveObjectBase::ActiveObjectBase;
    void Dump(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 65; }
};

} // namespace

TEST(GameObject, FreshRootHasAnEmptyBoxAtZero)
{
    const PlainObject object;
    const BBox box = object.GetBBox();
    // Emptiness is told by the flag, as both corners at zero could also describe a single point.
    EXPECT_TRUE(box.empty);
    EXPECT_FALSE(box.full);
    EXPECT_EQ(box.min, Vertex3());
    EXPECT_EQ(box.max, Vertex3());
    EXPECT_EQ(object.Category(), 3);
}

TEST(GameObject, SizeAndVersionThrowAtTheRootAndForEvents)
{
    const PlainObject object;
    EXPECT_EQ(KivErrorText([&] { object.goSize(); }), "goSize:: no pure calling allowed.");
    EXPECT_EQ(KivErrorText([&] { object.goVersion(); }), "goVersion:: no pure calling allowed.");
    const Event event;
    EXPECT_EQ(KivErrorText([&] { event.goSize(); }), "goSize:: no pure calling allowed.");
    EXPECT_EQ(KivErrorText([&] { event.goVersion(); }), "goVersion:: no pure calling allowed.");
}

TEST(BlockHeader, CarriesASizeWordOnlyFromVersion16)
{
    struct Case {
        std::int32_t version;
        std::string bytes;
    };
    const Case cases[] = {
        {1, Int32s({12, 1})},
        {15, Int32s({12, 15})},
        {16, Int32s({12, 16, 40})},
        {17, Int32s({12, 17, 40})},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        BinaryWriter writer(out);
        WriteBlockHeader(writer, 12, c.version, 40);
        EXPECT_EQ(out.str(), c.bytes) << "version " << c.version;
    }
}

TEST(ActiveObjectBase, WritesTheTwentyByteSizedBlock)
{
    const LevelActionLike object(0, 7);
    // The size counts only the two fields after the header, 2 * 4 = 8, while the whole block is 12
    // + 8 = 20 bytes.
    EXPECT_EQ(object.goSize(), 8);
    EXPECT_EQ(object.goVersion(), 16);
    std::ostringstream out;
    object.Write(out);
    EXPECT_EQ(out.str(), Int32s({65, 16, 8, 0, 7}));
}

TEST(ActiveObjectBase, ReadsWhatItWroteAfterTheHeader)
{
    const LevelActionLike written(-3, 1234);
    std::ostringstream out;
    written.Write(out);
    MemoryInputStream in(out.str().data(), out.str().size(), "action.bin");
    BinaryReader reader(in);
    // The reading constructor expects the stream just past the header, so the three header words
    // are skipped here. Without this, type and version would be read as the two ids.
    in.Seek(12);
    const LevelActionLike read(reader);
    EXPECT_EQ(read.targetId, -3);
    EXPECT_EQ(read.objectId, 1234);
    // Ending at 12 + 8 = 20 shows that the constructor consumed its own two fields and nothing
    // beyond.
    EXPECT_EQ(in.Tell(), 20);
}

TEST(Event, IsCategoryZeroTypeSeventeenAndWritesOnlyItsTime)
{
    Event event;
    // A negative time shows that the sign survives writing.
    event.time = -5;
    EXPECT_EQ(event.Category(), 0);
    EXPECT_EQ(event.TypeId(), 17);
    std::ostringstream out;
    event.Write(out);
    EXPECT_EQ(out.str(), Int32s({-5}));
    std::ostringstream dump;
    event.Dump(dump);
    EXPECT_EQ(dump.str(), "");
}
