// Text bitmaps on the CPU: sizes and padding, which lines show, alignment, clipping, line breaks,
// the '&' prefix and font heights, checked against each other; golden bit patterns of short texts
// in Liberation Sans (what fontconfig gives for "Arial" once fonts-liberation is installed); the
// error texts, also with fontconfig holding no fonts at all.
#include "tests/support/Golden.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestAppContext.h"

#include "platform/TextFont.h"
#include "render/TextBitmap.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads one pixel with y counted from the top, while the rows are stored bottom up and the
// leftmost pixel is the highest bit of its byte. In a bitmap 48 high, y 0 is stored row 47; x 10
// is byte 1 of the row, shifted right by 7 - 2 = 5. Nothing is checked here: x must be below the
// padded width and y below the height.
bool Bit(const TextBitmap& bitmap, std::int32_t x, std::int32_t yFromTop)
{
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.PaddedWidth()) / 8;
    const std::size_t row = static_cast<std::size_t>(bitmap.Height() - 1 - yFromTop);
    return (bitmap.Pixels()[row * rowBytes + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
}

// Rows from the top, '#' for ink, over the padded width so that stray padding bits show.
std::vector<std::string> Rows(const TextBitmap& bitmap)
{
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < bitmap.PaddedWidth(); ++x)
            row += Bit(bitmap, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The text form kept in the golden files: the rows cut to the real width, so padding does not
// show, each ended by a line feed.
std::string Picture(const TextBitmap& bitmap)
{
    std::string text;
    for (const std::string& row : Rows(bitmap))
        text += row.substr(0, static_cast<std::size_t>(bitmap.Width())) + "\n";
    return text;
}

// The smallest box around the ink, with all four edges inclusive. It starts inside out, so the
// first inked pixel sets every edge through min and max, and right stays -1 when there is no ink.
struct InkBox {
    std::int32_t left = INT32_MAX;
    std::int32_t right = -1;
    std::int32_t top = INT32_MAX;
    std::int32_t bottom = -1;
    bool Empty() const { return right < 0; }
};

// Scans the padded width too, so ink that strayed into the padding would push the right edge past
// the bitmap's width.
InkBox InkOf(const TextBitmap& bitmap)
{
    InkBox box;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.PaddedWidth(); ++x) {
            if (Bit(bitmap, x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// One drawing with defaults that a case overrides by name. The height of 48 holds exactly three
// lines of the 16-pixel cell, and the width of 96 is a multiple of 32, so there is no padding
// unless a case sets another width.
struct Drawing {
    std::string text;
    std::int32_t width = 96;
    std::int32_t height = 48;
    std::int32_t font = 16;
    bool right = false;
    bool centre = false;
    std::int32_t firstLine = 0;
};

// The way to a finished bitmap used by nearly all the tests here: create, then font, then text.
std::unique_ptr<TextBitmap> Draw(const Drawing& d)
{
    auto bitmap = TextBitmap::Create(d.width, d.height);
    bitmap->CreateFont("Arial", d.font);
    bitmap->DrawText(d.text, d.right, d.centre, d.firstLine);
    return bitmap;
}

// The check runs after the tests that TextBitmapDrawTest makes on each drawing, so it holds only
// what is special to the case.
struct DrawCase {
    const char* name;
    Drawing drawing;
    std::function<void(const TextBitmap&)> check;
};

// Compares with a second drawing instead of stored bits, so a case does not depend on the exact
// glyph shapes. Padding is compared as well, and the reference keeps the default size unless told
// otherwise.
void SameAs(const TextBitmap& got, const Drawing& reference)
{
    EXPECT_EQ(Rows(got), Rows(*Draw(reference)));
}

// Looks twice: through the pixel reader, and at the raw bytes, which does not rely on the row and
// bit arithmetic of Bit.
void Blank(const TextBitmap& got)
{
    EXPECT_TRUE(InkOf(got).Empty());
    EXPECT_TRUE(std::all_of(got.Pixels().begin(), got.Pixels().end(), [](std::uint8_t b) { return b == 0; }));
}

class TextBitmapDrawTest : public ::testing::TestWithParam<DrawCase> { };

TEST_P(TextBitmapDrawTest, Draws)
{
    const DrawCase& c = GetParam();
    const auto bitmap = Draw(c.drawing);
    EXPECT_EQ(bitmap->Width(), c.drawing.width);
    // A row takes its padded width in bytes: 33 pixels pad to 64, which is 8 bytes, and 48 rows
    // make 384.
    EXPECT_EQ(bitmap->Pixels().size(),
              static_cast<std::size_t>(bitmap->PaddedWidth() / 8) * static_cast<std::size_t>(bitmap->Height()));
    // Whatever the text, nothing lands in the padding of a row.
    for (const std::string& row : Rows(*bitmap))
        EXPECT_EQ(row.find('#', static_cast<std::size_t>(c.drawing.width)), std::string::npos) << row;
    c.check(*bitmap);
}

const Drawing ThreeLines{.text = "one\ntwo\nthree"};

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBitmapDrawTest,
    ::testing::Values(
        DrawCase{"Width1",
                 {.text = "W", .width = 1},
                 [](const TextBitmap& b) {
                     EXPECT_EQ(b.PaddedWidth(), 32);
                     // Only column 0 is inside the bitmap. The text is cut there, although the row
                     // has 31 more bits to write into.
                     EXPECT_LE(InkOf(b).right, 0);
                 }},
        DrawCase{"Width32", {.text = "W", .width = 32}, [](const TextBitmap& b) { EXPECT_EQ(b.PaddedWidth(), 32); }},
        DrawCase{"Width33", {.text = "W", .width = 33}, [](const TextBitmap& b) { EXPECT_EQ(b.PaddedWidth(), 64); }},
        DrawCase{"FromLine1",
                 {.text = ThreeLines.text, .firstLine = 1},
                 [](const TextBitmap& b) { SameAs(b, {.text = "two\nthree"}); }},
        DrawCase{"FromLine3", {.text = ThreeLines.text, .firstLine = 3}, Blank},
        DrawCase{"FromLineMinus1", {.text = ThreeLines.text, .firstLine = -1}, Blank},
        DrawCase{"Empty",
                 {.text = ""},
                 [](const TextBitmap& b) {
                     Blank(b);
                     // With no text the extent is the same as a default-made one, not one empty
                     // line high.
                     EXPECT_EQ(b.Extent(), TextExtent());
                 }},
        DrawCase{"Left", {.text = "Menu"}, [](const TextBitmap& b) { EXPECT_LE(InkOf(b).left, 2); }},
        DrawCase{"Right",
                 {.text = "Menu", .right = true, .centre = true},
                 [](const TextBitmap& b) {
                     // Both flags are set and right wins: the ink must reach one of the last three
                     // columns, 93 to 95.
                     EXPECT_GE(InkOf(b).right, b.Width() - 3);
                     EXPECT_GT(InkOf(b).left, 40);
                 }},
        DrawCase{"Centre",
                 {.text = "Menu", .centre = true},
                 [](const TextBitmap& b) {
                     const InkBox ink = InkOf(b);
                     // Compares the free columns on both sides. Ink from 30 to 64 in 96 columns
                     // leaves 30 on the left and 95 - 64 = 31 on the right; the tolerance of 3
                     // allows for rounding and the blank edges of the glyphs.
                     EXPECT_NEAR(ink.left, b.Width() - 1 - ink.right, 3);
                     EXPECT_GT(ink.left, 20);
                 }},
        DrawCase{"WiderThanBitmap",
                 {.text = "WWWWWWWWWWWWWWWWWWWW", .width = 40},
                 [](const TextBitmap& b) {
                     EXPECT_GE(InkOf(b).right, 37);
                     // The extent stops at the bitmap's edge and does not tell how wide the whole
                     // text would have been.
                     EXPECT_EQ(b.Extent().right, 40);
                 }},
        DrawCase{"CentredWiderThanBitmap",
                 {.text = "WWWWWWWWWWWWWWWWWWWW", .width = 40, .centre = true},
                 [](const TextBitmap& b) {
                     // Ink near both edges: centring a text that is too wide must not leave a gap
                     // on either side.
                     EXPECT_LE(InkOf(b).left, 2);
                     EXPECT_GE(InkOf(b).right, 37);
                 }},
        DrawCase{"CrLfIsOneBreak", {.text = "ab\r\ncd"}, [](const TextBitmap& b) { SameAs(b, {.text = "ab\ncd"}); }},
        DrawCase{"CrAloneBreaks", {.text = "ab\rcd"}, [](const TextBitmap& b) { SameAs(b, {.text = "ab\ncd"}); }},
        DrawCase{"FirstLineCountsLineFeedsOnly",
                 {.text = "a\rb\nc", .firstLine = 1},
                 [](const TextBitmap& b) { SameAs(b, {.text = "c"}); }},
        DrawCase{"LinesAdvanceByTheCell",
                 {.text = "a\nb\nc"},
                 [](const TextBitmap& b) {
                     // Three lines of 16 pixels give 48. The right edge is compared with itself,
                     // so only the other three sides are tested.
                     EXPECT_EQ(b.Extent(), (TextExtent{0, 0, b.Extent().right, 48}));
                 }},
        DrawCase{"DoubledPrefixDrawsOne",
                 {.text = "R&&D"},
                 [](const TextBitmap& b) {
                     // Opened at the same height as the drawing's default font, so its advances
                     // can be added up: the pair of prefixes must count as one '&' in the width.
                     const auto font = TextFont::Open("Arial", 16);
                     EXPECT_EQ(b.Extent().right,
                               font->GlyphOf('R').advance + font->GlyphOf('&').advance + font->GlyphOf('D').advance);
                     // No underline below the baseline.
                     EXPECT_LT(InkOf(b).bottom, font->Ascent());
                 }},
        DrawCase{"PrefixUnderlinesTheNext",
                 {.text = "a&b"},
                 [](const TextBitmap& b) {
                     // The same letters without the prefix. Whatever the prefixed drawing has
                     // beyond these must be the underline.
                     const auto plain = Draw({.text = "ab"});
                     const auto a = Draw({.text = "a"});
                     const InkBox glyphs = InkOf(*plain);
                     std::int32_t extra = 0;
                     for (std::int32_t y = 0; y < b.Height(); ++y) {
                         for (std::int32_t x = 0; x < b.Width(); ++x) {
                             // The underline may only add ink; a pixel of the plain letters that
                             // went missing would mean the letters had moved or changed.
                             ASSERT_TRUE(!Bit(*plain, x, y) || Bit(b, x, y)) << x << "," << y;
                             if (Bit(b, x, y) && !Bit(*plain, x, y)) {
                                 // Below the letters' baseline and right of "a".
                                 EXPECT_GT(y, 12);
                                 // Allows the line to begin in the last inked column of "a", but
                                 // no further left.
                                 EXPECT_GT(x, InkOf(*a).right - 1);
                                 ++extra;
                             }
                         }
                     }
                     // A few stray pixels would not do: the line has at least five, and the next
                     // check keeps it within three rows of the lowest letter.
                     EXPECT_GE(extra, 5);
                     EXPECT_LE(InkOf(b).bottom, glyphs.bottom + 3);
                 }},
        DrawCase{"LonePrefixAtTheEnd", {.text = "ab&"}, [](const TextBitmap& b) { SameAs(b, {.text = "ab"}); }},
        DrawCase{"HeightZeroIsA16PixelCell",
                 {.text = "Ag", .font = 0},
                 [](const TextBitmap& b) {
                     // Height 0 is no error and no empty font; the drawing must equal the one made
                     // with 16, bit for bit.
                     EXPECT_EQ(b.Extent().bottom, 16);
                     SameAs(b, {.text = "Ag", .font = 16});
                 }},
        DrawCase{"NegativeHeightIsTheEm",
                 {.text = "Ag", .font = -12},
                 [](const TextBitmap& b) {
                     // Win ascent 1854 and descent 434 of 2048 units, each scaled to a 12-pixel em.
                     EXPECT_EQ(b.Extent().bottom, 11 + 3);
                 }},
        DrawCase{"PositiveHeightIsTheCell",
                 {.text = "Ag\nAg", .font = 20},
                 [](const TextBitmap& b) { EXPECT_EQ(b.Extent().bottom, 40); }}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// Each side must lie between 1 and 8192. The pairs step just outside on one side at a time, and a
// refused size is reported with the same text whichever side is at fault.
TEST(TextBitmapTest, CreateRefusesSidesOutsideTheRange)
{
    for (const std::pair<int, int>& sides : {std::pair{0, 10}, {10, 0}, {-1, 10}, {8193, 1}, {1, 8193}})
        EXPECT_EQ(KivErrorText([&] { TextBitmap::Create(sides.first, sides.second); }), "Error creating text buffer.")
            << sides.first << "x" << sides.second;
    // The limits themselves are allowed, and 8192 is already a multiple of 32, so padding adds
    // nothing.
    EXPECT_EQ(TextBitmap::Create(8192, 1)->PaddedWidth(), 8192);
    EXPECT_EQ(TextBitmap::Create(1, 8192)->Height(), 8192);
}

TEST(TextBitmapTest, DrawHandsThePaddedBitsToTheRenderer)
{
    TestAppContext app;
    RecordingRenderer renderer(app);
    const auto bitmap = Draw({.text = "x", .width = 40, .height = 12});
    bitmap->Draw(renderer, 3.5f, 7.0f, Color4(1.0f, 0.5f, 0.0f, 1.0f));
    // The renderer gets the padded width, 64 for 40, because that is how the rows are laid out.
    // The last number is the byte count: 64 / 8 * 12 = 96.
    EXPECT_EQ(renderer.calls, std::vector<std::string>{"DrawBitmap(3.5,7,64,12,(1,0.5,0,1),96)"});
}

TEST(TextBitmapTest, EachDrawingIntoTheBitsHandsTheRendererANewRevision)
{
    // Drawn again unchanged, the bits keep their revision; a text or a font drawn into them, even
    // the same text, takes one no bitmap had before, and another bitmap never shares one.
    TestAppContext app;
    RecordingRenderer renderer(app);
    const auto bitmap = Draw({.text = "x", .width = 40, .height = 12});
    const auto revisionDrawn = [&](const TextBitmap& b) {
        b.Draw(renderer, 0.0f, 0.0f, Color4(1.0f, 1.0f, 1.0f, 1.0f));
        // The recorder keeps the revision it was handed, which must be the bitmap's own.
        EXPECT_EQ(renderer.bitmapRevision, b.Revision());
        return renderer.bitmapRevision;
    };
    std::vector<std::uint64_t> seen{revisionDrawn(*bitmap)};
    EXPECT_NE(seen[0], 0u);
    EXPECT_EQ(revisionDrawn(*bitmap), seen[0]);
    const std::vector<std::function<void()>> changes{
        [&] { bitmap->DrawText("x", false, false, 0); },
        [&] { bitmap->DrawText("y", true, false, 0); },
        [&] { bitmap->CreateFont("Arial", 12); },
    };
    // Compares with all the revisions seen so far, not just the last, so going back to an earlier
    // number would fail as well.
    for (const std::function<void()>& change : changes) {
        change();
        const std::uint64_t revision = revisionDrawn(*bitmap);
        EXPECT_EQ(std::ranges::count(seen, revision), 0);
        seen.push_back(revision);
    }
    // The same text and size as the first drawing, yet a revision of its own: equal bits are not
    // recognised as the same picture.
    const auto other = Draw({.text = "x", .width = 40, .height = 12});
    EXPECT_EQ(std::ranges::count(seen, revisionDrawn(*other)), 0);
}

// The golden patterns depend on this font. If another one is installed for Arial, this test names
// it and its file, where the golden test would only show differing bits.
TEST(TextBitmapTest, ArialIsLiberationSans)
{
    const auto font = TextFont::Open("Arial", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FamilyName(), "Liberation Sans") << font->FilePath() << ": install fonts-liberation";
}

TEST(TextBitmapTest, UnknownFaceTakesTheDefault)
{
    const auto bitmap = Draw({.text = "x"});
    // Replaces the font the bitmap already has. An unknown face is not an error, and the text
    // drawn next must still leave ink.
    bitmap->CreateFont("No Such Face At All", 16);
    bitmap->DrawText("Menu", false, false, 0);
    EXPECT_FALSE(InkOf(*bitmap).Empty());
}

TEST(TextBitmapTest, NoFontsAtAllCannotCreateAFont)
{
    // Takes a reference of our own on the current configuration, since making the empty one
    // current drops the library's hold on it.
    FcConfig* const normal = FcConfigReference(nullptr);
    FcConfig* const empty = FcConfigCreate();
    ASSERT_TRUE(FcConfigSetCurrent(empty));
    const std::string error = KivErrorText([] { TextBitmap::Create(8, 8)->CreateFont("Arial", 16); });
    // The configuration is shared by the whole process, so it is put back before anything is
    // checked; both references held here are given up after that.
    FcConfigSetCurrent(normal);
    FcConfigDestroy(empty);
    FcConfigDestroy(normal);
    EXPECT_EQ(error, "Can't create font.");
    // The same call works again, so the failure was not remembered anywhere.
    EXPECT_EQ(KivErrorText([] { TextBitmap::Create(8, 8)->CreateFont("Arial", 16); }), NothingThrown);
}

TEST(TextBitmapTest, GoldenBitPatterns)
{
    // Two lines of one cell each fill the height exactly. Size 10 gives 80x20, whose rows are
    // padded to 96 and cut back to 80 by Picture.
    for (const std::int32_t size : {10, 16, 24}) {
        const auto bitmap =
            Draw({.text = "Squad 1: Go!\ngjpqy Az", .width = size * 8, .height = size * 2, .font = size});
        EXPECT_TRUE(
            MatchesGolden(std::string(KIV_FIXTURES) + "/text/arial" + std::to_string(size) + ".txt", Picture(*bitmap)));
    }
}

} // namespace
