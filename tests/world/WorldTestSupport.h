#pragma once
// Hand-spelled block bytes and the reading and writing round of the world block tests.
#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/GameObject.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "core/Vertex3.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

// Bytes built field by field, as the tests spell the blocks.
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
    Bytes& End() { return I(2).I(1); }
    std::string str() const { return out_.str(); }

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

class WorldBlockTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterWorldTypes(registry); }

    // The one object of the bytes, which must all be used.
    std::unique_ptr<GameObject> Read(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "room.kiv");
        BlockReader reader(stream, registry);
        auto object = reader.ReadObject();
        EXPECT_EQ(stream.Tell(), static_cast<std::int32_t>(bytes.size()));
        return object;
    }

    template <class T> std::unique_ptr<T> ReadAs(const std::string& bytes)
    {
        auto object = Read(bytes);
        auto* typed = dynamic_cast<T*>(object.get());
        if (!typed) {
            ADD_FAILURE() << "read the wrong kind";
            return nullptr;
        }
        object.release();
        return std::unique_ptr<T>(typed);
    }

    std::string ErrorOf(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "room.kiv");
        BlockReader reader(stream, registry);
        try {
            reader.ReadObject();
        } catch (const KivError& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    TypeRegistry registry;
};
