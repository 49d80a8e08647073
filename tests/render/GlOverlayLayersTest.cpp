// The boxes a display's layer is shown through, joined into fewer quads: which join, and that
// every pixel of the boxes given stays covered.
#include "render/opengl/GlOverlayLayers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Box = GlOverlayLayers::Box;

bool Covers(const std::vector<Box>& boxes, const Box& box)
{
    for (const Box& b : boxes) {
        if (b.left <= box.left && b.bottom <= box.bottom && b.right >= box.right && b.top >= box.top)
            return true;
    }
    return false;
}

TEST(GlOverlayLayersTest, MergeBoxesJoinsOnlyBoxesThatCostLittleSpace)
{
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<Box> joined;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{1, 2, 3, 4}}, {{1, 2, 3, 4}}},
        {"a bar inside its frame", {{19, 19, 120, 37}, {18, 18, 222, 38}}, {{18, 18, 222, 38}}},
        {"message lines two pixels apart",
         {{20, 442, 628, 458}, {20, 424, 628, 440}, {20, 406, 628, 422}, {20, 388, 628, 404}},
         {{20, 388, 628, 458}}},
        {"a mark and the points beside it",
         {{311, 231, 329, 249}, {299, 239, 301, 241}, {339, 239, 341, 241}},
         {{299, 231, 341, 249}}},
        // Their common box is half as large again as they are.
        {"texts across the screen", {{20, 20, 120, 40}, {520, 20, 620, 40}}, {{20, 20, 120, 40}, {520, 20, 620, 40}}},
        {"bars in opposite corners", {{0, 0, 40, 40}, {600, 440, 640, 480}}, {{0, 0, 40, 40}, {600, 440, 640, 480}}},
        // A join makes room for the next: the first two join, then the third with them.
        {"a row of texts", {{0, 0, 100, 10}, {102, 0, 202, 10}, {204, 0, 304, 10}}, {{0, 0, 304, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Box> boxes = c.boxes;
        GlOverlayLayers::MergeBoxes(boxes);
        EXPECT_EQ(boxes, c.joined);
        for (const Box& box : c.boxes)
            EXPECT_TRUE(Covers(boxes, box));
    }
}

} // namespace
