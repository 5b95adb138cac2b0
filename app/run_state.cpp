// Run state shared by the main and render threads; relaxed atomics, as nothing depends on the
// order of these accesses and the render thread may see a change one frame late.
#include "app/run_state.h"

#include "platform/platform.h"

std::atomic<int32_t> running{0};
std::atomic<uint8_t> keyState[256];
uint32_t startTick = 0;

int32_t ElapsedMs() { return static_cast<int32_t>(PlatformTickMs() - startTick); }

bool ExitKeyDown() {
    return keyState[VK_ESCAPE_CODE].load(std::memory_order_relaxed) != 0 ||
           keyState[VK_F4_CODE].load(std::memory_order_relaxed) != 0;
}
