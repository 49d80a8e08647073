/*
 * Checks the bytes BinaryWriter produces, what BinaryReader makes of them, and the in-memory
 * stream the reader runs over here. Output collected in an ostringstream is compared directly, or
 * wrapped in a MemoryInputStream and read back. The format carries no field tags, so fields must
 * be read in the order they were written. Failures are judged by their text, which must contain
 * the name given to the stream.
 */
#include "core/BinaryStream.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/MemoryInputStream.h"
#include "core/Vertex3.h"
#include "tests/support/KivErrorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

} // namespace

TEST(BinaryWriter, WritesLittleEndianFieldsByteExact)
{
    std::ostringstream out;
    BinaryWriter w(out);
    w.WriteInt32(-2);
    w.WriteFloat(1.0f);
    w.WriteUInt16(0x1234);
    w.WriteString("ab c");
    w.WriteUInt8(0x7F);
    // The length is passed because the text holds zero bytes; without it the string would end
    // after FE FF FF FF. The literal is split before "ab c" because \x12ab would be taken as one
    // hex escape.
    const std::string expected("\xFE\xFF\xFF\xFF"
                               "\x00\x00\x80\x3F"
                               "\x34\x12"
                               "ab c\0"
                               "\x7F",
                               4 + 4 + 2 + 5 + 1);
    EXPECT_EQ(out.str(), expected);
}

TEST(BinaryReader, ReadsWhatTheWriterWrote)
{
    std::ostringstream out;
    BinaryWriter w(out);
    w.WriteInt32(-123456);
    w.WriteUInt32(0xDEADBEEF);
    w.WriteFloat(-2.5f);
    w.WriteInt16(-3);
    w.WriteString("");
    w.WriteString("room one");

    MemoryInputStream in(Bytes(out.str()), "blocks.kiv");
    BinaryReader r(in);
    EXPECT_EQ(r.ReadInt32(), -123456);
    EXPECT_EQ(r.ReadUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadFloat(), -2.5f);
    EXPECT_EQ(r.ReadInt16(), -3);
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_EQ(r.ReadString(), "room one");
    // 14 bytes of numbers, 1 for the empty string and 9 for "room one" with its zero make 24:
    // nothing is left over or read ahead.
    EXPECT_EQ(in.Tell(), static_cast<std::int32_t>(out.str().size()));
}

TEST(BinaryReader, ShortReadsAndUnendedStringsNameTheStream)
{
    struct Case {
        const char* what;
        std::string bytes;
        void (*read)(BinaryReader&);
    };
    // Each input stops before its value is complete: the vertex has two of its three floats, and
    // the matrix lacks one byte of 48.
    const Case cases[] = {
        {"int32 from 3 bytes", std::string("\x01\x02\x03", 3), [](BinaryReader& r) { r.ReadInt32(); }},
        {"float from nothing", std::string(), [](BinaryReader& r) { r.ReadFloat(); }},
        {"string without zero", "abc", [](BinaryReader& r) { r.ReadString(); }},
        {"vertex from 8 bytes", std::string(8, '\0'), [](BinaryReader& r) { r.ReadVertex3(); }},
        {"matrix from 47 bytes", std::string(47, '\0'), [](BinaryReader& r) { r.ReadMatrix34(); }},
    };
    for (const Case& c : cases) {
        MemoryInputStream in(Bytes(c.bytes), "short.bin");
        BinaryReader r(in);
        EXPECT_THAT(KivErrorText([&] { c.read(r); }), ::testing::HasSubstr("short.bin")) << c.what;
    }
}

TEST(MemoryInputStream, SeeksLikeADiskFileAndDeliversNothingOutside)
{
    MemoryInputStream in(Bytes("0123456789"));
    char buf[8] = {};
    EXPECT_EQ(in.Seek(0, SeekDirection::End).Tell(), 10);
    EXPECT_EQ(in.Read(buf, 4), 0u);
    EXPECT_EQ(in.Seek(-3, SeekDirection::End).Tell(), 7);
    EXPECT_EQ(in.Read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    in.Seek(2);
    EXPECT_EQ(in.Seek(2, SeekDirection::Current).Tell(), 4);
    EXPECT_EQ(in.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "45");
    // Reading "45" left the position at 6, so this asks for -14. Seeking outside is allowed; the
    // read there just delivers nothing.
    EXPECT_EQ(in.Seek(-20, SeekDirection::Current).Read(buf, 1), 0u);
    EXPECT_EQ(in.Seek(50).Read(buf, 1), 0u);
    // Past what 32 bits hold, the position is told as the nearest it can be.
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(in.Seek(Max).Seek(Max, SeekDirection::Current).Tell(), Max);
    EXPECT_EQ(in.Seek(-Max).Seek(-Max, SeekDirection::Current).Tell(), std::numeric_limits<std::int32_t>::min());
}

// A point of geometry is refused, naming the stream and what it was, when a coordinate is not a
// number or lies beyond MaxCoordinate: sums and products over such points would overflow.
TEST(BinaryReader, PointsBeyondAnyRoomAreRefused)
{
    constexpr float Limit = BinaryReader::MaxCoordinate;
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vertex3 point;
        bool kept;
    };
    // The limit itself is accepted with either sign; one percent more is not. -3e38 is a finite
    // float, but the sum of two such values is not, so a test for infinity alone would not do.
    const Case cases[] = {
        {{0.0f, -12.5f, 3.0f}, true},      {{Limit, -Limit, Limit}, true},
        {{-3e38f, -3e38f, -3e38f}, false}, {{0.0f, 0.0f, Limit * 1.01f}, false},
        {{-Inf, 0.0f, 0.0f}, false},       {{0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f}, false},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The writer takes the unusable points as they are; the check sits in ReadPoint.
        BinaryWriter(out).WriteVertex3(c.point);
        MemoryInputStream in(Bytes(out.str()), "hall.kiv");
        BinaryReader r(in);
        if (c.kept) {
            EXPECT_EQ(r.ReadPoint("mesh vertex"), c.point);
        } else {
            EXPECT_THAT(KivErrorText([&] { r.ReadPoint("mesh vertex"); }),
                        ::testing::AllOf(::testing::HasSubstr("hall.kiv"), ::testing::HasSubstr("mesh vertex")))
                << c.point.x << ' ' << c.point.y << ' ' << c.point.z;
        }
    }
}
