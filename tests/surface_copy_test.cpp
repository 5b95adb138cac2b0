// The fullscreen path's copy of a frame into a locked surface: one block when the surface's
// rows are exactly as long as the frame's, row by row into longer rows otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "video/surface_copy.h"

TEST(SurfaceCopy, OneBlockAtTheFramesPitchRowByRowAtALongerOne) {
    const int width = 640, height = 480;
    std::vector<uint16_t> frame(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint16_t>(i * 7 + 1);

    for (long pitch : {1280L, 2048L, 1282L}) {
        SCOPED_TRACE(pitch);
        const uint16_t GUARD = 0xA5A5;
        std::vector<uint16_t> surface(static_cast<size_t>(pitch / 2) * height, GUARD);
        const int copies = CopyFrameToSurface(surface.data(), pitch, frame.data(), width, height);
        EXPECT_EQ(copies, pitch == 1280 ? 1 : height);
        for (int y = 0; y < height; y++) {
            const uint16_t* row = surface.data() + static_cast<size_t>(y) * (pitch / 2);
            ASSERT_EQ(row[0], frame[static_cast<size_t>(y) * width]) << "row " << y;
            ASSERT_EQ(row[width - 1], frame[static_cast<size_t>(y) * width + width - 1]) << "row " << y;
            for (long x = width; x < pitch / 2; x++) ASSERT_EQ(row[x], GUARD) << "padding of row " << y;
        }
    }
}
