#pragma once
// A glyph atlas: one 8-bit bitmap resource cut into up to 256 cells, one per byte value, drawn
// into 16-bit frames through a caller's colour table with pixel value 0 transparent. Bitmap
// text is a string of byte values drawn cell after cell along one line.
#include <cstdint>

#include "resources/bitmap.h"

// A cell in atlas pixels; width or height 0 means the glyph is absent.
struct GlyphRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Destination area drawing may touch: columns left .. right-1, rows top .. bottom-1.
struct ClipRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct GlyphAtlas {
    GlyphRect glyphs[256];
    IndexedImage image;   // owned: released with the atlas
    ClipRect clip;

    // Decodes the bitmap resource `resourceName` (errors are reported by the loader and
    // construction goes on with an empty image, which draws nothing); clip 0, 0, 640, 480; no
    // glyphs.
    explicit GlyphAtlas(const char* resourceName);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Only the low 8 bits of a code count.
    void SetGlyph(int32_t code, int32_t x, int32_t y, int32_t width, int32_t height);
    void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // rows: zero-terminated strings ended by a null entry. Character c of row r gets the cell
    // (c * cellWidth, r * cellHeight, cellWidth, cellHeight); a later occurrence of a byte wins,
    // bytes that occur nowhere keep their cell.
    void LayoutRows(const char* const* rows, int32_t cellWidth, int32_t cellHeight);
    // Draws the cell of `code` with its top-left corner at (x, y) of `destination`, whose rows
    // are `destinationStride` pixels apart. Each non-zero pixel p becomes colours[p].
    void DrawGlyph(uint16_t* destination, const uint16_t* colours, int32_t destinationStride, int32_t code,
                   int32_t x, int32_t y) const;
    // Draws each byte's glyph and moves right by its width; absent glyphs take no room.
    void DrawString(uint16_t* destination, const uint16_t* colours, int32_t destinationStride, const char* text,
                    int32_t x, int32_t y) const;
};
