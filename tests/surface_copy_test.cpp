// The fullscreen path's copy of a frame into a locked surface whose rows may be longer than the
// frame's: every row arrives whole, and the padding past each row is left alone.
#include <gtest/gtest.h>

#include <vector>

#include "video/surface_copy.h"

TEST(SurfaceCopy, EveryRowArrivesAndThePaddingIsLeftAlone) {
    const int width = 640, height = 480;
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint16_t>(i * 7 + 1);

    for (long pitch : {1280L, 2048L, 1282L}) {
        SCOPED_TRACE(pitch);
        const uint16_t GUARD = 0xA5A5;
        std::vector<uint16_t> surface(static_cast<size_t>(pitch / 2) * height, GUARD);
        CopyFrameToSurface(surface.data(), pitch, frame.data(), width, height);
        for (int y = 0; y < height; y++) {
            const uint16_t* row = surface.data() + static_cast<size_t>(y) * (pitch / 2);
            for (int x = 0; x < width; x++) ASSERT_EQ(row[x], frame[static_cast<size_t>(y) * width + x]) << x << "," << y;
            for (long x = width; x < pitch / 2; x++) ASSERT_EQ(row[x], GUARD) << "padding of row " << y;
        }
    }
}
