/*
 * Turns bytes into numbers, strings, vectors and matrices and back, low byte first whatever the
 * host's own order. Reads go through ReadBytes, apart from ReadString, which takes single bytes
 * from the stream itself; larger values are built from smaller reads, so one length check covers
 * them. The writer mirrors the reader field for field and leaves it to its caller to look at the
 * ostream's state. BytesLeft and CheckCount belong together: the first measures, the second holds
 * a count against that measure.
 */
#include "core/BinaryStream.h"

#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/TextFormat.h"
#include "core/Vertex3.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>

std::uint32_t LoadLE32(const std::uint8_t* b)
{
    // Each byte is widened before its shift: as a plain int, a b[3] of 0x80 or more would be
    // shifted into the sign bit. The bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t LoadLE16(const std::uint8_t* b)
{
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

void StoreLE32(std::uint8_t* b, std::uint32_t v)
{
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
    b[3] = static_cast<std::uint8_t>(v >> 24);
}

void StoreLE16(std::uint8_t* b, std::uint16_t v)
{
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

// ---- reader ----

void BinaryReader::ThrowShortRead() const
{
    throw KivError(stream_.Name() + ": unexpected end of data");
}

std::int64_t BytesLeft(BinaryReader& reader)
{
    InputStream& stream = reader.Stream();
    const std::int32_t here = stream.Tell();
    stream.Seek(0, SeekDirection::End);
    const std::int32_t end = stream.Tell();
    // Measuring moved the stream that the reader shares, so the next read depends on this seek
    // back.
    stream.Seek(here, SeekDirection::Begin);
    // An unusable position counts as nothing left, so CheckCount then refuses a positive count of
    // non-empty records.
    return here < 0 || end < here ? 0 : static_cast<std::int64_t>(end) - here;
}

// A negative count is tested on its own, since its product would slip under bytesLeft. Ten records
// of 12 bytes need 120, so they fail with 119 left and pass with 120.
void CheckCount(const BinaryReader& reader, std::int64_t count, std::int64_t bytesEach, std::int64_t bytesLeft,
                const char* what)
{
    // count is at most 2^31 and bytesEach a record size, so the product cannot overflow.
    if (count < 0 || count * bytesEach > bytesLeft)
        throw KivError(FormatText("%s: %s %lld does not fit in the %lld bytes left", reader.Stream().Name().c_str(),
                                  what, static_cast<long long>(count), static_cast<long long>(bytesLeft)));
}

void BinaryReader::ReadBytes(void* buffer, std::size_t count)
{
    // A count of 0 leaves the stream untouched, so it succeeds even at the end of the data.
    if (count == 0)
        return;
    if (stream_.Read(buffer, count) != count)
        ThrowShortRead();
}

std::uint32_t BinaryReader::ReadUInt32()
{
    std::uint8_t b[4];
    ReadBytes(b, 4);
    return LoadLE32(b);
}

std::int32_t BinaryReader::ReadInt32()
{
    return static_cast<std::int32_t>(ReadUInt32());
}

std::uint16_t BinaryReader::ReadUInt16()
{
    std::uint8_t b[2];
    ReadBytes(b, 2);
    return LoadLE16(b);
}

std::int16_t BinaryReader::ReadInt16()
{
    return static_cast<std::int16_t>(ReadUInt16());
}

std::uint8_t BinaryReader::ReadUInt8()
{
    std::uint8_t b;
    ReadBytes(&b, 1);
    return b;
}

float BinaryReader::ReadFloat()
{
    // Takes the bits as they are, so NaN and infinity come through; ReadPoint is the read that
    // turns them away.
    return std::bit_cast<float>(ReadUInt32());
}

std::string BinaryReader::ReadString()
{
    std::string text;
    char c;
    for (;;) {
        if (stream_.Read(&c, 1) != 1)
            throw KivError(stream_.Name() + ": string without an end");
        if (c == '\0')
            return text;
        text.push_back(c);
    }
}

Vertex2 BinaryReader::ReadVertex2()
{
    Vertex2 v;
    // Separate statements fix the order of the fields; as arguments of one call the reads could
    // run in any order.
    v.x = ReadFloat();
    v.y = ReadFloat();
    return v;
}

Vertex3 BinaryReader::ReadVertex3()
{
    Vertex3 v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    return v;
}

Vertex3 BinaryReader::ReadPoint(const char* what)
{
    const Vertex3 v = ReadVertex3();
    if (!WithinReach(v))
        throw KivError(FormatText("%s: %s (%g, %g, %g) lies beyond %g of the origin", stream_.Name().c_str(), what,
                                  static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
                                  static_cast<double>(MaxCoordinate)));
    return v;
}

bool BinaryReader::WithinReach(const Vertex3& v)
{
    // A comparison with NaN is false, so asking for <= rejects NaN along with infinity; a test for
    // > would let it pass. Exactly MaxCoordinate is still within reach.
    return std::fabs(v.x) <= MaxCoordinate && std::fabs(v.y) <= MaxCoordinate && std::fabs(v.z) <= MaxCoordinate;
}

Vertex4 BinaryReader::ReadVertex4()
{
    Vertex4 v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    v.w = ReadFloat();
    return v;
}

Matrix34 BinaryReader::ReadMatrix34()
{
    Matrix34 m;
    for (float& e : m.m)
        e = ReadFloat();
    return m;
}

Matrix44 BinaryReader::ReadMatrix44()
{
    Matrix44 m;
    for (float& e : m.m)
        e = ReadFloat();
    return m;
}

// ---- writer ----

void BinaryWriter::WriteBytes(const void* data, std::size_t count)
{
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
}

void BinaryWriter::WriteUInt32(std::uint32_t value)
{
    std::uint8_t b[4];
    StoreLE32(b, value);
    WriteBytes(b, 4);
}

void BinaryWriter::WriteInt32(std::int32_t value)
{
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void BinaryWriter::WriteUInt16(std::uint16_t value)
{
    std::uint8_t b[2];
    StoreLE16(b, value);
    WriteBytes(b, 2);
}

void BinaryWriter::WriteInt16(std::int16_t value)
{
    WriteUInt16(static_cast<std::uint16_t>(value));
}

void BinaryWriter::WriteUInt8(std::uint8_t value)
{
    WriteBytes(&value, 1);
}

void BinaryWriter::WriteFloat(float value)
{
    WriteUInt32(std::bit_cast<std::uint32_t>(value));
}

void BinaryWriter::WriteString(const std::string& text)
{
    // The text must hold no zero byte of its own: ReadString would stop there and leave the rest
    // to be read as the next field.
    WriteBytes(text.data(), text.size());
    WriteUInt8(0);
}

void BinaryWriter::WriteVertex2(const Vertex2& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
}

void BinaryWriter::WriteVertex3(const Vertex3& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

void BinaryWriter::WriteVertex4(const Vertex4& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
    WriteFloat(v.w);
}

void BinaryWriter::WriteMatrix34(const Matrix34& m)
{
    for (float e : m.m)
        WriteFloat(e);
}

void BinaryWriter::WriteMatrix44(const Matrix44& m)
{
    for (float e : m.m)
        WriteFloat(e);
}
