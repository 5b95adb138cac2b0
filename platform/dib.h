#pragma once
// Packed DIBs as the resource table keeps bitmaps and icons (a BITMAPINFOHEADER, the palette for
// 8 bits, then the rows), for the backends that decode them themselves. Every length is checked
// before it is read.
#include <cstdint>

struct DibHeader {
    int32_t width, height;  // height as stored: negative for top-down rows, doubled for icons
    int32_t bitCount;       // 8, 24 or 32
    uint32_t headerSize, colours;
};

uint32_t DibRead32(const uint8_t* p);
uint16_t DibRead16(const uint8_t* p);

// False for anything but an uncompressed 8-, 24- or 32-bit DIB of a sane size.
bool ReadDibHeader(const uint8_t* data, uint32_t size, DibHeader& h);

int32_t DibStride(int32_t width, int32_t bits);

// Where the rows begin: after the header and, for 8 bits, the palette.
inline uint32_t DibPixelsAt(const DibHeader& h) { return h.headerSize + (h.bitCount == 8 ? h.colours * 4 : 0); }

// Whether height rows of the image lie within size: check before making room for them.
bool DibRowsFit(uint32_t size, const DibHeader& h, int32_t height);

// Decodes height rows (bottom-up when bottomUp) into opaque 0xAARRGGBB pixels, pitch pixels
// from one row of out to the next. False, with nothing written, where the rows do not fit in
// size.
bool DecodeDibRows(const uint8_t* data, uint32_t size, const DibHeader& h, int32_t height, bool bottomUp, uint32_t* out,
                   int32_t pitch);
