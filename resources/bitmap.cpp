// Decoding of the extracted 8-bit bitmap files and the shade tables built from their palettes.
#include "resources/bitmap.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "video/pixel_format.h"

namespace {

constexpr int HEADER_BYTES = 40;
constexpr int PALETTE_ENTRIES = 256;
// No image of ours comes near this; a header that asks for more is corrupt, and trusting it
// would overflow the size arithmetic or exhaust memory.
constexpr int64_t MAX_PIXEL_BYTES = 64 << 20;

uint32_t ReadU32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
uint16_t ReadU16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

struct BitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorsUsed;
};

BitmapHeader ParseHeader(const unsigned char* bytes) {
    BitmapHeader h;
    h.size = ReadU32(bytes);
    h.width = static_cast<int32_t>(ReadU32(bytes + 4));
    h.height = static_cast<int32_t>(ReadU32(bytes + 8));
    h.planes = ReadU16(bytes + 12);
    h.bitCount = ReadU16(bytes + 14);
    h.compression = ReadU32(bytes + 16);
    h.colorsUsed = ReadU32(bytes + 32);
    return h;
}

// The loader's own tests plus the sizes that keep every later computation in range.
bool AcceptableHeader(const BitmapHeader& h) {
    if (h.planes != 1 || h.compression != 0 || h.bitCount < 8) return false;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    int64_t stride = ((static_cast<int64_t>(h.bitCount) * h.width + 31) >> 3) & ~int64_t{3};
    int64_t rows = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    return stride * rows <= MAX_PIXEL_BYTES;
}

// "<module>: <name>", the module handle's low 32 bits as a signed decimal; cut to fit cap.
void FormatFindFailText(char* out, size_t cap, int32_t module, const char* name) {
    char digits[12];
    int n = 0;
    uint32_t magnitude = module < 0 ? 0u - static_cast<uint32_t>(module) : static_cast<uint32_t>(module);
    do digits[n++] = static_cast<char>('0' + magnitude % 10); while ((magnitude /= 10) != 0);
    if (module < 0) digits[n++] = '-';
    size_t at = 0;
    while (n > 0 && at + 1 < cap) out[at++] = digits[--n];
    for (const char* p = ": "; *p && at + 1 < cap; p++) out[at++] = *p;
    for (const char* p = name ? name : ""; *p && at + 1 < cap; p++) out[at++] = *p;
    out[at] = '\0';
}

void SkipBytes(std::FILE* file, int64_t count) {
    if (count > 0) std::fseek(file, static_cast<long>(count), SEEK_CUR);
}

}  // namespace

int32_t LoadBitmapResource(intptr_t module, const char* name, IndexedImage& image) {
    char findFailText[320];
    FormatFindFailText(findFailText, sizeof findFailText, static_cast<int32_t>(static_cast<uint32_t>(module)), name);
    WriteResourceToTempFile("BITMAP", name, findFailText);

    image = {};
    char path[4096];
    std::FILE* file = TempFilePath(name, path, sizeof path) ? std::fopen(path, "rb") : nullptr;
    if (!file) return BITMAP_UNREADABLE;

    unsigned char headerBytes[HEADER_BYTES];
    bool complete = std::fread(headerBytes, 1, HEADER_BYTES, file) == HEADER_BYTES;
    BitmapHeader h = complete ? ParseHeader(headerBytes) : BitmapHeader{};
    if (!complete || !AcceptableHeader(h)) {
        std::fclose(file);
        return BITMAP_BAD_HEADER;
    }
    // Later header versions put their extra fields before the colour table.
    if (h.size > HEADER_BYTES && h.size <= 4096) SkipBytes(file, h.size - HEADER_BYTES);

    int32_t width = h.width;
    int32_t height = h.height < 0 ? -h.height : h.height;
    int32_t bitCount = h.bitCount;
    int32_t stride = static_cast<int32_t>(((static_cast<int64_t>(bitCount) * width + 31) >> 3) & ~int64_t{3});

    uint32_t colorCount = h.colorsUsed;
    if (colorCount == 0 && bitCount == 8) colorCount = PALETTE_ENTRIES;
    uint8_t* palette = nullptr;
    if (colorCount != 0) {
        // The palette holds 256 entries; a longer colour table is skipped past, not overrun.
        palette = new (std::nothrow) uint8_t[PALETTE_ENTRIES * 4]();
        uint32_t kept = colorCount < PALETTE_ENTRIES ? colorCount : PALETTE_ENTRIES;
        if (palette) std::fread(palette, 4, kept, file);
        SkipBytes(file, (static_cast<int64_t>(colorCount) - kept) * 4);
        // Stored as (blue, green, red, reserved); kept as (red, green, blue, 0).
        for (int i = 0; palette && i < PALETTE_ENTRIES; i++) {
            uint8_t* entry = palette + i * 4;
            uint8_t blue = entry[0];
            entry[0] = entry[2];
            entry[2] = blue;
            entry[3] = 0;
        }
    }

    // Zero-filled, so a short read leaves black rows rather than stale memory.
    uint8_t* pixels = new (std::nothrow) uint8_t[static_cast<size_t>(height) * stride]();
    if (!pixels || (colorCount != 0 && !palette)) {
        delete[] pixels;
        delete[] palette;
        std::fclose(file);
        return BITMAP_BAD_HEADER;
    }
    bool bottomUp = h.height > 0;
    for (int32_t i = 0; i < height; i++) {
        int32_t row = bottomUp ? height - 1 - i : i;
        if (std::fread(pixels + static_cast<size_t>(row) * stride, 1, static_cast<size_t>(stride), file) !=
            static_cast<size_t>(stride)) {
            break;
        }
    }
    std::fclose(file);
    if (!DeleteTempFile(name)) ShowUnpackError("_cf_");

    image.width = width;
    image.height = height;
    image.bitCount = bitCount;
    image.stride = stride;
    image.pixels = pixels;
    image.palette = palette;
    return BITMAP_LOADED;
}

void BuildShadeTable(const IndexedImage& image, ShadeTable& table) {
    for (int level = 0; level < SHADE_LEVELS; level++) {
        for (int j = 0; j < PALETTE_ENTRIES; j++) {
            const uint8_t* entry = image.palette ? image.palette + j * 4 : nullptr;
            int32_t r = entry ? entry[0] : 0, g = entry ? entry[1] : 0, b = entry ? entry[2] : 0;
            table[level * PALETTE_ENTRIES + j] =
                static_cast<uint16_t>(PackRgb565(r * level / 32, g * level / 32, b * level / 32));
        }
    }
}

void LoadShadedImage(const char* name, ShadedImage& out) {
    IndexedImage image;
    LoadBitmapResource(PlatformModuleHandle(), name, image);
    BuildShadeTable(image, out.shades);
    out.width = image.width;
    out.height = image.height;
    out.pixels = image.pixels;
    delete[] image.palette;
}

void FreeIndexedImage(IndexedImage& image) noexcept {
    delete[] image.pixels;
    delete[] image.palette;
    image = {};
}

void FreeShadedImage(ShadedImage& image) noexcept {
    delete[] image.pixels;
    image.pixels = nullptr;
    image.width = 0;
    image.height = 0;
}
