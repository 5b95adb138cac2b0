#pragma once
// Decoded 8-bit bitmaps and the 32-level shade tables built from their palettes, and the loader
// that gets them out of the program's resources (through a private temporary file, see
// resources/extract.h). The records are what the raster toolkit and the scene draw from.
#include <cstdint>

#include "resources/extract.h"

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

// Results of LoadBitmapResource.
constexpr int32_t BITMAP_LOADED = 1;
constexpr int32_t BITMAP_UNREADABLE = -1;   // the extracted file could not be opened
constexpr int32_t BITMAP_BAD_HEADER = -2;   // a header ReadDibHeader refuses (video/dib.h): short,
                                            // planes not 1, compressed, not 8/16/24/32 bits, a
                                            // size beyond its limits, or a table past the end

// Extracts the RT_BITMAP resource `name` to its temporary file and decodes it into `image`
// (all fields zero or null unless the result is BITMAP_LOADED). `module` appears only in the
// message shown when the resource is missing ("%d: %s" with the name); pass
// PlatformModuleHandle(). The file is deleted after a successful decode; after
// BITMAP_BAD_HEADER it stays in the temporary directory until CleanupTempDir.
int32_t LoadBitmapResource(intptr_t module, const char* name, IndexedImage& image);

// Level i, index j = PackRgb565(R * i / 32, G * i / 32, B * i / 32) of palette entry j.
// An image without a palette gives an all-black table.
void BuildShadeTable(const IndexedImage& image, ShadeTable& table);

// Loads the bitmap resource `name` and builds its shade table; the pixels pass to `out` and the
// palette is released. On failure `out` has no pixels, size 0 and a black table.
void LoadShadedImage(const char* name, ShadedImage& out);

// The scene keeps its images for the whole run; tests and short-lived users give them back.
// They cannot fail, and a destructor that calls them then needs no handler for a failure.
void FreeIndexedImage(IndexedImage& image) noexcept;
void FreeShadedImage(ShadedImage& image) noexcept;
