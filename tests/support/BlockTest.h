#pragma once
// A fixture for byte-exact block tests: its own registry, which the folder's fixture fills, and the
// reading of one object from bytes named "room.kiv".
#include "tests/support/ByteBuilder.h"
#include "tests/support/KivErrorText.h"

#include "core/BlockReader.h"
#include "core/GameObject.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

class BlockTest : public ::testing::Test {
protected:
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

    // The error of reading one object from the bytes, or "(nothing thrown)".
    std::string ErrorOf(const std::string& bytes)
    {
        MemoryInputStream stream(bytes.data(), bytes.size(), "room.kiv");
        BlockReader reader(stream, registry);
        return KivErrorText([&] { reader.ReadObject(); });
    }

    TypeRegistry registry;
};
