#pragma once
// What the object suites share: a block fixture that knows the objects' types, a description whose
// size, models and drawing the test sets, and a loader context that finds descriptions by name.
#include "tests/support/BlockTest.h"
#include "tests/support/FakeWorld.h"

#include "core/IniFile.h"
#include "objects/ObjDesc.h"
#include "objects/ObjectTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ObjectBlockTest : public BlockTest {
protected:
    ObjectBlockTest() { RegisterObjectTypes(registry); }

    FakeWorld world;
};

// A plain description with the size, sub-models and drawing the test asks for.
class TestDesc : public ObjDesc {
public:
    explicit TestDesc(const std::string& name = "Crate.kof", const std::string& text = "")
        : ObjDesc(Description(text), name, 2.0f)
    {
    }

    float GetHeight() const override { return height; }
    float GetWidth() const override { return width; }
    std::int32_t GetSubModelCount() const override { return static_cast<std::int32_t>(frameCounts.size()); }
    std::int32_t GetFrameCount(std::int32_t i) const override { return frameCounts.at(static_cast<std::size_t>(i)); }
    void Draw(Renderer&, std::int32_t timeMs, const Matrix34& placement, const Light*) const override
    {
        draws.push_back({timeMs, placement});
    }

    struct DrawCall {
        std::int32_t timeMs;
        Matrix34 placement;
    };

    float width = 0.0f;
    float height = 0.0f;
    std::vector<std::int32_t> frameCounts{0};
    mutable std::vector<DrawCall> draws;
};

// Finds the descriptions it holds by object-file name; any other name describes nothing.
class TestDescriptions : public DescriptionSource {
public:
    ObjDesc* LoadObjectFile(const std::string& fileName) override
    {
        asked.push_back(fileName);
        const auto found = descriptions.find(fileName);
        return found == descriptions.end() ? nullptr : found->second;
    }

    std::map<std::string, ObjDesc*> descriptions;
    std::vector<std::string> asked;
};
