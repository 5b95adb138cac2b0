// RGB565 packing, the blend mask and the GDI bitmap header.
#include "video/pixel_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint32_t HALF_BLEND_MASK = 0x7BEF7BEF;
FrameBitmapInfo* frameBitmapInfo = nullptr;

int32_t PackRgb565(int32_t red, int32_t green, int32_t blue) {
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    return ((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3);
}

namespace {
// Each channel's full-intensity pixel ANDed with itself shifted right keeps the channel without
// its top bit; together they are the mask that stops one channel's low bit sliding into the next.
uint32_t DeriveHalfBlendMask() {
    uint32_t mask = 0;
    for (uint32_t full : {uint32_t(PackRgb565(255, 0, 0)), uint32_t(PackRgb565(0, 255, 0)), uint32_t(PackRgb565(0, 0, 255))})
        mask |= full & (full >> 1);
    return mask | (mask << 16);
}
}  // namespace

int InitFrameFormat() {
    if (!frameBitmapInfo) {
        frameBitmapInfo = static_cast<FrameBitmapInfo*>(std::calloc(1, sizeof(FrameBitmapInfo)));
        if (!frameBitmapInfo) return 0;
    }
    FrameBitmapInfo& info = *frameBitmapInfo;
    std::memset(&info, 0, sizeof info);
    info.biSize = 40;
    info.biWidth = FRAME_WIDTH;
    info.biHeight = -FRAME_HEIGHT;  // negative: rows run top to bottom
    info.biPlanes = 1;
    info.biBitCount = 16;
    info.biCompression = 3;  // BI_BITFIELDS
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    HALF_BLEND_MASK = DeriveHalfBlendMask();
    return 1;
}
