// The packed-DIB decoder the SDL and web backends share: rows in either order, palette indexes
// past the palette, and headers or sizes that must be refused before anything is read.
#include <gtest/gtest.h>

#include <vector>

#include "video/dib.h"
#include "tests/resource_fixture.h"

namespace {

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 3 x 2 image, 8 bits with a palette of 2 colours (blue-ish and red-ish); the rows are
// [0 1 5] and [1 0 0], the 5 lying past the palette.
std::vector<uint8_t> Dib8(int32_t height) {
    return BuildDib({.width = 3, .height = height, .colorsUsed = 2,
                     .table = {0x30, 0x20, 0x10, 0, 0x01, 0x02, 0xF0, 0},   // B, G, R, reserved
                     .rows = {0, 1, 5, 0, 1, 0, 0, 0}});   // stored first row, second row (stride 4)
}

constexpr uint32_t C0 = 0xFF102030, C1 = 0xFFF00201;

TEST(Dib, DecodesRowsInEitherOrder) {
    for (int32_t height : {2, -2}) {
        const std::vector<uint8_t> d = Dib8(height);
        DibHeader h;
        ASSERT_TRUE(ReadDibHeader(d.data(), static_cast<uint32_t>(d.size()), h)) << height;
        uint32_t out[2][4] = {};
        ASSERT_TRUE(DecodeDibRows(d.data(), static_cast<uint32_t>(d.size()), h, 2, height > 0, &out[0][0], 4));
        // Stored first is the bottom row of a bottom-up image.
        const uint32_t first[3] = {C0, C1, C0}, second[3] = {C1, C0, C0};
        const uint32_t* top = height > 0 ? second : first;
        const uint32_t* bottom = height > 0 ? first : second;
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(out[0][x], top[x]) << height << " top " << x;
            EXPECT_EQ(out[1][x], bottom[x]) << height << " bottom " << x;
        }
        EXPECT_EQ(out[0][3], 0u) << "beyond the width, past the pitch, nothing is written";
    }
}

TEST(Dib, RefusesWhatCannotBeRead) {
    struct Case {
        const char* what;
        size_t at;      // byte to change, or SIZE_MAX for none
        uint32_t value;
        uint32_t size;  // bytes handed over
    };
    const std::vector<uint8_t> good = Dib8(2);
    const uint32_t full = static_cast<uint32_t>(good.size());
    const Case cases[] = {
        {"shorter than a header", SIZE_MAX, 0, 39},
        {"header size under 40", 0, 12, full},
        {"header past the data", 0, 4000, full},
        {"compressed", 16, 1, full},
        {"4 bits", 14, 4, full},
        {"no width", 4, 0, full},
        {"too wide", 4, 5000, full},
        {"no height", 8, 0, full},
        {"more than 256 colours", 32, 257, full},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = good;
        if (c.at != SIZE_MAX) Put32(d, c.at, c.value);
        DibHeader h;
        EXPECT_FALSE(ReadDibHeader(d.data(), c.size, h)) << c.what;
    }
    DibHeader h;
    EXPECT_FALSE(ReadDibHeader(nullptr, full, h));
    // A header that reads but rows that run past the end: refused, nothing written.
    ASSERT_TRUE(ReadDibHeader(good.data(), full - 1, h));
    EXPECT_FALSE(DibRowsFit(full - 1, h, 2));
    uint32_t out[8] = {};
    EXPECT_FALSE(DecodeDibRows(good.data(), full - 1, h, 2, true, out, 4));
    for (uint32_t p : out) EXPECT_EQ(p, 0u);
    EXPECT_TRUE(DibRowsFit(full, h, 2));
}

}  // namespace
