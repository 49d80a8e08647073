#pragma once
// The one little-endian reader and writer of every binary form on disk (blocks, room files,
// archives, saves, recordings). Fields are read and written one by one, never as raw structs.
// A short read is a KivError naming the stream.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class InputStream;
struct Vertex2;
struct Vertex3;
struct Vertex4;
struct Matrix34;
struct Matrix44;

class BinaryReader {
public:
    explicit BinaryReader(InputStream& stream) : stream_(stream) { }

    InputStream& Stream() const { return stream_; }

    // Exactly count bytes, or a KivError.
    void ReadBytes(void* buffer, std::size_t count);
    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    std::int16_t ReadInt16();
    std::uint16_t ReadUInt16();
    std::uint8_t ReadUInt8();
    float ReadFloat();
    // Bytes up to a zero byte, without it; every byte (blanks included) is kept. A stream that
    // ends before the zero is a KivError.
    std::string ReadString();
    Vertex2 ReadVertex2();
    Vertex3 ReadVertex3();
    // A point of geometry (a mesh vertex, a light's position): each coordinate finite and within
    // MaxCoordinate of 0, else a KivError naming the stream and what. Beyond that a float is
    // coarser than 8 units, so no room holds one, and sums and products of coordinates stay finite.
    Vertex3 ReadPoint(const char* what);
    static constexpr float MaxCoordinate = 1.0e8f;
    // Whether a point made from a file's numbers (a posed vertex) is within that reach.
    static bool WithinReach(const Vertex3& v);
    Vertex4 ReadVertex4();
    Matrix34 ReadMatrix34();
    Matrix44 ReadMatrix44();

    // Throws the short-read error for this stream; for readers that detect truncation themselves.
    [[noreturn]] void ThrowShortRead() const;

private:
    InputStream& stream_;
};

class BinaryWriter {
public:
    explicit BinaryWriter(std::ostream& out) : out_(out) { }

    std::ostream& Stream() const { return out_; }

    void WriteBytes(const void* data, std::size_t count);
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteInt16(std::int16_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteUInt8(std::uint8_t value);
    void WriteFloat(float value);
    // The text's bytes followed by one zero byte.
    void WriteString(const std::string& text);
    void WriteVertex2(const Vertex2& v);
    void WriteVertex3(const Vertex3& v);
    void WriteVertex4(const Vertex4& v);
    void WriteMatrix34(const Matrix34& m);
    void WriteMatrix44(const Matrix44& m);

private:
    std::ostream& out_;
};

// What every reader checks before it trusts a length or count from its bytes.
// Bytes from the reader's position to the end of its stream. Measure once per record.
std::int64_t BytesLeft(BinaryReader& reader);
// KivError naming the stream unless 0 <= count and count records of bytesEach fit in bytesLeft.
void CheckCount(const BinaryReader& reader, std::int64_t count, std::int64_t bytesEach, std::int64_t bytesLeft,
                const char* what);

// Little-endian helpers on raw byte arrays, for formats read from a buffer.
std::uint32_t LoadLE32(const std::uint8_t* bytes);
std::uint16_t LoadLE16(const std::uint8_t* bytes);
void StoreLE32(std::uint8_t* bytes, std::uint32_t value);
void StoreLE16(std::uint8_t* bytes, std::uint16_t value);
