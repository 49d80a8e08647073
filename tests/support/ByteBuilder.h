#pragma once
// Bytes built field by field through the little-endian writer, as the tests spell files and blocks.
#include "core/BinaryStream.h"
#include "core/GameObject.h"
#include "core/Matrix34.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

class Bytes {
public:
    Bytes& I(std::int32_t v)
    {
        writer_.WriteInt32(v);
        return *this;
    }
    Bytes& F(float v)
    {
        writer_.WriteFloat(v);
        return *this;
    }
    // A string ended by a zero byte.
    Bytes& S(const std::string& text)
    {
        writer_.WriteString(text);
        return *this;
    }
    Bytes& V3(float x, float y, float z) { return F(x).F(y).F(z); }
    Bytes& V2(float u, float v) { return F(u).F(v); }
    Bytes& M34(const Matrix34& m)
    {
        writer_.WriteMatrix34(m);
        return *this;
    }
    Bytes& Raw(const std::string& bytes)
    {
        writer_.WriteBytes(bytes.data(), bytes.size());
        return *this;
    }
    Bytes& Raw(const std::vector<std::uint8_t>& bytes)
    {
        writer_.WriteBytes(bytes.data(), bytes.size());
        return *this;
    }
    // The end block (type 2, version 1) that closes a list.
    Bytes& End() { return I(2).I(1); }
    std::string str() const { return out_.str(); }
    std::vector<std::uint8_t> vector() const
    {
        const std::string s = out_.str();
        return {s.begin(), s.end()};
    }

private:
    std::ostringstream out_;
    BinaryWriter writer_{out_};
};

inline std::string WrittenBytes(const GameObject& object)
{
    std::ostringstream out;
    object.Write(out);
    return out.str();
}

inline std::string DumpOf(const GameObject& object)
{
    std::ostringstream out;
    object.Dump(out);
    return out.str();
}
