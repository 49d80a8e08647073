/*
 * Drives BlockReader and TypeRegistry with hand-built bytes. A block starts with an id and a
 * version; in these tests version 16 is followed by a payload size, while version 1 is not. The
 * registry maps the id to a factory, which reads the fields from the same reader. Id 2 ends a list
 * and id 23 opens a nested event list. The fixture holds registry, stream and reader together, and
 * Open rebuilds the last two for each input.
 */
#include "TestEvents.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"

#include "core/Archive.h"
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes built field by field, as the tests spell the blocks.
class BlockReaderTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTypes(registry); }

    // Replaces the stream and reader of the previous call, so a reference returned earlier is dead
    // after the next Open.
    BlockReader& Open(const std::string& bytes)
    {
        stream = std::make_unique<MemoryInputStream>(bytes.data(), bytes.size(), "test.kiv");
        reader = std::make_unique<BlockReader>(*stream, registry, context);
        return *reader;
    }

    std::string ErrorOf(const std::string& bytes)
    {
        BlockReader& r = Open(bytes);
        return KivErrorText([&] { r.ReadList(); });
    }

    TypeRegistry registry;
    // Passed on when Open builds the reader, so a test that needs a context sets it before calling
    // Open.
    LoaderContext* context = nullptr;
    std::unique_ptr<MemoryInputStream> stream;
    // Declared last so that it is destroyed first, while the stream and registry it was built on
    // still exist.
    std::unique_ptr<BlockReader> reader;
};

// Adds its tag to the value read, so the object shows which factory made it. Its destruction is
// counted in the caller's int, which must still exist when the factory goes.
class CountingFactory : public BlockFactory {
public:
    CountingFactory(int tag, int* deleted) : tag(tag), deleted_(deleted) { }
    ~CountingFactory() override { ++*deleted_; }
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t, std::int32_t) const override
    {
        auto object = std::make_unique<TestPlainObject>(reader);
        object->value += tag;
        return object;
    }
    int tag;

private:
    int* deleted_;
};

} // namespace

TEST(TypeRegistry, RefusesATakenIdKeepingTheFirstAndSkipsNull)
{
    TypeRegistry registry;
    int deleted = 0;
    registry.Register(40, std::make_unique<CountingFactory>(1000, &deleted));
    EXPECT_EQ(KivErrorText([&] { registry.Register(40, std::make_unique<CountingFactory>(2000, &deleted)); }),
              "Block type 40 is registered twice.");
    // The refused factory is already destroyed, while the first one stays registered.
    EXPECT_EQ(deleted, 1);
    registry.Register(41, nullptr);
    EXPECT_EQ(registry.Find(41), nullptr);
    EXPECT_EQ(registry.Size(), 1u);

    const std::string bytes = Bytes().I(40).I(1).I(5).str();
    MemoryInputStream in(bytes.data(), bytes.size());
    BlockReader reader(in, registry);
    auto object = reader.ReadObject();
    ASSERT_NE(object, nullptr);
    // 5 from the block plus the first factory's 1000; 2005 would mean the second had taken over.
    EXPECT_EQ(static_cast<TestPlainObject&>(*object).value, 1005);

    registry.Clear();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(registry.Find(40), nullptr);
}

TEST_F(BlockReaderTest, ReadsPlainAndSizedBlocksAndStopsAtTheEndBlock)
{
    // The size 8 counts just the two fields after it, not the 12-byte header. The blocks take 12,
    // 20 and 8 bytes, so reading stops at 40 of 44.
    const std::string bytes = Bytes()
                                  .I(TestPlainObject::Id)
                                  .I(1)
                                  .I(77)
                                  .I(TestSizedObject::Id)
                                  .I(16)
                                  .I(8)
                                  .I(3)
                                  .I(9)
                                  .I(2)
                                  .I(1)
                                  .Raw("tail")
                                  .str();
    BlockReader& r = Open(bytes);
    auto objects = r.ReadList();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(static_cast<TestPlainObject&>(*objects[0]).value, 77);
    const auto& sized = static_cast<TestSizedObject&>(*objects[1]);
    EXPECT_EQ(sized.targetId, 3);
    EXPECT_EQ(sized.objectId, 9);
    // The flag is down after a whole list, though an end block was met; otherwise an enclosing
    // list could take the end of an inner one for its own.
    EXPECT_FALSE(r.EndFlag());
    // What follows the end block is left for the caller.
    EXPECT_EQ(stream->Tell(), static_cast<std::int32_t>(bytes.size() - 4));
}

TEST_F(BlockReaderTest, TheEndBlockSetsTheFlagAndGivesNull)
{
    BlockReader& r = Open(Bytes().I(2).I(1).str());
    EXPECT_FALSE(r.EndFlag());
    EXPECT_EQ(r.ReadObject(), nullptr);
    EXPECT_TRUE(r.EndFlag());
}

TEST_F(BlockReaderTest, AnUnknownSizedBlockIsSkippedWhole)
{
    const std::string bytes =
        Bytes().I(777).I(16).I(40).Raw(std::string(40, '\x7F')).I(TestPlainObject::Id).I(1).I(-4).I(2).I(1).str();
    BlockReader& r = Open(bytes);
    // Null with the flag down means a skipped block, null with the flag up means the end, so a
    // caller has to look at both.
    EXPECT_EQ(r.ReadObject(), nullptr);
    EXPECT_FALSE(r.EndFlag());
    EXPECT_EQ(stream->Tell(), 52);
    auto next = r.ReadObject();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(static_cast<TestPlainObject&>(*next).value, -4);

    auto objects = Open(bytes).ReadList();
    // The skipped block leaves no null entry in the list.
    EXPECT_EQ(objects.size(), 1u);
}

TEST_F(BlockReaderTest, AnUnknownUnsizedBlockIsAnError)
{
    BlockReader& r = Open(Bytes().I(777).I(1).I(40).Raw(std::string(40, '\0')).str());
    EXPECT_EQ(KivErrorText([&] { r.ReadObject(); }), "test.kiv: Unknown block ID.");
    // Without a size there is no way to find the next block, so reading halts just after the id
    // and version.
    EXPECT_EQ(stream->Tell(), 8);
}

TEST_F(BlockReaderTest, BadInputIsAKivErrorNamingTheStream)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Followed blindly, the size -12 would lead from offset 12 back to 0 and the same header
    // again, without end. Size 9 is one more than the 8 bytes left, and 0x7FFFFFFF added to offset
    // 12 does not fit in 32 bits. Empty input fails too, since a list needs its end block.
    const Case cases[] = {
        {"empty", ""},
        {"cut in the id", Bytes().Raw("\x17\0").str()},
        {"cut in the version", Bytes().I(23).Raw("\x01").str()},
        {"sized header without its size", Bytes().I(777).I(16).str()},
        {"cut in the fields", Bytes().I(TestPlainObject::Id).I(1).Raw("\x01\x02").str()},
        {"list without an end block", Bytes().I(TestPlainObject::Id).I(1).I(3).str()},
        {"negative size", Bytes().I(777).I(16).I(-12).I(2).I(1).str()},
        {"size beyond the end", Bytes().I(777).I(16).I(9).I(2).I(1).str()},
        {"huge size", Bytes().I(777).I(16).I(0x7FFFFFFF).I(2).I(1).str()},
        {"event list without an end block", Bytes().I(23).I(1).I(12).I(1).I(5).I(6).str()},
    };
    for (const Case& c : cases) {
        const std::string text = ErrorOf(c.bytes);
        EXPECT_NE(text.find("test.kiv"), std::string::npos) << c.what << ": " << text;
    }
}

TEST_F(BlockReaderTest, DeepNestingIsRefused)
{
    Bytes nested;
    for (int i = 0; i < BlockReader::MaxNesting; ++i)
        nested.I(23).I(1);
    for (int i = 0; i < BlockReader::MaxNesting; ++i)
        nested.I(2).I(1);
    // One more end block closes the outermost list, the one ReadList itself reads.
    nested.I(2).I(1);
    EXPECT_EQ(Open(nested.str()).ReadList().size(), 1u);

    Bytes tooDeep;
    // One level more than allowed, and no end blocks. The message is checked because running out
    // of bytes would be an error as well.
    for (int i = 0; i <= BlockReader::MaxNesting; ++i)
        tooDeep.I(23).I(1);
    EXPECT_NE(ErrorOf(tooDeep.str()).find("nested too deep"), std::string::npos);
}

TEST_F(BlockReaderTest, StringsKeepEveryByteUpToTheZero)
{
    BlockReader& r = Open(Bytes().Raw(std::string("ab c\0d", 6)).str());
    EXPECT_EQ(r.ReadString(), "ab c");
    char d = 0;
    r.Read(&d, 1);
    EXPECT_EQ(d, 'd');
}

// The same bytes through each source an InputFileStream reads: blanks stay, reading stops just
// after the zero.
TEST_F(BlockReaderTest, StringsReadTheSameFromDiskAndFromArchiveMembers)
{
    const std::vector<std::uint8_t> bytes = {'a', 'b', ' ', 'c', 0, 'd'};
    TempDir dir;
    const std::string disk = dir.Write("text.bin", bytes);
    Archive stored(dir.Write("stored.rx", BuildArchive({{"TEXT.BIN", bytes}}, false)));
    Archive deflated(dir.Write("deflated.rx", BuildArchive({{"TEXT.BIN", bytes}}, true)));
    struct Case {
        const char* name;
        std::string path;
        Archive* archive;
    };
    const Case cases[] = {
        {"disk file", disk, nullptr},
        {"stored member", "TEXT.BIN", &stored},
        {"deflated member", "TEXT.BIN", &deflated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputFileStream in(c.path, c.archive);
        ASSERT_EQ(in.InArchive(), c.archive != nullptr);
        BlockReader r(in, registry, context);
        EXPECT_EQ(r.ReadString(), "ab c");
        // Four characters and the zero. For the deflated member too, the position counts unpacked
        // bytes.
        EXPECT_EQ(in.Tell(), 5);
        char d = 0;
        r.Read(&d, 1);
        EXPECT_EQ(d, 'd');
    }
}

namespace {

class TestLoader : public LoaderContext { };

// Stores the context its reader reports in a pointer kept by the test, then reads a plain object
// so that the block's field is consumed.
class ContextProbe : public BlockFactory {
public:
    explicit ContextProbe(LoaderContext** seen) : seen_(seen) { }
    std::unique_ptr<GameObject> Create(BlockReader& reader, std::int32_t, std::int32_t) const override
    {
        *seen_ = reader.Context();
        return std::make_unique<TestPlainObject>(reader);
    }

private:
    LoaderContext** seen_;
};

} // namespace

TEST_F(BlockReaderTest, FactoriesSeeTheLoaderContext)
{
    LoaderContext* seen = nullptr;
    registry.Register(50, std::make_unique<ContextProbe>(&seen));
    TestLoader loader;
    context = &loader;
    auto object = Open(Bytes().I(50).I(1).I(1).str()).ReadObject();
    EXPECT_EQ(seen, &loader);
}
