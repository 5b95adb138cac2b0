#pragma once
// The frame's pixel format: RGB565, 640x480, rows top to bottom. Packing and unpacking, the
// half-blend mask, and the bitmap header that tells GDI the format. All of it is fixed by the
// format, so all of it is computed at compile time: nothing here is state.
#include <algorithm>
#include <cstdint>

constexpr int FRAME_WIDTH = 640;
constexpr int FRAME_HEIGHT = 480;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;

// Clamps each channel to 0..255 and keeps its top 5/6/5 bits; the high 16 bits are 0.
constexpr int32_t PackRgb565(int32_t red, int32_t green, int32_t blue) {
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    return ((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3);
}

// A pixel's channels widened to 8 bits each by repeating their top bits, so 31 and 63 give
// 255: the colours a capture's PNGs and the page show. Each is 0..255, kept in a full word so
// that shifting it into a packed pixel leaves the compiler's vector code as good as by hand.
struct Rgb888 {
    uint32_t r, g, b;
};
inline Rgb888 UnpackRgb565(uint16_t pixel) {
    const uint32_t r = (pixel >> 11) & 31, g = (pixel >> 5) & 63, b = pixel & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Each channel's full-intensity pixel ANDed with itself shifted right keeps the channel without
// its top bit; together they are the mask that stops one channel's low bit sliding into the
// next. Two copies, for two pixels in one 32-bit word.
constexpr uint32_t DeriveHalfBlendMask() {
    uint32_t mask = 0;
    for (uint32_t full : {uint32_t(PackRgb565(255, 0, 0)), uint32_t(PackRgb565(0, 255, 0)), uint32_t(PackRgb565(0, 0, 255))})
        mask |= full & (full >> 1);
    return mask | (mask << 16);
}
constexpr uint32_t HALF_BLEND_MASK = DeriveHalfBlendMask();
constexpr uint16_t HALF_BLEND_MASK_1 = static_cast<uint16_t>(HALF_BLEND_MASK);
static_assert(HALF_BLEND_MASK_1 == 0x7BEF);

// 50 % mix of two pixels: each halved with its lowest bit dropped, never carrying.
inline uint16_t HalfPixel(uint16_t p) { return static_cast<uint16_t>((p >> 1) & HALF_BLEND_MASK_1); }
inline uint16_t BlendHalf(uint16_t a, uint16_t b) { return static_cast<uint16_t>(HalfPixel(a) + HalfPixel(b)); }

// A BITMAPINFOHEADER followed by three colour masks, laid out byte for byte as Windows expects
// (52 bytes, little-endian), so the Win32 backend can hand it to SetDIBitsToDevice as it is.
#pragma pack(push, 1)
struct FrameBitmapInfo {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    uint32_t masks[3];
};
#pragma pack(pop)
static_assert(sizeof(FrameBitmapInfo) == 52);

// The frame's header for GDI: rows top to bottom (a negative height), 16 bits with the three
// RGB565 channel masks (BI_BITFIELDS, 3).
constexpr FrameBitmapInfo FRAME_BITMAP_INFO = {
    40, FRAME_WIDTH, -FRAME_HEIGHT, 1, 16, 3, 0, 0, 0, 0, 0, {0xF800, 0x07E0, 0x001F}};
