// The door palette read from "DoorWin.pal" in the working directory: its wraps, and a missing file.
#include "tests/support/TempDir.h"

#include "app/DoorPalette.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Bank 1 has three doors and bank 2 has one, so a door number that is valid in Wood can lie past
// the end of Steel.
constexpr const char* TwoBanks = "[Info]\nBanks=2\n"
                                 "[Bank1]\nName=Wood\nCount=3\n1=oak.kof\n2=pine.kof\n3=ash.kof\n"
                                 "[Bank2]\nName=Steel\nCount=1\n1=vault.kof\n";

// One row of the table: steps runs on a freshly loaded palette, and the remaining fields are what
// the palette must hold afterwards. Banks and doors count from 1.
struct Step {
    const char* what;
    std::function<void(DoorPalette&)> steps;
    std::int32_t bank;
    std::int32_t door;
    std::int32_t doorCount;
    const char* bankName;
    const char* doorName;
};

TEST(DoorPaletteTest, StepsWrapAndReadTheFileEachTime)
{
    const Step cases[] = {
        {"loaded", [](DoorPalette&) {}, 1, 1, 3, "Wood", "oak.kof"},
        {"next door", [](DoorPalette& p) { p.NextDoor(); }, 1, 2, 3, "Wood", "pine.kof"},
        {"next past the last door to 1",
         [](DoorPalette& p) {
             // From door 1 the three steps give 2, 3 and then 1 again.
             for (int i = 0; i < 3; ++i)
                 p.NextDoor();
         },
         1, 1, 3, "Wood", "oak.kof"},
        {"prev from 1 to the count", [](DoorPalette& p) { p.PrevDoor(); }, 1, 3, 3, "Wood", "ash.kof"},
        {"next bank keeps the door, even past its count",
         [](DoorPalette& p) {
             // PrevDoor wraps from 1 to 3 and NextBank leaves door at 3. Steel counts one door, so
             // the door name reads Empty while doorCount is 1.
             p.PrevDoor();
             p.NextBank();
         },
         2, 3, 1, "Steel", "Empty"},
        {"next bank past the last to 1",
         [](DoorPalette& p) {
             p.NextBank();
             p.NextBank();
         },
         1, 1, 3, "Wood", "oak.kof"},
        {"prev bank from 1 to the count", [](DoorPalette& p) { p.PrevBank(); }, 2, 1, 1, "Steel", "vault.kof"},
    };
    // The palette finds its file by name in the working directory, so this object has to outlive
    // the loads and the steps below.
    WorkingDirectory cwd;
    cwd.Dir().Write(DoorPalette::FileName, TwoBanks);
    for (const Step& c : cases) {
        SCOPED_TRACE(c.what);
        // A new palette for each row keeps the bank and door of one row out of the next.
        DoorPalette palette;
        palette.Load();
        c.steps(palette);
        EXPECT_EQ(palette.bank, c.bank);
        EXPECT_EQ(palette.door, c.door);
        EXPECT_EQ(palette.doorCount, c.doorCount);
        EXPECT_EQ(palette.bankName, c.bankName);
        EXPECT_EQ(palette.doorName, c.doorName);
    }
}

TEST(DoorPaletteTest, AMissingFileIsAnEmptyPaletteWithoutErrors)
{
    WorkingDirectory cwd;
    DoorPalette palette;
    palette.Load();
    EXPECT_EQ(palette.bankCount, 0);
    EXPECT_EQ(palette.doorCount, 0);
    EXPECT_FALSE(palette.HasDoor());
    // With both counts at 0 there is nothing to wrap to; the four steps must still return and
    // leave the names at Empty.
    palette.NextBank();
    palette.PrevBank();
    palette.NextDoor();
    palette.PrevDoor();
    EXPECT_EQ(palette.bankName, "Empty");
    EXPECT_EQ(palette.doorName, "Empty");
    // A file written later is read by the next step.
    cwd.Dir().Write(DoorPalette::FileName, TwoBanks);
    // The step ends on Wood, bank 1, and not on Steel, although the file now lists two banks: the
    // palette still counted none when the step was taken.
    palette.bank = 1;
    palette.door = 2;
    palette.NextBank();
    EXPECT_EQ(palette.bankName, "Wood");
}

} // namespace
