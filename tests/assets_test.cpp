// The intro's own pictures as linked into the programs: the sizes and formats of the resource
// table, the properties the scene relies on, and the scene's glyph layouts over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "raster/glyph_atlas.h"
#include "resources/bitmap.h"
#include "tests/resource_fixture.h"
#include "video/pixel_format.h"

namespace {

// Character k of this string owns cell k of the font sheet, 4 pixels wide at x = 4 * k. The string
// holds 26 + 26 + 10 + 15 = 77 characters, so the space is cell 76 at x = 304. Both font tests
// depend on this order.
const char FONT_LAYOUT[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:;/-+'!?()\"* ";

struct RawResource {
    const unsigned char* bytes;
    uint32_t size;
};

// Finds, loads and locks the resource through the platform layer, and pairs the locked bytes with
// the size the platform reports. Callers check the pointer before reading.
RawResource Raw(const char* type, const char* name) {
    const void* found = PlatformFindResource(type, name);
    return {static_cast<const unsigned char*>(PlatformLockResource(PlatformLoadResource(found))),
            PlatformSizeofResource(found)};
}

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before shifting, because
// an int holding 128 or more shifted left by 24 would overflow the sign bit.
uint32_t U32(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }
uint16_t U16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

using Assets = ResourceTest;

// Each bitmap resource starts with a 40-byte BITMAPINFOHEADER, 8 bits, uncompressed, followed by
// its 256-entry colour table and rows padded to 4 bytes. For example, IDB_KVD is 40 + 256 * 4 +
// 396 * 256 = 102440 bytes, and IDB_FIGURES is 40 + 1024 + 112 * 30 = 4424. The icon's height of
// 64 is twice its 32 rows, for the colour image and the mask: 40 + 1024 + 32 * 32 + 32 * 4 = 2216.
TEST_F(Assets, ResourceTableSizesAndHeaders) {
    // A zero in used or important means the full 256-entry table implied by 8 bits. Only the
    // figure sheet states its counts explicitly.
    const struct { const char* type; const char* name; uint32_t size; int32_t width, height; uint32_t used, important; } rows[] = {
        {"BITMAP", "IDB_KVD", 102440, 396, 256, 0, 0},
        {"BITMAP", "IDB_KVDOVER", 20864, 360, 55, 0, 0},
        {"BITMAP", "IDB_FONT", 65064, 320, 200, 0, 0},
        {"BITMAP", "IDB_FIGURES", 4424, 110, 30, 256, 16},
        {"BITMAP", "#105", 21064, 200, 100, 0, 0},
        {"ICON", "#1", 2216, 32, 64, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RawResource raw = Raw(r.type, r.name);
        ASSERT_NE(raw.bytes, nullptr);
        EXPECT_EQ(raw.size, r.size);
        EXPECT_EQ(U32(raw.bytes), 40u);
        EXPECT_EQ(static_cast<int32_t>(U32(raw.bytes + 4)), r.width);
        // A positive height marks rows stored bottom row first. The loaders reverse them.
        EXPECT_EQ(static_cast<int32_t>(U32(raw.bytes + 8)), r.height) << "stored bottom-up";
        EXPECT_EQ(U16(raw.bytes + 12), 1);
        EXPECT_EQ(U16(raw.bytes + 14), 8);
        EXPECT_EQ(U32(raw.bytes + 16), 0u) << "BI_RGB";
        EXPECT_EQ(U32(raw.bytes + 32), r.used);
        EXPECT_EQ(U32(raw.bytes + 36), r.important);
    }
    // An icon group holds a 6-byte header (reserved, type, count) and one 14-byte entry, 20 bytes
    // in all. The entry's byte count at offset 14 must equal the size of icon #1 above.
    RawResource group = Raw("GROUP_ICON", "#101");
    ASSERT_EQ(group.size, 20u);
    EXPECT_EQ(U16(group.bytes + 2), 1) << "an icon group";
    EXPECT_EQ(U16(group.bytes + 4), 1) << "one entry";
    EXPECT_EQ(group.bytes[6], 32);
    EXPECT_EQ(group.bytes[7], 32);
    EXPECT_EQ(U16(group.bytes + 12), 8);
    EXPECT_EQ(U32(group.bytes + 14), 2216u);
    EXPECT_EQ(U16(group.bytes + 18), 1) << "names icon 1";
}

// The shade table is indexed as level * 256 + palette index, and level 31 is the brightest. Every
// colour check below reads that level.
TEST_F(Assets, LogoAndBannerGiveTheSceneItsColours) {
    static ShadedImage logo, banner;
    LoadShadedImage("IDB_KVD", logo);
    LoadShadedImage("IDB_KVDOVER", banner);
    ASSERT_NE(logo.pixels, nullptr);
    ASSERT_NE(banner.pixels, nullptr);
    EXPECT_TRUE(HeadlessMessages().empty());

    // The logo's ground is a near-white, and it surrounds the lettering.
    uint16_t ground = logo.shades[31 * 256 + logo.pixels[0]];
    // These are RGB565 fields: red in the top 5 bits (at least 28 of 31), green in the middle 6
    // (at least 56 of 63), and blue in the low 5.
    EXPECT_GE(ground >> 11, 28);
    EXPECT_GE((ground >> 5) & 63, 56);
    EXPECT_GE(ground & 31, 28);
    int groundPixels = 0, dark = 0;
    for (int i = 0; i < 396 * 256; i++) {
        uint16_t c = logo.shades[31 * 256 + logo.pixels[i]];
        groundPixels += c == ground;
        // A pixel counts as dark on low red and green alone. Blue is not tested.
        dark += (c >> 11) < 8 && ((c >> 5) & 63) < 16;
    }
    // The ground must cover more than 50688 of the 101376 pixels.
    EXPECT_GT(groundPixels, 396 * 256 / 2);
    EXPECT_GT(dark, 1000) << "lettering with a dark outline";
    for (int x = 0; x < 396; x++) EXPECT_EQ(logo.pixels[x], logo.pixels[0]) << "top row is ground";

    // The banner's key is pure blue, its last pixel is key-coloured, and no letter colour
    // turns transparent by sharing the key's shade.
    uint16_t key = banner.shades[31 * 256 + banner.pixels[0]];
    // Level 31 scales each channel by 31 / 32, so pure blue 255 becomes 247.
    EXPECT_EQ(key, PackRgb565(0, 0, 255 * 31 / 32));
    // The width 360 is already a multiple of 4, so index 360 * 55 - 1 is the bottom-right pixel.
    EXPECT_EQ(banner.shades[31 * 256 + banner.pixels[360 * 55 - 1]], key);
    std::set<uint8_t> lettering;
    for (int i = 0; i < 360 * 55; i++) {
        if (banner.pixels[i] != banner.pixels[0]) lettering.insert(banner.pixels[i]);
    }
    EXPECT_GT(lettering.size(), 8u);
    // Any lettering index whose level-31 shade equalled the key would be drawn as transparent.
    for (uint8_t index : lettering) EXPECT_NE(banner.shades[31 * 256 + index], key) << int(index);
    FreeShadedImage(logo);
    FreeShadedImage(banner);
}

// Rows 0 .. 10 of cell k as 11 strings of 4 characters ('#' for ink).
std::vector<std::string> FontCell(const IndexedImage& image, int k) {
    // Cell k starts at column 4 * k of the sheet. Rows are read through the image's stride, and
    // any non-zero index counts as ink.
    std::vector<std::string> rows;
    for (int y = 0; y < 11; y++) {
        std::string row;
        for (int x = 0; x < 4; x++) row += image.pixels[y * image.stride + 4 * k + x] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Assets, FontSheetFollowsTheLayout) {
    GlyphAtlas font("IDB_FONT");
    ASSERT_NE(font.image.pixels, nullptr);
    const IndexedImage& image = font.image;
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.stride, 320);
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            uint8_t p = image.pixels[y * 320 + x];
            // Glyph cells cover rows 0 .. 10 and columns below 308. Column 3 of every cell is
            // spacing, so each glyph has at most 3 columns of ink.
            bool inCells = y < 11 && x < 4 * 77 && x % 4 != 3;
            if (!inCells) {
                ASSERT_EQ(p, 0) << x << "," << y << ": outside the glyphs or in the spacing column";
            } else {
                // Inside the cells only these five palette indexes may appear.
                ASSERT_TRUE(p == 0 || p == 4 || p == 5 || p == 9 || p == 15) << x << "," << y << " = " << int(p);
            }
        }
    }
    // Whole cell patterns go into this set, so a duplicated glyph fails the insert.
    std::set<std::vector<std::string>> seen;
    for (int k = 0; k < 77; k++) {
        char c = FONT_LAYOUT[k];
        SCOPED_TRACE(testing::Message() << "'" << c << "'");
        std::vector<std::string> cell = FontCell(image, k);
        bool blank = true;
        for (const std::string& row : cell) blank = blank && row == "....";
        // Only the space cell may be entirely blank.
        EXPECT_EQ(blank, c == ' ');
        EXPECT_TRUE(seen.insert(cell).second) << "every glyph differs from the others";
        // Ink in row 8 or 9 marks a descender, and exactly the listed characters must have one.
        bool descends = cell[8] != "...." || cell[9] != "....";
        EXPECT_EQ(descends, std::strchr("gjpqy,;", c) != nullptr);
        // The first and last rows stay empty in every cell, which leaves room above and below each
        // line of text.
        EXPECT_EQ(cell[0], "....");
        EXPECT_EQ(cell[10], "....");
    }
}

TEST_F(Assets, FigureSheetHoldsTheFrames) {
    GlyphAtlas figures("IDB_FIGURES");
    ASSERT_NE(figures.image.pixels, nullptr);
    const IndexedImage& image = figures.image;
    // The width of 110 rounds up to a 112-byte stride.
    ASSERT_EQ(image.stride, 112);
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 110; x++) {
            uint8_t p = image.pixels[y * 112 + x];
            ASSERT_TRUE(p == 0 || p == 15) << x << "," << y;
            // The frames are 12 x 14 cells: 9 in the top row (108 columns) and 8 in the second (96
            // columns). The corner at x >= 96, y >= 14 must stay empty.
            bool inFrame = y < 28 && x < 108 && !(y >= 14 && x >= 96);
            if (!inFrame) {
                ASSERT_EQ(p, 0) << x << "," << y << ": outside the frames";
            }
        }
    }
    for (int row = 0; row < 2; row++) {
        for (int cell = 0; cell < (row ? 8 : 9); cell++) {
            int ink = 0, bottom = 0;
            for (int y = 0; y < 14; y++) {
                for (int x = 0; x < 12; x++) {
                    bool on = image.pixels[(row * 14 + y) * 112 + cell * 12 + x] != 0;
                    ink += on;
                    bottom += on && y == 13;
                }
            }
            SCOPED_TRACE(testing::Message() << "row " << row << " cell " << cell);
            EXPECT_GT(ink, 30);
            if (row == 1) {
                // Only the second row is required to have ink on the cell's last line, y = 13.
                EXPECT_GT(bottom, 0) << "walkers keep a foot on the ground";
            }
        }
    }
}

TEST_F(Assets, SceneLayoutsOverBothAtlases) {
    GlyphAtlas figures("IDB_FIGURES");
    figures.SetClip(0, 0, 640, 480);
    const char* figureRows[] = {"123456789", "ABCDEFGH ", nullptr};
    // With 12 x 14 cells, '9' is cell 8 of row 0 at x = 96. The trailing space is cell 8 of row 1
    // at (96, 14), the empty corner checked above, so it draws nothing.
    figures.LayoutRows(figureRows, 12, 14);
    std::string keys;
    for (int code = 0; code < 256; code++) {
        if (figures.glyphs[code].width && figures.glyphs[code].height) keys += static_cast<char>(code);
    }
    // Codes come out in ascending order, so the space (32) precedes the digits and letters.
    EXPECT_EQ(keys, " 123456789ABCDEFGH");
    EXPECT_EQ(figures.glyphs['9'].x, 96);
    EXPECT_EQ(figures.glyphs['A'].y, 14);
    EXPECT_EQ(figures.glyphs[' '].x, 96);
    EXPECT_EQ(figures.glyphs[' '].y, 14);

    GlyphAtlas font("IDB_FONT");
    font.SetClip(0, 0, 640, 480);
    const char* fontRows[] = {FONT_LAYOUT, nullptr};
    font.LayoutRows(fontRows, 4, 11);
    for (int k = 0; k < 77; k++) {
        const GlyphRect& g = font.glyphs[static_cast<unsigned char>(FONT_LAYOUT[k])];
        EXPECT_EQ(g.x, 4 * k);
        EXPECT_EQ(g.y, 0);
        EXPECT_EQ(g.width, 4);
        EXPECT_EQ(g.height, 11);
    }

    // Drawn as the scene draws: black ink on the frame; a six-letter word takes 24 pixels.
    static uint16_t frame[640 * 480];
    // White background: any pixel the glyphs write becomes visible.
    for (uint16_t& p : frame) p = 0xFFFF;
    // Every index maps to 0, so any drawn pixel must be black.
    const uint16_t inkTable[16] = {};
    // Six 4-pixel cells span x = 10 .. 33. The last glyph starts at 30, hence the bounds on the
    // rightmost ink. Rows 445 .. 455 are the 11 rows of the cells.
    font.DrawString(frame, inkTable, 640, "korvld", 10, 445);
    int left = 640, right = -1;
    for (int y = 445; y < 456; y++) {
        for (int x = 0; x < 640; x++) {
            if (frame[y * 640 + x] != 0xFFFF) {
                EXPECT_EQ(frame[y * 640 + x], 0);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_GE(left, 10);
    EXPECT_LT(right, 10 + 24);
    EXPECT_GE(right, 10 + 20);
    EXPECT_TRUE(HeadlessMessages().empty());
}

}  // namespace
