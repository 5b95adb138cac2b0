// Glyph atlas: layout rules, clipping against the clip rectangle, strings and empty images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "raster/glyph_atlas.h"
#include "tests/resource_fixture.h"

namespace {

constexpr int DEST_W = 32;
constexpr int DEST_H = 20;
// Frame pixels keep this value wherever the atlas draws nothing.
constexpr uint16_t UNTOUCHED = 0xFFFF;

// A 24 x 14 atlas: the cell at (0, 0, 12, 14) holds column + 1 in every pixel (1 .. 12); the cell
// at (12, 0, 12, 14) holds 100 + row, except that its column 0 is transparent.
std::vector<uint8_t> AtlasDib() {
    DibLayout layout;
    layout.width = 24;
    // A negative height makes the stored rows the picture rows, top first.
    layout.height = -14;
    layout.table = GreyishTable();
    for (int r = 0; r < 14; r++) {
        // Index 0 is transparent when drawn, so column 12, the right cell's column 0, draws
        // nothing.
        for (int c = 0; c < 24; c++) layout.rows.push_back(static_cast<uint8_t>(c < 12 ? c + 1 : c == 12 ? 0 : 100 + r));
    }
    return BuildDib(layout);
}

class GlyphAtlasTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        AddBitmapResource("ATLAS", AtlasDib());
        // Colour i is 0x1000 + i, so each drawn pixel shows which palette index produced it.
        for (int i = 0; i < 256; i++) colours[i] = static_cast<uint16_t>(0x1000 + i);
        Clear();
    }
    void Clear() {
        for (uint16_t& p : frame) p = UNTOUCHED;
    }
    uint16_t At(int x, int y) const { return frame[y * DEST_W + x]; }
    int Touched() const {
        int n = 0;
        for (uint16_t p : frame) n += p != UNTOUCHED;
        return n;
    }
    uint16_t frame[DEST_W * DEST_H];
    uint16_t colours[256];
};

TEST_F(GlyphAtlasTest, LayoutRowsGivesEachCharacterItsLastCell) {
    GlyphAtlas atlas("ATLAS");
    // A fresh atlas clips to 640 x 480.
    EXPECT_EQ(atlas.clip.left, 0);
    EXPECT_EQ(atlas.clip.right, 640);
    EXPECT_EQ(atlas.clip.bottom, 480);
    const char* rows[] = {"AB", "CA", nullptr};
    atlas.SetGlyph('Z', 1, 2, 3, 4);
    atlas.LayoutRows(rows, 4, 11);
    auto cell = [&](char c) {
        const GlyphRect& g = atlas.glyphs[static_cast<unsigned char>(c)];
        return std::vector<int>{g.x, g.y, g.width, g.height};
    };
    // 'A' appears twice in the rows. The later cell, at column 1 of row 1, wins.
    EXPECT_EQ(cell('A'), (std::vector<int>{4, 11, 4, 11}));
    EXPECT_EQ(cell('B'), (std::vector<int>{4, 0, 4, 11}));
    EXPECT_EQ(cell('C'), (std::vector<int>{0, 11, 4, 11}));
    EXPECT_EQ(cell('Z'), (std::vector<int>{1, 2, 3, 4})) << "untouched codes keep their cell";
    EXPECT_EQ(cell('D'), (std::vector<int>{0, 0, 0, 0}));
    atlas.SetGlyph(0x141, 7, 7, 7, 7);
    // 0x141 shares its low 8 bits, 0x41, with 'A', so it overwrites 'A'.
    EXPECT_EQ(cell('A'), (std::vector<int>{7, 7, 7, 7})) << "only the low 8 bits of a code count";
}

TEST_F(GlyphAtlasTest, ClippingKeepsTheVisiblePartOfAGlyph) {
    GlyphAtlas atlas("ATLAS");
    atlas.SetGlyph('a', 0, 0, 12, 14);
    atlas.SetClip(0, 0, DEST_W, DEST_H);
    struct Case { const char* what; int x, y; int touched; };
    const Case cases[] = {
        {"far left", -50, 0, 0},
        {"left edge", -5, 0, 7 * 14},
        {"at the right edge", DEST_W, 0, 0},
        {"beyond the right edge", DEST_W + 40, 0, 0},
        {"straddles the right edge", DEST_W - 3, 0, 3 * 14},
        {"at the bottom edge", 0, DEST_H, 0},
        {"straddles the bottom edge", 0, DEST_H - 4, 12 * 4},
        {"straddles the top edge", 0, -10, 12 * 4},
        {"far outside", 2000000000, 2000000000, 0},
        {"far outside negative", -2000000000, -2000000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        atlas.DrawGlyph(frame, colours, DEST_W, 'a', c.x, c.y);
        EXPECT_EQ(Touched(), c.touched);
    }
    // At x = -5 the rightmost 7 columns (values 6 .. 12) land in columns 0 .. 6.
    Clear();
    atlas.DrawGlyph(frame, colours, DEST_W, 'a', -5, 0);
    for (int x = 0; x < 7; x++) EXPECT_EQ(At(x, 13), 0x1000 + 6 + x);
    EXPECT_EQ(At(7, 0), UNTOUCHED);
    // Across the top edge the lower rows start at the clip's top row.
    atlas.SetGlyph('b', 12, 0, 12, 14);
    // The arguments are left, top, right, bottom: columns 2 .. 29 and rows 3 .. 8.
    atlas.SetClip(2, 3, 30, 9);
    Clear();
    atlas.DrawGlyph(frame, colours, DEST_W, 'b', 10, -1);
    EXPECT_EQ(At(10, 3), UNTOUCHED) << "column 0 of the cell is transparent";
    // Drawn at y = -1, frame row 3 shows cell row 4, value 104. Row 8 shows cell row 9. Columns 11
    // .. 21 make 11 inked columns over 6 rows.
    EXPECT_EQ(At(11, 3), 0x1000 + 104);
    EXPECT_EQ(At(11, 8), 0x1000 + 109);
    EXPECT_EQ(At(11, 9), UNTOUCHED);
    EXPECT_EQ(At(11, 2), UNTOUCHED);
    EXPECT_EQ(Touched(), 11 * 6);
}

TEST_F(GlyphAtlasTest, StringsAdvanceByGlyphWidths) {
    GlyphAtlas atlas("ATLAS");
    atlas.SetClip(0, 0, DEST_W, DEST_H);
    const char* rows[] = {"12", nullptr};
    // '1' gets the left cell and '2' the right one, whose column 0 is transparent.
    atlas.LayoutRows(rows, 12, 14);
    // 'x' has no cell: no gap. The second '1' starts right after the '2'.
    atlas.DrawString(frame, colours, DEST_W, "2x1", 0, 0);
    EXPECT_EQ(At(0, 0), UNTOUCHED);
    EXPECT_EQ(At(1, 0), 0x1000 + 100);
    // 'x' has width 0, so the pen stays at 12 and '1' starts there.
    EXPECT_EQ(At(12, 0), 0x1000 + 1);
    EXPECT_EQ(At(23, 5), 0x1000 + 12);
    EXPECT_EQ(Touched(), 11 * 14 + 12 * 14);
    Clear();
    atlas.DrawString(frame, colours, DEST_W, "", 0, 0);
    atlas.DrawString(frame, colours, DEST_W, nullptr, 0, 0);
    EXPECT_EQ(Touched(), 0);
    // Glyphs wholly outside still move the pen: the third glyph is back in view.
    atlas.SetGlyph(' ', 12, 0, 1, 14);   // one transparent column
    // The pen starts at -24, -12, 0 and 1. Only the last '1' shows, from column 1.
    atlas.DrawString(frame, colours, DEST_W, "11 1", -24, 0);
    EXPECT_EQ(At(0, 0), UNTOUCHED);
    EXPECT_EQ(At(1, 0), 0x1000 + 1);
    EXPECT_EQ(Touched(), 12 * 14);
}

TEST_F(GlyphAtlasTest, FreshOrUndecodedAtlasesDrawNothing) {
    GlyphAtlas fresh("ATLAS");
    fresh.SetClip(0, 0, DEST_W, DEST_H);
    // Without a layout every glyph has zero size, so nothing is drawn.
    for (int code = 0; code < 256; code++) fresh.DrawGlyph(frame, colours, DEST_W, code, 0, 0);
    fresh.DrawString(frame, colours, DEST_W, "ABC 123", 0, 0);
    EXPECT_EQ(Touched(), 0);

    HeadlessClearMessages();
    GlyphAtlas missing("NO_SUCH_ATLAS");
    // The failed load reports its four messages and leaves no pixels.
    EXPECT_EQ(HeadlessMessages().size(), 4u);
    EXPECT_EQ(missing.image.pixels, nullptr);
    const char* rows[] = {"ABC", nullptr};
    missing.LayoutRows(rows, 4, 11);
    missing.SetClip(0, 0, DEST_W, DEST_H);
    missing.DrawString(frame, colours, DEST_W, "ABC", 0, 0);
    EXPECT_EQ(Touched(), 0);
}

TEST_F(GlyphAtlasTest, CellsReachingOutsideTheBitmapDrawOnlyWhatIsInside) {
    GlyphAtlas atlas("ATLAS");
    atlas.SetClip(0, 0, DEST_W, DEST_H);
    atlas.SetGlyph('e', 20, 10, 12, 12);   // 4 x 4 of it lies inside the 24 x 14 bitmap
    atlas.SetGlyph('n', -2, -2, 4, 4);     // 2 x 2 inside
    atlas.DrawGlyph(frame, colours, DEST_W, 'e', 0, 0);
    // Only columns 20 .. 23 and rows 10 .. 13 of the cell lie inside the bitmap. The first drawn
    // pixel is at row 10, value 110.
    EXPECT_EQ(Touched(), 16);
    EXPECT_EQ(At(0, 0), 0x1000 + 110);
    Clear();
    atlas.DrawGlyph(frame, colours, DEST_W, 'n', 0, 0);
    EXPECT_EQ(Touched(), 4);
    // The part inside, source (0, 0) .. (1, 1), keeps its offset in the cell and lands at frame
    // (2, 2), where the value is 1.
    EXPECT_EQ(At(2, 2), 0x1000 + 1);
}

}  // namespace
