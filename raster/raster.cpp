// Raster primitives and the frame trail. All mixes work on packed pixels with shift, mask and
// add; only the projection uses floating point. Nothing here allocates and nothing here keeps
// state: the trail is a record its owner (the scene) passes in.
//
// Index
//   --- Trail ---              InitTrail, MixTrail (per instruction set), PresentWithTrail
//   --- Fills and mixes ---    FillFrame, FillFrameAround, BlendBox
//   --- Lines and points ---   DrawLine (PlotProjected is inline in raster.h)
//   --- Image blits ---        BlitShaded, BlitSmoothed
//   --- Prepared images ---    PrepareShaded, PrepareSmoothed, BlitPrepared
#include "raster/raster.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "video/present.h"

namespace {

constexpr int SHADE_TOP = 31 * 256;   // offset of level 31, the level the blits draw with

}  // namespace

// --- Trail ---

void InitTrail(Trail& trail) { std::memset(trail.trailBuffer, 0, sizeof trail.trailBuffer); }

namespace {

// Word i holds pixels 2i (low half) and 2i+1 (high half); the mask clears the bit that the upper
// pixel's lowest bit pushes into the lower pixel's top bit. A vector of words at a time (the
// optimiser leaves this loop scalar at our level otherwise, at a third of memory speed); memcpy
// keeps the wide view free of aliasing trouble. Word by word the same arithmetic at every width.
template <typename Words>
inline __attribute__((always_inline)) void MixWords(uint16_t* __restrict trail, const uint16_t* __restrict pixels,
                                                    int32_t wordCount, uint32_t mask) {
    constexpr int32_t PIECE = sizeof(Words) / 4;
    const Words wideMask = Words{} + mask;
    int32_t i = 0;
    for (; i + PIECE <= wordCount; i += PIECE) {
        Words f, t;
        std::memcpy(&f, pixels + 2 * i, sizeof f);
        std::memcpy(&t, trail + 2 * i, sizeof t);
        t = ((f >> 1) & wideMask) + ((t >> 1) & wideMask);
        std::memcpy(trail + 2 * i, &t, sizeof t);
    }
    for (; i < wordCount; ++i) {
        uint32_t f, t;
        std::memcpy(&f, pixels + 2 * i, 4);
        std::memcpy(&t, trail + 2 * i, 4);
        t = ((f >> 1) & mask) + ((t >> 1) & mask);
        std::memcpy(trail + 2 * i, &t, 4);
    }
}

using Words4 = uint32_t __attribute__((vector_size(16)));
void MixBaseline(uint16_t* trail, const uint16_t* pixels, int32_t wordCount, uint32_t mask) {
    MixWords<Words4>(trail, pixels, wordCount, mask);
}
#if defined(__x86_64__) || defined(__i386__)
using Words16 = uint32_t __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) void MixAvx512(uint16_t* trail, const uint16_t* pixels, int32_t wordCount,
                                                  uint32_t mask) {
    MixWords<Words16>(trail, pixels, wordCount, mask);
}
#endif

bool HasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace

void MixTrail(uint16_t* trail, const uint16_t* pixels, int32_t wordCount) {
    static const bool wide = HasAvx512();
#if defined(__x86_64__) || defined(__i386__)
    if (wide) {
        MixAvx512(trail, pixels, wordCount, HALF_BLEND_MASK);
        return;
    }
#endif
    (void)wide;
    MixBaseline(trail, pixels, wordCount, HALF_BLEND_MASK);
}

bool PresentWithTrail(Trail& trail, const uint16_t* frame, OutputMode mode) {
    MixTrail(trail.trailBuffer, frame, FRAME_PIXELS / 2);
    return PresentFrame(trail.trailBuffer, mode);
}

// --- Fills and mixes ---

namespace {

// Pixels first .. first + count - 1 become colour, eight per store where they can.
void FillSpan(uint16_t* frame, int32_t first, int32_t count, uint16_t colour) {
    using Pixels8 = uint16_t __attribute__((vector_size(16)));
    const Pixels8 fill = Pixels8{} + colour;
    uint16_t* at = frame + first;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) std::memcpy(at + i, &fill, sizeof fill);
    for (; i < count; ++i) at[i] = colour;
}

}  // namespace

void FillFrame(uint16_t* frame, uint16_t colour) { FillSpan(frame, 0, FRAME_PIXELS, colour); }

void FillFrameAround(uint16_t* frame, uint16_t colour, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || width > FRAME_WIDTH - x || height > FRAME_HEIGHT - y) {
        FillFrame(frame, colour);
        return;
    }
    // What lies between the end of one box row and the start of the next is one run of pixels.
    int32_t from = 0;
    for (int32_t r = y; r < y + height; ++r) {
        const int32_t boxStart = r * FRAME_WIDTH + x;
        FillSpan(frame, from, boxStart - from, colour);
        from = boxStart + width;
    }
    FillSpan(frame, from, FRAME_PIXELS - from, colour);
}

void BlendBox(uint16_t* frame, int32_t x, int32_t y, int32_t width, int32_t height,
              uint16_t colourIndex, const uint16_t* colourTable) {
    if (width <= 0 || height <= 0) return;
    assert(x >= 0 && y >= 0 && x + width <= FRAME_WIDTH && y + height <= FRAME_HEIGHT);
    const uint16_t half = HalfPixel(colourTable[colourIndex]);
    for (int32_t r = 0; r < height; ++r) {
        uint16_t* row = frame + (y + r) * FRAME_WIDTH + x;
        for (int32_t k = 0; k < width; ++k) row[k] = static_cast<uint16_t>(half + HalfPixel(row[k]));
    }
}

// --- Lines and points ---

void DrawLine(uint16_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    const int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx >= ady;
    const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    // Steps as pixel offsets: the straight one along the major axis, the diagonal one on both.
    const int32_t straight = xMajor ? sx : sy * FRAME_WIDTH;
    const int32_t diagonal = sx + sy * FRAME_WIDTH;
    assert(x0 >= 0 && x0 < FRAME_WIDTH && y0 >= 0 && y0 < FRAME_HEIGHT);
    assert(x1 >= 0 && x1 < FRAME_WIDTH && y1 >= 0 && y1 < FRAME_HEIGHT);
    int32_t err = major / 2;
    int32_t at = y0 * FRAME_WIDTH + x0;
    for (int32_t n = 0; n <= major; ++n) {
        frame[at] = colour;
        err += minor;
        if (err > major) {
            err -= major;
            at += diagonal;
        } else {
            at += straight;
        }
    }
}

// --- Image blits ---

namespace {

// The part of an image row r drawn at (x, y) that lands on the frame: BlitShaded's only bounds
// test, on the linear pixel index. first and count are in image pixels; false: none of it.
// 64-bit so that far-off positions cannot overflow.
bool ClipRowLinearly(int32_t x, int32_t y, int32_t r, int32_t width, int64_t& start, int64_t& first, int32_t& count) {
    start = (static_cast<int64_t>(y) + r) * FRAME_WIDTH + x;
    first = start < 0 ? -start : 0;
    const int64_t last = FRAME_PIXELS - start < width ? FRAME_PIXELS - start : width;
    if (first >= last) return false;
    count = static_cast<int32_t>(last - first);
    return true;
}

}  // namespace

void BlitShaded(uint16_t* frame, int32_t x, int32_t y, const ShadedImage& image) {
    const uint16_t* shade = image.shades + SHADE_TOP;
    for (int32_t r = 0; r < image.height; ++r) {
        int64_t start = 0, first = 0;
        int32_t count = 0;
        if (!ClipRowLinearly(x, y, r, image.width, start, first, count)) continue;
        // The copy itself on plain pointers and a 32-bit count: the browser's code for it is
        // then as short as the processor's.
        const uint8_t* src = image.pixels + static_cast<int64_t>(r) * image.width + first;
        uint16_t* dst = frame + start + first;
        for (int32_t k = 0; k < count; ++k) dst[k] = shade[src[k]];
    }
}

namespace {

// BlitSmoothed's picture, pixel n of the image at a time: false where the pixel is transparent.
bool SmoothedPixel(const ShadedImage& image, int32_t n, uint16_t& out) {
    const uint16_t* shade = image.shades + SHADE_TOP;
    const uint8_t* src = image.pixels;
    const int32_t count = image.width * image.height;
    const uint16_t s = shade[src[n]];
    if (s == shade[src[0]]) return false;   // also pixel 0, so n - 1 is never read before the start
    const uint16_t left = shade[src[n - 1]];
    const uint16_t right = n + 1 < count ? shade[src[n + 1]] : s;
    out = static_cast<uint16_t>(HalfPixel(BlendHalf(left, right)) + HalfPixel(s));
    return true;
}

}  // namespace

void BlitSmoothed(uint16_t* frame, int32_t x, int32_t y, const ShadedImage& image) {
    if (image.width * image.height <= 0) return;
    assert(x >= 0 && y >= 0 && x + image.width <= FRAME_WIDTH && y + image.height <= FRAME_HEIGHT);
    for (int32_t r = 0, n = 0; r < image.height; ++r) {
        uint16_t* dst = frame + (y + r) * FRAME_WIDTH + x;
        for (int32_t k = 0; k < image.width; ++k, ++n) SmoothedPixel(image, n, dst[k]);
    }
}

// --- Prepared images ---

namespace {

bool AllocatePrepared(const ShadedImage& image, bool masked, PreparedImage& out) {
    FreePreparedImage(out);
    const int64_t count = static_cast<int64_t>(image.width) * image.height;
    if (!image.pixels || image.width <= 0 || image.height <= 0) return false;
    out.pixels = new (std::nothrow) uint16_t[static_cast<size_t>(count)];
    out.mask = masked ? new (std::nothrow) uint16_t[static_cast<size_t>(count)] : nullptr;
    if (!out.pixels || (masked && !out.mask)) {
        FreePreparedImage(out);
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    return true;
}

}  // namespace

bool PrepareShaded(const ShadedImage& image, PreparedImage& out) {
    if (!AllocatePrepared(image, false, out)) return false;
    const uint16_t* shade = image.shades + SHADE_TOP;
    const int32_t count = image.width * image.height;
    for (int32_t n = 0; n < count; ++n) out.pixels[n] = shade[image.pixels[n]];
    return true;
}

bool PrepareSmoothed(const ShadedImage& image, PreparedImage& out) {
    if (!AllocatePrepared(image, true, out)) return false;
    const int32_t count = image.width * image.height;
    for (int32_t n = 0; n < count; ++n) {
        out.pixels[n] = 0;
        out.mask[n] = SmoothedPixel(image, n, out.pixels[n]) ? 0xFFFF : 0;
    }
    return true;
}

void FreePreparedImage(PreparedImage& image) {
    delete[] image.pixels;
    delete[] image.mask;
    image = {};
}

void BlitPrepared(uint16_t* frame, int32_t x, int32_t y, const PreparedImage& image) {
    if (!image.pixels) return;
    if (!image.mask) {
        for (int32_t r = 0; r < image.height; ++r) {
            int64_t start = 0, first = 0;
            int32_t count = 0;
            if (!ClipRowLinearly(x, y, r, image.width, start, first, count)) continue;
            std::memcpy(frame + start + first, image.pixels + static_cast<int64_t>(r) * image.width + first,
                        static_cast<size_t>(count) * sizeof(uint16_t));
        }
        return;
    }
    assert(x >= 0 && y >= 0 && x + image.width <= FRAME_WIDTH && y + image.height <= FRAME_HEIGHT);
    // A select by mask, eight pixels at a time where they can (the plain loop stays scalar at
    // our optimisation level).
    using Pixels8 = uint16_t __attribute__((vector_size(16)));
    for (int32_t r = 0; r < image.height; ++r) {
        uint16_t* dst = frame + (y + r) * FRAME_WIDTH + x;
        const uint16_t* src = image.pixels + r * image.width;
        const uint16_t* mask = image.mask + r * image.width;
        int32_t k = 0;
        for (; k + 8 <= image.width; k += 8) {
            Pixels8 d, p, m;
            std::memcpy(&d, dst + k, sizeof d);
            std::memcpy(&p, src + k, sizeof p);
            std::memcpy(&m, mask + k, sizeof m);
            d = (p & m) | (d & ~m);
            std::memcpy(dst + k, &d, sizeof d);
        }
        for (; k < image.width; ++k) dst[k] = static_cast<uint16_t>((src[k] & mask[k]) | (dst[k] & ~mask[k]));
    }
}
