/*
 * Checks how an object description takes its values from the sections and keys of a text, and what
 * a plain description answers when asked for its size, offset or mount matrix. The table test
 * builds one description per text and compares the parsed fields; the second test changes the
 * flags afterwards.
 */
#include "ObjectTestSupport.h"

#include "objects/Mover.h"
#include "objects/ObjDesc.h"

#include <gtest/gtest.h>

#include <string>

TEST(ObjDesc, ReadsItsKeysWithTheirDefaults)
{
    // The initializers are the values expected when a key is absent, so each case names only what
    // its text changes. The default stepHeight must equal the 2.5 passed to the constructor below.
    struct Case {
        const char* name;
        const char* text;
        float mass = 1e8f;
        float stepHeight = 2.5f;
        bool disabled = false;
        std::int32_t targetId = 0;
        std::uint8_t priority = 0;
        bool localLight = true;
    };
    // For the priority case, 376 - 256 = 120.
    const Case cases[] = {
        {.name = "an empty file is immovable, steps the preference, lights itself", .text = ""},
        {.name = "physics", .text = "[Physics]\nMass=80\nStepHeight=1.5\n", .mass = 80, .stepHeight = 1.5f},
        {.name = "info",
         .text = "[Info]\nDisable=true\nTargetID=42\nLocalLight=F\n",
         .disabled = true,
         .targetId = 42,
         .localLight = false},
        {.name = "priority keeps its low 8 bits", .text = "[Info]\nObjPriority=376\n", .priority = 120},
        {.name = "keys of the other section do not count", .text = "[Info]\nMass=5\n[Physics]\nTargetID=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjDesc desc(Description(c.text), "Thing.kof", 2.5f);
        EXPECT_EQ(desc.name, "Thing.kof");
        EXPECT_EQ(desc.GetMass(), c.mass);
        EXPECT_EQ(desc.stepHeight, c.stepHeight);
        EXPECT_EQ(desc.IsDisabled(), c.disabled);
        EXPECT_EQ(desc.targetId, c.targetId);
        EXPECT_EQ(desc.priority, c.priority);
        EXPECT_EQ(desc.localLight, c.localLight);
    }
}

TEST(ObjDesc, PlainDescriptionAnswers)
{
    ObjDesc desc(Description("[Info]\nDisable=1\n"), "Thing.kof", 2.0f);
    // An unrelated bit, set to show that SetDisabled touches only bit 1: clearing leaves 8 and
    // setting gives 8 + 1 = 9.
    desc.flags |= 8;
    EXPECT_EQ(desc.GetHeight(), 0.0f);
    EXPECT_EQ(desc.GetWidth(), 0.0f);
    EXPECT_EQ(desc.GetOffset(), Vertex3(0, 0, 5.2f));
    EXPECT_EQ(desc.TypeId(), 29);
    EXPECT_EQ(desc.GetSubModelCount(), 1);
    EXPECT_EQ(desc.GetFrameCount(0), 0);
    Mover mover;
    mover.transform.SetRotationZ(0.5f);
    mover.transform.SetTranslationColumn({1, 2, 3});
    EXPECT_EQ(desc.GetMountMatrix(mover), mover.transform);

    desc.SetDisabled(false);
    EXPECT_FALSE(desc.IsDisabled());
    EXPECT_EQ(desc.flags, 8);
    desc.SetDisabled(true);
    EXPECT_EQ(desc.flags, 9);
}
