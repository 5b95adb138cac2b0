// Turns the linked bitmap and icon resources into SDL surfaces: bitmap 105 for the dialog and
// icon 101 for the dialog and the window. Every length is checked before it is read.
#include <cstring>

#include "video/dib.h"
#include "platform/sdl/sdl_internal.h"

namespace {

// Decodes rows of height pixels (bottom-up when bottomUp) into an ARGB surface.
SDL_Surface* DecodeRows(const unsigned char* data, uint32_t size, const DibHeader& h, int32_t height, bool bottomUp) {
    if (!DibRowsFit(size, h, height)) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, h.width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    if (!DecodeDibRows(data, size, h, height, bottomUp, static_cast<uint32_t*>(surface->pixels), surface->pitch / 4)) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace

SDL_Surface* SdlDecodeDib(const unsigned char* data, uint32_t size) {
    DibHeader h;
    if (!ReadDibHeader(data, size, h)) return nullptr;
    int32_t height = h.height < 0 ? -h.height : h.height;
    return DecodeRows(data, size, h, height, h.height > 0);
}

SDL_Surface* SdlLoadIcon101() {
    // The group names its icons by id; the first one is used.
    uint32_t groupSize = 0;
    const unsigned char* group = SdlFindResource("GROUP_ICON", "#101", &groupSize);
    if (!group || groupSize < 6 + 14 || DibRead16(group + 4) == 0) return nullptr;
    char name[16];
    SDL_snprintf(name, sizeof name, "#%u", DibRead16(group + 6 + 12));
    uint32_t size = 0;
    const unsigned char* icon = SdlFindResource("ICON", name, &size);
    DibHeader h;
    if (!ReadDibHeader(icon, size, h) || h.height <= 0) return nullptr;
    // An icon's header counts both its colour rows and its 1-bit transparency mask.
    int32_t height = h.height / 2;
    SDL_Surface* surface = DecodeRows(icon, size, h, height, true);
    if (!surface) return nullptr;
    uint32_t maskAt = DibPixelsAt(h) + DibStride(h.width, h.bitCount) * height;
    int32_t maskStride = DibStride(h.width, 1);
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
