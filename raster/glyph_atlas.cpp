// Glyph atlas: clipping is resolved once per glyph, then each opaque pixel is one table lookup.
#include "raster/glyph_atlas.h"

#include <cstring>

#include "platform/platform.h"
#include "video/pixel_format.h"

// Each cell starts absent (all zero), so nothing draws until SetGlyph or LayoutRows fills it in.
GlyphAtlas::GlyphAtlas(const char* resourceName) {
    LoadBitmapResource(PlatformModuleHandle(), resourceName, image);
    clip = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    std::memset(glyphs, 0, sizeof glyphs);
}

GlyphAtlas::~GlyphAtlas() { FreeIndexedImage(image); }

void GlyphAtlas::SetGlyph(int32_t code, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Masking keeps any code inside the 256-entry table: code 0x141 sets the cell of 0x41.
    glyphs[code & 0xFF] = {x, y, width, height};
}

void GlyphAtlas::SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    clip = {left, top, right, bottom};
}

void GlyphAtlas::LayoutRows(const char* const* rows, int32_t cellWidth, int32_t cellHeight) {
    if (!rows) return;
    for (int32_t r = 0; rows[r]; r++) {
        for (int32_t c = 0; rows[r][c]; c++) {
            // The unsigned cast keeps bytes above 127 from turning negative. With 8x16 cells,
            // character 2 of row 1 gets (16, 16, 8, 16).
            SetGlyph(static_cast<unsigned char>(rows[r][c]), c * cellWidth, r * cellHeight, cellWidth, cellHeight);
        }
    }
}

void GlyphAtlas::DrawGlyph(uint16_t* destination, const uint16_t* colours, int32_t destinationStride,
                           int32_t code, int32_t x, int32_t y) const {
    const GlyphRect& g = glyphs[code & 0xFF];
    if (g.width == 0 || g.height == 0 || !image.pixels || !destination || !colours) return;

    // 64-bit arithmetic: cells and positions are caller data and must not overflow.
    int64_t sx = g.x, sy = g.y, w = g.width, h = g.height, dx = x, dy = y;
    // The cell's part outside the bitmap reads as transparent, like pixel value 0.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    // If the cell starts left of the bitmap, it moves right and narrows by the same amount. With
    // sx = -3, dx grows by 3, w shrinks by 3, and drawing starts at atlas column 0.
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (sx + w > image.width) w = image.width - sx;
    if (sy + h > image.height) h = image.height - sy;

    // The clip trims the source by the same amount. With dx = -5 and clip.left 0, five source
    // columns are skipped.
    if (dx < clip.left) { int64_t d = clip.left - dx; sx += d; w -= d; dx = clip.left; }
    if (dy < clip.top) { int64_t d = clip.top - dy; sy += d; h -= d; dy = clip.top; }
    if (dx + w > clip.right) w = clip.right - dx;
    if (dy + h > clip.bottom) h = clip.bottom - dy;
    // A cell wholly outside the bitmap or the clip is left with a width or height of 0 or less
    // here.
    if (w <= 0 || h <= 0) return;

    const uint8_t* src = image.pixels + sy * image.stride + sx;
    uint16_t* dst = destination + dy * destinationStride + dx;
    for (int64_t i = 0; i < h; i++) {
        for (int64_t j = 0; j < w; j++) {
            uint8_t p = src[j];
            // Pixel value 0 leaves the destination unchanged.
            if (p) dst[j] = colours[p];
        }
        src += image.stride;
        dst += destinationStride;
    }
}

void GlyphAtlas::DrawString(uint16_t* destination, const uint16_t* colours, int32_t destinationStride,
                            const char* text, int32_t x, int32_t y) const {
    if (!text) return;
    for (; *text; text++) {
        unsigned char code = static_cast<unsigned char>(*text);
        DrawGlyph(destination, colours, destinationStride, code, x, y);
        // The advance is the cell width even when DrawGlyph clipped or skipped the glyph, so later
        // glyphs keep their places.
        x += glyphs[code].width;
    }
}
