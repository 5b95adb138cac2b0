// Temporary stand-in for the scene while the core does not carry one yet, so that the Windows
// program links and its window, presentation and lifecycle can be exercised: a near-white frame
// with a dark block that moves, presented until running drops. Used only when no scene/*.cpp
// defines SceneSetup (cmake/windows.cmake).
#include <cstdint>

#include "app/run_state.h"
#include "player/driver.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "video/pixel_format.h"
#include "video/present.h"

namespace {
uint16_t frame[FRAME_PIXELS];
}

int SceneSetup() { return 1; }

int32_t SceneMs() { return ElapsedMs(); }

void SeedFlames(uint32_t) {}

void RunScene() {
    while (running.load(std::memory_order_relaxed)) {
        const int32_t ms = ElapsedMs();
        const uint16_t background = static_cast<uint16_t>(PackRgb565(240, 240, 232));
        for (int i = 0; i < FRAME_PIXELS; i++) frame[i] = background;
        const int left = 120 + (ms / 10) % 400;
        for (int y = 112; y < 368; y++)
            for (int x = left; x < left + 100; x++) frame[y * FRAME_WIDTH + x] = 0x2104;
        if (ExitKeyDown()) running.store(0, std::memory_order_relaxed);
        PresentFrame(frame);
        PlatformSleepMs(20);
    }
    CloseAudioDevice();
}
