// Turns the linked bitmap and icon resources into SDL surfaces: bitmap 105 for the dialog and
// icon 101 for the dialog and the window. Every length is checked before it is read.
#include <cstring>

#include "platform/sdl/sdl_internal.h"

namespace {

uint32_t Read32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct DibHeader {
    int32_t width, height;  // height as stored (a doubled height for icons)
    int32_t bitCount;
    uint32_t headerSize, colours;
};

bool ReadHeader(const unsigned char* data, uint32_t size, DibHeader& h) {
    if (!data || size < 40) return false;
    h.headerSize = Read32(data);
    h.width = static_cast<int32_t>(Read32(data + 4));
    h.height = static_cast<int32_t>(Read32(data + 8));
    h.bitCount = Read16(data + 14);
    uint32_t compression = Read32(data + 16);
    h.colours = Read32(data + 32);
    if (h.headerSize < 40 || h.headerSize > size || Read16(data + 12) != 1 || compression != 0) return false;
    if (h.width <= 0 || h.width > 4096 || h.height == 0 || h.height > 8192 || h.height < -8192) return false;
    if (h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32) return false;
    if (h.colours == 0 && h.bitCount == 8) h.colours = 256;
    if (h.colours > 256) return false;
    return true;
}

int32_t Stride(int32_t width, int32_t bits) { return ((width * bits + 31) >> 3) & ~3; }

// Decodes rows of height pixels (bottom-up when bottomUp) into an ARGB surface.
SDL_Surface* DecodeRows(const unsigned char* data, uint32_t size, const DibHeader& h, int32_t height, bool bottomUp) {
    uint32_t paletteBytes = h.bitCount == 8 ? h.colours * 4 : 0;
    uint32_t pixelsAt = h.headerSize + paletteBytes;
    int32_t stride = Stride(h.width, h.bitCount);
    if (pixelsAt > size || static_cast<uint64_t>(stride) * height > size - pixelsAt) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, h.width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    const unsigned char* palette = data + h.headerSize;
    for (int32_t y = 0; y < height; y++) {
        const unsigned char* row = data + pixelsAt + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
        for (int32_t x = 0; x < h.width; x++) {
            const unsigned char* bgr;
            if (h.bitCount == 8) {
                uint32_t index = row[x];
                if (index >= h.colours) index = 0;
                bgr = palette + index * 4;
            } else {
                bgr = row + x * (h.bitCount / 8);
            }
            out[x] = 0xFF000000u | (bgr[2] << 16) | (bgr[1] << 8) | bgr[0];
        }
    }
    return surface;
}

}  // namespace

SDL_Surface* SdlDecodeDib(const unsigned char* data, uint32_t size) {
    DibHeader h;
    if (!ReadHeader(data, size, h)) return nullptr;
    int32_t height = h.height < 0 ? -h.height : h.height;
    return DecodeRows(data, size, h, height, h.height > 0);
}

SDL_Surface* SdlLoadIcon101() {
    // The group names its icons by id; the first one is used.
    uint32_t groupSize = 0;
    const unsigned char* group = SdlFindResource("GROUP_ICON", "#101", &groupSize);
    if (!group || groupSize < 6 + 14 || Read16(group + 4) == 0) return nullptr;
    char name[16];
    SDL_snprintf(name, sizeof name, "#%u", Read16(group + 6 + 12));
    uint32_t size = 0;
    const unsigned char* icon = SdlFindResource("ICON", name, &size);
    DibHeader h;
    if (!ReadHeader(icon, size, h) || h.height <= 0) return nullptr;
    // An icon's header counts both its colour rows and its 1-bit transparency mask.
    int32_t height = h.height / 2;
    SDL_Surface* surface = DecodeRows(icon, size, h, height, true);
    if (!surface) return nullptr;
    uint32_t maskAt = h.headerSize + (h.bitCount == 8 ? h.colours * 4 : 0) + Stride(h.width, h.bitCount) * height;
    int32_t maskStride = Stride(h.width, 1);
    if (maskAt <= size && static_cast<uint64_t>(maskStride) * height <= size - maskAt) {
        for (int32_t y = 0; y < height; y++) {
            const unsigned char* row = icon + maskAt + static_cast<size_t>(height - 1 - y) * maskStride;
            uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
            for (int32_t x = 0; x < h.width; x++)
                if (row[x >> 3] & (0x80 >> (x & 7))) out[x] &= 0x00FFFFFFu;
        }
    }
    return surface;
}
