#pragma once
// Drawing into 640x480 RGB565 frames: the half-transparent box, the one-pixel line, the opaque
// and the smoothed image blits, the projected point, and the frame trail that every finished
// frame is mixed into before it is shown. Frames are plain arrays of FRAME_PIXELS pixels.
#include <cstdint>

#include "platform/platform.h"
#include "resources/bitmap.h"
#include "video/pixel_format.h"

// --- Trail: the picture that is presented, half the new frame plus half the old picture ---
// The scene keeps one in its record; the mask is HALF_BLEND_MASK, the word count FRAME_PIXELS / 2.
struct Trail {
    alignas(64) uint16_t trailBuffer[FRAME_PIXELS];
};

// Clears the trail to black. Call once before presenting through it.
void InitTrail(Trail& trail);
// trail = half(trail) + half(pixels), two pixels per 32-bit word, over wordCount words.
void MixTrail(uint16_t* trail, const uint16_t* pixels, int32_t wordCount);
// Mixes frame into the trail at 50 % and hands the trail to PresentFrame. frame is unchanged.
// False when the platform could not show it (see PresentFrame).
bool PresentWithTrail(Trail& trail, const uint16_t* frame, OutputMode mode);

// --- Fills and mixes ---
// Every pixel of the frame becomes colour.
void FillFrame(uint16_t* frame, uint16_t colour);
// FillFrame, except the box of width x height pixels at (x, y), which the caller is about to
// cover whole (an opaque blit). A box that is empty or not wholly inside the frame fills all.
void FillFrameAround(uint16_t* frame, uint16_t colour, int32_t x, int32_t y, int32_t width, int32_t height);
// Each pixel of the box becomes half(colourTable[colourIndex]) + half(pixel). No clipping: the
// box must lie inside the frame; a width or height of 0 or less draws nothing.
void BlendBox(uint16_t* frame, int32_t x, int32_t y, int32_t width, int32_t height,
              uint16_t colourIndex, const uint16_t* colourTable);

// --- Lines and points ---
// A line of max(|dx|, |dy|) + 1 pixels from (x0, y0); the diagonal step is taken only when the
// error exceeds the major length. No clipping: every point must lie inside the frame.
void DrawLine(uint16_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
// Projects (x, y, z) with d = (z + 64) * scale to (x * 32 / d + centreX, y * 32 / d + centreY),
// truncated, and sets that pixel when it lies on the frame. A non-finite projection, or one
// beyond the 32-bit range, draws nothing. Inline: the scene plots thousands of points a frame.
inline void PlotProjected(uint16_t* frame, float x, float y, float z, uint16_t colour,
                          int32_t centreX, int32_t centreY, float scale) {
    const float d = (z + 64.0f) * scale;
    const float qx = x * 32.0f / d;
    const float qy = y * 32.0f / d;
    // A quotient that is infinite or NaN (d = 0), or beyond the 32-bit range, draws nothing.
    // The range tests come before any conversion, so no out-of-range float reaches an int.
    constexpr float LIMIT = 2147483648.0f;
    if (!(qx > -LIMIT && qx < LIMIT && qy > -LIMIT && qy < LIMIT)) return;
    const float fx = qx + static_cast<float>(centreX);
    const float fy = qy + static_cast<float>(centreY);
    // Truncation toward zero: anything above -1 becomes column or row 0.
    if (!(fx > -1.0f && fx < static_cast<float>(FRAME_WIDTH) && fy > -1.0f &&
          fy < static_cast<float>(FRAME_HEIGHT)))
        return;
    frame[static_cast<int32_t>(fy) * FRAME_WIDTH + static_cast<int32_t>(fx)] = colour;
}

// --- Image blits (level 31 of the image's shades; rows are width bytes apart) ---
// Opaque copy with the top-left corner at (x, y). The only bounds test is on the linear pixel
// index, so rows past the right edge wrap into the next frame row; rows off the top or bottom
// are skipped.
void BlitShaded(uint16_t* frame, int32_t x, int32_t y, const ShadedImage& image);
// Pixels whose colour equals the first pixel's are transparent; every other pixel becomes a
// quarter of each row-major neighbour plus half itself. The last pixel stands in for its own
// right neighbour. No clipping: the image must lie inside the frame.
void BlitSmoothed(uint16_t* frame, int32_t x, int32_t y, const ShadedImage& image);

// --- Prepared images: a blit's picture worked out once ---
// What BlitShaded or BlitSmoothed draws depends only on the image, never on the frame beneath
// (the smoothed one's transparent pixels excepted), so an image drawn every frame is prepared
// once and each frame copies it: pixels (width * height, rows packed) and, for a smoothed image,
// mask (0xFFFF where a pixel is drawn, 0 where the frame shows through). Null: not prepared.
struct PreparedImage {
    int32_t width, height;
    uint16_t* pixels;
    uint16_t* mask;
};
// What BlitShaded draws. False, and nothing kept, when there is no memory (or no image).
bool PrepareShaded(const ShadedImage& image, PreparedImage& out);
// What BlitSmoothed draws, with its transparent pixels masked. False as above.
bool PrepareSmoothed(const ShadedImage& image, PreparedImage& out);
void FreePreparedImage(PreparedImage& image);
// The same pixels as BlitShaded (an image without a mask, clipped as BlitShaded clips) or as
// BlitSmoothed (with a mask; it must lie inside the frame) of the image it was prepared from.
void BlitPrepared(uint16_t* frame, int32_t x, int32_t y, const PreparedImage& image);
