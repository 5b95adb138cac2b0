#pragma once
// Decoded 8-bit bitmaps and the 32-level shade tables built from their palettes. The loader
// (extraction and decoding) adds its functions here; the records below are what the raster
// toolkit and the scene draw from.
#include <cstdint>

// An 8-bit indexed bitmap, rows top row first, each row padded to a multiple of 4 bytes.
struct IndexedImage {
    int32_t width;
    int32_t height;
    int32_t bitCount;
    int32_t stride;           // bytes per row
    uint8_t* pixels;
    uint8_t* palette;         // 256 entries of (red, green, blue, 0), or null
};

// 32 brightness levels x 256 palette entries of RGB565, level-major: level i, index j is
// element i * 256 + j. Level 0 is black, level 31 is 31/32 of the palette colour.
constexpr int SHADE_LEVELS = 32;
using ShadeTable = uint16_t[SHADE_LEVELS * 256];

// The record the blits draw from: no stride, rows are width bytes apart.
struct ShadedImage {
    int32_t width;
    int32_t height;
    ShadeTable shades;
    uint8_t* pixels;
};
