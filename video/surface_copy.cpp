/*
 * Copies a packed RGB565 frame into a locked surface, as one block when the surface's rows are
 * exactly as long as the frame's and row by row when the pitch differs.
 */
#include "video/surface_copy.h"

#include <cstring>

void CopyFrameToSurface(void* surface, long pitchBytes, const uint16_t* frame, int width, int height) {
    // Two bytes per RGB565 pixel, multiplied in long.
    const long rowBytes = static_cast<long>(width) * 2;
    auto* dst = static_cast<unsigned char*>(surface);
    const auto* src = reinterpret_cast<const unsigned char*>(frame);
    if (pitchBytes == rowBytes) {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
        return;
    }
    for (int y = 0; y < height; y++) {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes));
        src += rowBytes;
        dst += pitchBytes;
    }
}
