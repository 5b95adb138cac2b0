// The packed-DIB header reader and row decoder (see dib.h for who uses them).
#include "video/dib.h"

#include <cstddef>

// Little-endian: byte 0 is the lowest, and the top byte is widened to uint32_t before the shift by
// 24 so that it cannot land in an int's sign bit.
uint32_t DibRead32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t DibRead16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadDibHeader(const uint8_t* data, uint32_t size, DibHeader& h) {
    // The fixed 40-byte header must be present before any of its fields is read.
    if (!data || size < DIB_HEADER_BYTES) return false;
    h.headerSize = DibRead32(data);
    h.width = static_cast<int32_t>(DibRead32(data + 4));
    h.height = static_cast<int32_t>(DibRead32(data + 8));
    h.bitCount = DibRead16(data + 14);
    const uint32_t compression = DibRead32(data + 16);
    h.colours = DibRead32(data + 32);
    // Offset 12 holds the plane count, which must be 1; compression must be 0 (uncompressed).
    // Because headerSize is at most size here, size - headerSize below cannot wrap.
    if (h.headerSize < DIB_HEADER_BYTES || h.headerSize > size || DibRead16(data + 12) != 1 || compression != 0)
        return false;
    if (h.width <= 0 || h.width > DIB_MAX_WIDTH || h.height == 0 || h.height > DIB_MAX_HEIGHT ||
        h.height < -DIB_MAX_HEIGHT)
        return false;
    if (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32) return false;
    // For 8 bits, a count of 0 means a full 256-entry table.
    if (h.colours == 0 && h.bitCount == 8) h.colours = DIB_MAX_COLOURS;
    // colours is tested against 256 first, so colours * 4 stays at most 1024; e.g. headerSize 40
    // with 256 colours puts the rows at byte 1064.
    if (h.colours > DIB_MAX_COLOURS || h.colours * 4 > size - h.headerSize) return false;
    const int64_t rows = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    // With width 4096 at 32 bits, a row is 16384 bytes, so at most 4096 rows pass the 64 MiB
    // limit.
    return static_cast<int64_t>(DibStride(h.width, h.bitCount)) * rows <= DIB_MAX_PIXEL_BYTES;
}

// Rounds up to whole 32-bit words: width 5 at 24 bits gives (120 + 31) >> 3 = 18, and & ~3 gives
// 16.
int32_t DibStride(int32_t width, int32_t bits) { return ((width * bits + 31) >> 3) & ~3; }

bool DibRowsFit(uint32_t size, const DibHeader& h, int32_t height) {
    const uint32_t pixelsAt = DibPixelsAt(h);
    // pixelsAt is checked first so that size - pixelsAt cannot wrap; the product is taken in 64
    // bits.
    return pixelsAt <= size && static_cast<uint64_t>(DibStride(h.width, h.bitCount)) * height <= size - pixelsAt;
}

bool DecodeDibRows(const uint8_t* data, uint32_t size, const DibHeader& h, int32_t height, bool bottomUp, uint32_t* out,
                   int32_t pitch) {
    if (h.bitCount == 16 || !DibRowsFit(size, h, height)) return false;
    const uint32_t pixelsAt = DibPixelsAt(h);
    const int32_t stride = DibStride(h.width, h.bitCount);
    const uint8_t* palette = data + h.headerSize;
    for (int32_t y = 0; y < height; y++) {
        // Bottom-up DIBs store the lowest displayed row first, so output row y reads stored row
        // height - 1 - y.
        const uint8_t* row = data + pixelsAt + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
        uint32_t* to = out + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < h.width; x++) {
            const uint8_t* bgr;
            if (h.bitCount == 8) {
                uint32_t index = row[x];
                // An index past the colour table reads entry 0 rather than bytes beyond the table.
                if (index >= h.colours) index = 0;
                bgr = palette + index * 4;
            } else {
                bgr = row + x * (h.bitCount / 8);
            }
            // Pixels and table entries are stored blue first, so bgr[2] is red; alpha is forced to
            // opaque.
            to[x] = 0xFF000000u | (bgr[2] << 16) | (bgr[1] << 8) | bgr[0];
        }
    }
    return true;
}
