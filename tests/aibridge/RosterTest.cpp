/*
 * Loads characters by name from roster files written into a fresh temporary directory and checks
 * what the load leaves in the character. A table of file pairs settles which roster supplies the
 * entry; after that, one section with every key and one with a single key settle where each value
 * goes and what stands in for a missing one.
 */
#include "tests/support/TempDir.h"

#include "aibridge/Roster.h"
#include "objects/CharacterInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The numbers all differ from each other and from the defaults 50 and 99, so a value read into the
// wrong field shows. The closing newline lets another section be appended.
constexpr const char* Full = "[Ada]\nAccuracy=61\nShields=12\nHealth=70\nMorale=33\nSpeed=20\nObservation=21\n"
                             "Stamina=22\nExperience=23\nLeadership=24\nRiskTaking=25\nDependability=26\n"
                             "Type=ada.kof\n";

} // namespace

TEST(Roster, TheFirstRosterWithTheNameFillsTheCharacter)
{
    struct Case {
        const char* what;
        const char* first; // Roster1.ini's text; null for no file
        const char* second; // Roster2.ini's
        bool found;
        float accuracy;
        std::string type;
    };
    // The first row expects 61, not 5, as the first roster wins. In the third, accuracy 0 sends
    // the search on to the second roster: accuracy is 9 and the type is the default, so x.kof from
    // the passed-over section must not carry over.
    const Case cases[] = {
        {"in the first", Full, "[Ada]\nAccuracy=5\n", true, 61, "ada.kof"},
        {"only in the second", "[Bob]\nAccuracy=40\n", "[Ada]\nAccuracy=7\n", true, 7, "SQD_NCO.KOF"},
        {"a zero accuracy is no entry", "[Ada]\nAccuracy=0\nType=x.kof\n", "[Ada]\nAccuracy=9\n", true, 9,
         "SQD_NCO.KOF"},
        {"the first file missing", nullptr, "[Ada]\nAccuracy=8\n", true, 8, "SQD_NCO.KOF"},
        {"in neither", "[Bob]\nAccuracy=40\n", "[Cy]\nAccuracy=40\n", false, 100, ""},
        {"no rosters", nullptr, nullptr, false, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir install;
        // A null text leaves the file absent, which is a different case from an empty file.
        if (c.first)
            install.Write("Roster1.ini", c.first);
        if (c.second)
            install.Write("Roster2.ini", c.second);
        CharacterInfo character;
        EXPECT_EQ(Roster::Load(install.Path().string(), "Ada", character), c.found);
        EXPECT_EQ(character.accuracy, c.accuracy);
        EXPECT_EQ(character.typeFile, c.type);
        // A failed load must leave the name the character had from construction.
        EXPECT_EQ(character.Name(), c.found ? "Ada" : "Pelmar");
    }
}

TEST(Roster, EveryStatisticAndItsDefaults)
{
    TempDir install;
    // Min needs a nonzero accuracy, since a section with zero counts as no entry.
    install.Write("Roster1.ini", std::string(Full) + "[Min]\nAccuracy=1\n");
    CharacterInfo full;
    ASSERT_TRUE(Roster::Load(install.Path().string(), "Ada", full));
    EXPECT_EQ(full.shields, 12.0f);
    EXPECT_EQ(full.Health(), 70.0f);
    EXPECT_EQ(full.maxHealth, 70.0f);
    // Health sets the condition: 70 is wounded.
    EXPECT_EQ(full.condition, CharacterInfo::Wounded);
    EXPECT_EQ(full.morale, 33.0f);
    // The text has no key for either maximum: Health and Morale each set theirs too.
    EXPECT_EQ(full.maxMorale, 33.0f);
    EXPECT_EQ(full.speed, 20.0f);
    EXPECT_EQ(full.observation, 21.0f);
    EXPECT_EQ(full.stamina, 22.0f);
    EXPECT_EQ(full.experience, 23.0f);
    EXPECT_EQ(full.leadership, 24.0f);
    EXPECT_EQ(full.riskTaking, 25.0f);
    EXPECT_EQ(full.dependability, 26.0f);

    CharacterInfo least;
    ASSERT_TRUE(Roster::Load(install.Path().string(), "Min", least));
    EXPECT_EQ(least.accuracy, 1.0f);
    // A missing Health gives 99, where the other missing statistics give 50.
    EXPECT_EQ(least.Health(), 99.0f);
    EXPECT_EQ(least.maxHealth, 99.0f);
    for (const float stat : {least.shields, least.morale, least.maxMorale, least.speed, least.observation,
                             least.stamina, least.experience, least.leadership, least.riskTaking, least.dependability})
        EXPECT_EQ(stat, 50.0f);
}
