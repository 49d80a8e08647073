// The reference count of the COM-shaped objects: each call answers the count left, and the object
// goes with its last reference, once, also when holders give their references back.
#include "platform/ComUnknown.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Counts its references as the device and speech objects do, and notes when it goes.
class Counted final : public ComUnknown {
public:
    explicit Counted(int& freed) : freed_(freed) { refs_.Add(); }
    HResult QueryInterface(const Guid&, void**) override { return ResultNoInterface; }
    std::uint32_t AddRef() override { return refs_.Add(); }
    std::uint32_t Release() override
    {
        return refs_.Release([this] { delete this; });
    }

private:
    ~Counted() override { ++freed_; }

    ComRefCount refs_;
    int& freed_;
};

TEST(ComRefCount, EachCallAnswersTheCountLeftAndTheLastReleaseFreesTheObjectOnce)
{
    int freed = 0;
    auto* object = new Counted(freed);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(freed, 1);
}

TEST(ComRefCount, HoldersGiveTheirReferencesBackAndTheLastOneFreesTheObject)
{
    int freed = 0;
    auto* object = new Counted(freed);
    {
        const ComPtr<Counted> shared = ComPtr<Counted>::Share(object);
        const ComPtr<Counted> adopted = ComPtr<Counted>::Adopt(object);
        EXPECT_EQ(object->AddRef(), 3u);
        EXPECT_EQ(object->Release(), 2u);
    }
    EXPECT_EQ(freed, 1);
}

} // namespace
