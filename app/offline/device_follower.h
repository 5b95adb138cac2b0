#pragma once
// Following the headless sound device behind the output driver, for offline output (kvdplay
// render and play, the pass-length measure, kvdintro --capture). The driver renders into its
// ring of blocks as far ahead as the device's play position lets it; the follower hands out
// the rendered frames in order and moves the virtual device on behind them, so the fill thread
// renders the next blocks while the caller writes the last ones.
//
// The fill thread only sees where the position is when it looks, and a ring position is
// ambiguous by whole rings: moved on by a full ring past what the thread has rendered, it would
// look like no move at all. So the position stays below the blocks rendered so far, and never
// passes a frame not yet handed out and taken.
#include <cstdint>

struct DeviceFollower {
    uint64_t taken = 0;           // frames handed out and taken, from block 0 of the playback
    uint64_t playedBlocks = 0;    // where the virtual device is, in whole blocks
    uint64_t limitFrames = UINT64_MAX;   // no frame beyond this is wanted
};

// Call right after StartPlayback on the headless platform.
void FollowerStart(DeviceFollower& f);
// The next rendered frames after those taken, as many as lie side by side in the ring, at most
// maxFrames. Waits until at least one is rendered; timeoutMs < 0 waits for ever, otherwise
// false once that long has passed without a new block.
bool FollowerPeek(DeviceFollower& f, uint64_t maxFrames, int timeoutMs, const int16_t** frames, uint64_t* count);
// The first count frames of the last peek are done with; the device moves on behind them.
void FollowerTake(DeviceFollower& f, uint64_t count);

// No frame beyond limitFrames will be wanted: the device is not moved so far that the fill
// thread would render past it (it renders a ring ahead of the device), which saves the mixing
// of up to a ring of sound at the end.
void FollowerSetLimit(DeviceFollower& f, uint64_t limitFrames);

// A Platform sleepMs for the fill thread: it sleeps until the follower moves the device (or ms
// pass), so neither thread spins while the other works. Any thread.
void FollowerSleepMs(uint32_t ms);
// Playback is about to stop: the fill thread sleeps no more, so it notices the stop at once.
// FollowerStart allows sleeping again.
void FollowerFinish();
// The driver's block size in frames (handy for batch sizes).
uint64_t FollowerBlockFrames();
