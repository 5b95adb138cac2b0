// Raster primitives and the frame trail, pinned on small patterns in a full-size frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "raster/raster.h"

namespace {

using Pixel = std::pair<int, int>;

struct Frame {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(FRAME_PIXELS, 0);
    uint16_t& At(int x, int y) { return pixels[y * FRAME_WIDTH + x]; }
    uint16_t* data() { return pixels.data(); }
    // Every pixel that differs from value, as (x, y).
    std::set<Pixel> Not(uint16_t value) const {
        std::set<Pixel> set;
        for (int i = 0; i < FRAME_PIXELS; ++i)
            if (pixels[i] != value) set.insert({i % FRAME_WIDTH, i / FRAME_WIDTH});
        return set;
    }
};

// A small image whose level-31 shade of index j is 0x0100 + j, so each drawn pixel names its source.
struct TestImage {
    ShadedImage image{};
    std::vector<uint8_t> pixels;
    TestImage(int width, int height, std::vector<uint8_t> indices) : pixels(std::move(indices)) {
        image.width = width;
        image.height = height;
        image.pixels = pixels.data();
        for (int j = 0; j < 256; ++j) image.shades[31 * 256 + j] = static_cast<uint16_t>(0x0100 + j);
    }
};

}  // namespace

TEST(BlendBox, MixesTheTableColourAtHalfIntoTheBoxOnly) {
    Frame f;
    std::fill(f.pixels.begin(), f.pixels.end(), 0xFFFF);
    const uint16_t table[3] = {0x0000, 0xFFFF, 0xF800};
    BlendBox(f.data(), 10, 20, 3, 2, 0, table);   // black halves white
    EXPECT_EQ(f.At(10, 20), 0x7BEF);
    EXPECT_EQ(f.At(12, 21), 0x7BEF);
    EXPECT_EQ(f.Not(0xFFFF).size(), 6u);
    BlendBox(f.data(), 100, 100, 1, 1, 1, table);  // white onto white loses each low bit
    EXPECT_EQ(f.At(100, 100), 0xF7DE);
    BlendBox(f.data(), 200, 200, 1, 1, 2, table);  // red onto white: 0x7800 + 0x7BEF, no carry
    EXPECT_EQ(f.At(200, 200), 0xF3EF);
    const size_t before = f.Not(0xFFFF).size();
    BlendBox(f.data(), 300, 300, 0, 5, 0, table);
    BlendBox(f.data(), 300, 300, 5, -1, 0, table);
    EXPECT_EQ(f.Not(0xFFFF).size(), before);
}

TEST(DrawLine, SetsMajorPlusOnePixelsTakingTheDiagonalOnlyPastMajor) {
    struct Case { int x0, y0, x1, y1; std::set<Pixel> expected; };
    const Case cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 1, 1, {{0, 0}, {1, 0}}},
        {0, 10, 9, 10, {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 10}, {9, 10}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},      // the same line drawn backwards
        {7, 0, 7, 3, {{7, 0}, {7, 1}, {7, 2}, {7, 3}}},              // vertical
        {10, 10, 8, 14, {{10, 10}, {10, 11}, {9, 12}, {9, 13}, {8, 14}}},  // steep, leftward
        {639, 479, 639, 0, {}},                                      // full column, checked by count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        Frame f;
        DrawLine(f.data(), c.x0, c.y0, c.x1, c.y1, 0x1234);
        const std::set<Pixel> drawn = f.Not(0);
        if (c.expected.empty()) {
            EXPECT_EQ(drawn.size(), 480u);
            EXPECT_TRUE(drawn.count({639, 0}) && drawn.count({639, 479}));
        } else {
            EXPECT_EQ(drawn, c.expected);
        }
    }
}

TEST(Trail, MixesHalfAndSettlesBelowTheFrame) {
    const Platform* saved = &CurrentPlatform();
    InstallPlatform(HeadlessPlatform());
    const auto trailRecord = std::make_unique<Trail>();
    Trail& trail = *trailRecord;
    InitTrail(trail);
    const uint16_t* trailBuffer = trail.trailBuffer;
    // Channel values f (red, green, blue) and where the trail settles: max(0, 2 * (f / 2) - 1).
    struct Case { int r, g, b; };
    const Case cases[] = {{31, 63, 31}, {30, 62, 30}, {1, 1, 1}, {0, 2, 3}, {17, 40, 9}};
    auto settle = [](int v) { return std::max(0, 2 * (v / 2) - 1); };
    auto pack = [](int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); };
    Frame f;
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const Case& c = cases[i % 5];
        f.pixels[i] = pack(c.r, c.g, c.b);
    }
    const std::vector<uint16_t> original = f.pixels;
    EXPECT_TRUE(PresentWithTrail(trail, f.data(), OutputMode::GdiWindowed));
    EXPECT_EQ(trailBuffer[0], HalfPixel(f.pixels[0]));
    ASSERT_NE(HeadlessLastFrame(), nullptr);
    EXPECT_EQ(HeadlessLastFrame()[1], trailBuffer[1]);
    for (int n = 0; n < 20; ++n) PresentWithTrail(trail, f.data(), OutputMode::GdiWindowed);
    EXPECT_EQ(f.pixels, original);
    for (int i = 0; i < 10; ++i) {
        const Case& c = cases[i % 5];
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        EXPECT_EQ(trailBuffer[i], pack(settle(c.r), settle(c.g), settle(c.b)));
    }
    EXPECT_TRUE(std::equal(trailBuffer, trailBuffer + FRAME_PIXELS, HeadlessLastFrame()));
    // Full red settles at 29, as does 30; 1 fades to 0.
    EXPECT_EQ(trailBuffer[0] >> 11, 29);
    EXPECT_EQ(trailBuffer[1] >> 11, 29);
    EXPECT_EQ(trailBuffer[2] >> 11, 0);
    InstallPlatform(saved);
}

TEST(PlotProjected, ProjectsAndDrawsNothingOffFrameOrForNonFiniteQuotients) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float x, y, z, scale; int cx, cy; int px, py; };   // px < 0: nothing drawn
    const Case cases[] = {
        {0, 0, 0, 1, 560, 400, 560, 400},
        {10, 0, 0, 1, 560, 400, 565, 400},
        {0, -10, 0, 2, 560, 400, 560, 397},        // -2.5 truncates toward zero
        {-1, 0, 0, 1, 0, 10, 0, 10},                // -0.5 becomes column 0
        {-2.1f, 0, 0, 1, 1, 10, 0, 10},             // -1.05 + 1 = -0.05: column 0
        {-2.1f, 0, 0, 1, 0, 10, -1, -1},            // -1.05: off the left edge
        {0, 0, -64, 1, 560, 400, -1, -1},           // d = 0: 0 / 0
        {10, 5, -64, 1, 560, 400, -1, -1},          // d = 0: infinite
        {10, 5, 0, 0, 560, 400, -1, -1},            // scale 0
        {1e30f, 0, 0, 1, 0, 0, -1, -1},             // beyond 32 bits
        {-1e30f, 0, 0, 1, 0, 0, -1, -1},
        {nan, 0, 0, 1, 10, 10, -1, -1},
        {0, 0, inf, 1, 10, 10, 10, 10},             // at infinity it lands on the centre
        {160, 0, 0, 1, 560, 400, -1, -1},           // x 640: off the right edge
        {0, 158, 0, 1, 560, 400, 560, 479},         // row 479.0 is the last row
        {0, 160, 0, 1, 560, 400, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " scale " << c.scale);
        Frame f;
        PlotProjected(f.data(), c.x, c.y, c.z, 0xABCD, c.cx, c.cy, c.scale);
        const std::set<Pixel> drawn = f.Not(0);
        if (c.px < 0) {
            EXPECT_TRUE(drawn.empty());
        } else {
            EXPECT_EQ(drawn, (std::set<Pixel>{{c.px, c.py}}));
        }
    }
}

TEST(BlitShaded, ClipsOnlyByLinearIndex) {
    // 4 x 3 image, index = 10 * row + column; each drawn pixel shows 0x0100 + its index.
    TestImage t(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    struct Spot { int x, y, index; };
    struct Case { const char* what; int32_t x, y; std::vector<Spot> spots; size_t drawn; };
    const Case cases[] = {
        {"first rows above the frame", 5, -2, {{5, 0, 20}, {6, 0, 21}, {7, 0, 22}, {8, 0, 23}}, 4},
        {"rows past the right edge continue on the next row", 638, 0,
         {{638, 0, 0}, {639, 0, 1}, {0, 1, 2}, {1, 1, 3}, {638, 1, 10}}, 12},
        {"left of the left edge starts at the end of the row above; nothing before pixel 0", -1, 0,
         {{0, 0, 1}, {639, 0, 10}, {639, 1, 20}}, 11},
        {"rows below the last row are skipped, also past the last pixel", 637, 478,
         {{637, 478, 0}, {0, 479, 3}, {639, 479, 12}}, 7},
        {"far below and right: nothing, no overflow", 2000000000, 2000000000, {}, 0},
        {"far above and left: nothing, no overflow", -2000000000, -2000000000, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f;
        BlitShaded(f.data(), c.x, c.y, t.image);
        for (const Spot& spot : c.spots)
            EXPECT_EQ(f.At(spot.x, spot.y), 0x0100 + spot.index) << spot.x << "," << spot.y;
        EXPECT_EQ(f.Not(0).size(), c.drawn);
    }
}

TEST(BlitSmoothed, KeysOnTheFirstColourAndSoftensEdges) {
    // Index 0 and 9 share the key colour through the shade table; the first pixel defines it.
    TestImage t(3, 2, {0, 4, 9, 8, 0, 6});
    t.image.shades[31 * 256 + 9] = t.image.shades[31 * 256 + 0];
    const uint16_t s4 = 0x0104, s8 = 0x0108, s6 = 0x0106, key = 0x0100;
    auto smooth = [](uint16_t left, uint16_t right, uint16_t self) {
        return static_cast<uint16_t>(HalfPixel(BlendHalf(left, right)) + HalfPixel(self));
    };
    Frame f;
    std::fill(f.pixels.begin(), f.pixels.end(), 0xAAAA);
    BlitSmoothed(f.data(), 100, 50, t.image);
    EXPECT_EQ(f.At(100, 50), 0xAAAA);                  // first pixel: the key
    EXPECT_EQ(f.At(101, 50), smooth(key, key, s4));     // neighbours 0 and 9, both key-coloured
    EXPECT_EQ(f.At(102, 50), 0xAAAA);                  // 9 is transparent by colour
    EXPECT_EQ(f.At(100, 51), smooth(key, key, s8));     // left neighbour is the row above's last
    EXPECT_EQ(f.At(101, 51), 0xAAAA);
    EXPECT_EQ(f.At(102, 51), smooth(key, s6, s6));      // the last pixel is its own right neighbour
    EXPECT_EQ(f.Not(0xAAAA).size(), 3u);
}

// A prepared image is drawn exactly as its blit draws the image it came from: opaque ones
// wherever BlitShaded clips (the positions of its own test), smoothed ones over a frame that
// shows through where they are transparent, at widths with and without a tail of fewer than
// eight pixels.
TEST(BlitPrepared, DrawsWhatTheImagesBlitDraws) {
    std::vector<uint8_t> indices(13 * 5);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 7) % 5 == 0 ? 0 : i * 37 % 256);
    TestImage shaded(13, 5, indices);
    PreparedImage opaque{};
    ASSERT_TRUE(PrepareShaded(shaded.image, opaque));
    EXPECT_EQ(opaque.mask, nullptr);
    const std::pair<int32_t, int32_t> places[] = {{5, -2}, {638, 0}, {-1, 0}, {637, 478}, {100, 200},
                                                  {2000000000, 2000000000}, {-2000000000, -2000000000}};
    for (const auto& [x, y] : places) {
        SCOPED_TRACE(testing::Message() << "opaque at " << x << "," << y);
        Frame byBlit, byPrepared;
        BlitShaded(byBlit.data(), x, y, shaded.image);
        BlitPrepared(byPrepared.data(), x, y, opaque);
        EXPECT_EQ(byPrepared.pixels, byBlit.pixels);
    }
    FreePreparedImage(opaque);
    EXPECT_EQ(opaque.pixels, nullptr);

    for (int width : {8, 13, 3}) {
        SCOPED_TRACE(testing::Message() << "smoothed, " << width << " wide");
        TestImage smoothed(width, 4, std::vector<uint8_t>(indices.begin(), indices.begin() + width * 4));
        PreparedImage keyed{};
        ASSERT_TRUE(PrepareSmoothed(smoothed.image, keyed));
        Frame byBlit, byPrepared;
        for (int i = 0; i < FRAME_PIXELS; ++i) byBlit.pixels[i] = byPrepared.pixels[i] = static_cast<uint16_t>(i * 40503u);
        BlitSmoothed(byBlit.data(), 145, 340, smoothed.image);
        BlitPrepared(byPrepared.data(), 145, 340, keyed);
        EXPECT_EQ(byPrepared.pixels, byBlit.pixels);
        FreePreparedImage(keyed);
    }
    // Nothing to prepare: nothing kept, and the blit draws nothing.
    TestImage none(0, 0, {});
    PreparedImage empty{};
    EXPECT_FALSE(PrepareShaded(none.image, empty));
    Frame f;
    BlitPrepared(f.data(), 0, 0, empty);
    EXPECT_TRUE(f.Not(0).empty());
}

TEST(FillFrameAround, FillsEverythingButABoxWhollyInsideTheFrame) {
    struct Case {
        int32_t x, y, width, height;
        bool boxKept;   // false: the box is empty or not wholly inside, so all is filled
    } cases[] = {
        {120, 83, 396, 256, true},  {0, 0, 640, 480, true},    {635, 470, 5, 10, true},
        {1, 1, 3, 1, true},         {636, 10, 5, 5, false},    {-1, 10, 5, 5, false},
        {10, 476, 5, 5, false},     {10, 10, 0, 5, false},     {10, 10, 5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        std::vector<uint16_t> frame(FRAME_PIXELS, 0x1234);
        FillFrameAround(frame.data(), 0xBEEF, c.x, c.y, c.width, c.height);
        int wrong = 0;
        for (int32_t y = 0; y < FRAME_HEIGHT; ++y)
            for (int32_t x = 0; x < FRAME_WIDTH; ++x) {
                const bool inBox = c.boxKept && x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                wrong += frame[y * FRAME_WIDTH + x] != (inBox ? 0x1234 : 0xBEEF);
            }
        EXPECT_EQ(wrong, 0);
    }
}
