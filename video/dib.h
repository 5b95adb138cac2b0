#pragma once
// Packed DIBs, the bitmap format of the program's resources (a BITMAPINFOHEADER, the colour
// table, then the rows): the one reader of their header, with the one set of limits every user
// applies (the bitmap loader of the resources layer, and the SDL and web backends that decode
// the dialog's picture and the icon themselves). Every length is checked before it is read.
#include <cstdint>

// No picture of ours comes near these; a header that asks for more is corrupt, and trusting it
// would overflow the size arithmetic or exhaust memory. Icons store twice their height.
constexpr int32_t DIB_MAX_WIDTH = 4096;
constexpr int32_t DIB_MAX_HEIGHT = 8192;
constexpr int64_t DIB_MAX_PIXEL_BYTES = 64 << 20;
constexpr uint32_t DIB_HEADER_BYTES = 40;
constexpr uint32_t DIB_MAX_COLOURS = 256;

struct DibHeader {
    int32_t width, height;  // height as stored: negative for top-down rows, doubled for icons
    int32_t bitCount;       // 8, 16, 24 or 32
    uint32_t headerSize;    // 40, or more for later header versions (their fields are skipped)
    uint32_t colours;       // entries in the colour table: 256 for 8 bits when the header says 0
};

uint32_t DibRead32(const uint8_t* p);
uint16_t DibRead16(const uint8_t* p);

// data holds the DIB's first min(size, 40) bytes at least; size is the whole DIB's length. False
// for anything but an uncompressed one-plane 8-, 16-, 24- or 32-bit DIB within the limits above
// whose header and colour table lie within size.
bool ReadDibHeader(const uint8_t* data, uint32_t size, DibHeader& h);

// Bytes per row: width * bits rounded up to a multiple of 4 bytes.
int32_t DibStride(int32_t width, int32_t bits);

// Where the rows begin: after the header and the colour table.
inline uint32_t DibPixelsAt(const DibHeader& h) { return h.headerSize + h.colours * 4; }

// Whether height rows of the image lie within size: check before making room for them.
bool DibRowsFit(uint32_t size, const DibHeader& h, int32_t height);

// Decodes height rows of an 8-, 24- or 32-bit DIB (bottom-up when bottomUp) into opaque
// 0xAARRGGBB pixels, pitch pixels from one row of out to the next. False, with nothing written,
// for 16 bits or where the rows do not fit in size.
bool DecodeDibRows(const uint8_t* data, uint32_t size, const DibHeader& h, int32_t height, bool bottomUp, uint32_t* out,
                   int32_t pitch);
