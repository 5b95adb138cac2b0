#pragma once
// The state that the main thread and the render thread share during a run: the running flag,
// the key state and the start tick, and the millisecond clock counted from that tick.
#include <atomic>
#include <cstdint>

constexpr int VK_ESCAPE_CODE = 27;
constexpr int VK_F4_CODE = 115;

// 1 while the frame loop should go on. Written by the render thread (start, exit key, a frame
// that could not be shown) and by the main thread (window closed); read by the render thread
// once a frame. The spine (app/intro) owns it; the scene never sees it.
extern std::atomic<int32_t> running;
// Indexed by virtual-key code: 1 while down. Written by the spine's event loop on the main thread.
extern std::atomic<uint8_t> keyState[256];
// Render thread only: the tick at which the run started.
extern uint32_t startTick;

// Milliseconds since startTick, taken modulo 2^32 so the tick counter may wrap.
int32_t ElapsedMs();
// True when Escape or F4 is down.
bool ExitKeyDown();
