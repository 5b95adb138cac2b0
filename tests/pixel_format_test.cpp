// RGB565 packing and the half-blend mask.
#include <gtest/gtest.h>

#include "video/pixel_format.h"

TEST(PixelFormat, PacksAndClampsChannels) {
    struct Case { int r, g, b; uint16_t expected; };
    const Case cases[] = {
        {255, 255, 255, 0xFFFF}, {127, 127, 127, 0x7BEF}, {128, 128, 128, 0x8410},
        {255, 0, 0, 0xF800},     {0, 255, 0, 0x07E0},     {0, 0, 255, 0x001F},
        {-5, 300, 8, 0x07E1},    {7, 3, 7, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(PackRgb565(c.r, c.g, c.b), c.expected);
    }
}

TEST(PixelFormat, HalfBlendNeverCarriesBetweenChannels) {
    EXPECT_EQ(HALF_BLEND_MASK, 0x7BEF7BEFu);
    EXPECT_EQ(BlendHalf(0xFFFF, 0xFFFF), 0xF7DE);
    EXPECT_EQ(BlendHalf(0xF800, 0x001F), 0x780F);
    EXPECT_EQ(BlendHalf(0, 0), 0);
    // Two pixels in one word: the upper pixel's low bit must not reach the lower pixel's red.
    uint32_t pair = 0x0001FFFFu;
    EXPECT_EQ((pair >> 1) & HALF_BLEND_MASK, 0x00007BEFu);
}
