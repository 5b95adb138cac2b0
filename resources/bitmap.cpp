// Decoding of the extracted 8-bit bitmap files and the shade tables built from their palettes.
#include "resources/bitmap.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "video/dib.h"
#include "video/pixel_format.h"

namespace {

constexpr int PALETTE_ENTRIES = 256;
static_assert(PALETTE_ENTRIES == DIB_MAX_COLOURS, "a colour table the header reader accepts fits the palette");

// The file's length in bytes, the file left at its start; 0 when it cannot be told (the header
// reader then refuses it).
uint32_t FileBytes(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::rewind(file);
    // long is 32 bits on Windows: compared as the widest unsigned type, not cast down.
    return end > 0 && static_cast<unsigned long long>(end) <= UINT32_MAX ? static_cast<uint32_t>(end) : 0;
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

    uint8_t headerBytes[DIB_HEADER_BYTES];
    const uint32_t fileBytes = FileBytes(file);
    const bool complete = std::fread(headerBytes, 1, DIB_HEADER_BYTES, file) == DIB_HEADER_BYTES;
    DibHeader h;
    if (!complete || !ReadDibHeader(headerBytes, fileBytes, h)) {
        std::fclose(file);
        return BITMAP_BAD_HEADER;
    }
    // Later header versions put their extra fields before the colour table.
    SkipBytes(file, h.headerSize - DIB_HEADER_BYTES);

    int32_t width = h.width;
    int32_t height = h.height < 0 ? -h.height : h.height;
    int32_t bitCount = h.bitCount;
    int32_t stride = DibStride(width, bitCount);

    const uint32_t colorCount = h.colours;
    uint8_t* palette = nullptr;
    if (colorCount != 0) {
        palette = new (std::nothrow) uint8_t[PALETTE_ENTRIES * 4]();
        if (palette) std::fread(palette, 4, colorCount, file);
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
