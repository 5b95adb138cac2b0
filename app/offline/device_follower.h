#pragma once
// Following the headless sound device behind a player's output driver, for offline output that
// runs with the real playback threads (kvdintro --capture). The driver renders into its ring of
// blocks as far ahead as the device's play position lets it; the follower hands out the
// rendered frames in order and moves the virtual device on behind them, so the fill thread
// renders the next blocks while the caller keeps the last ones.
//
// The fill thread only sees where the position is when it looks, and a ring position is
// ambiguous by whole rings: moved on by a full ring past what the thread has rendered, it would
// look like no move at all. So the position stays below the blocks rendered so far, and never
// passes a frame not yet handed out and taken.
#include <cstdint>

struct Player;

struct DeviceFollower {
    const Player* player = nullptr;
    uint64_t taken = 0;           // frames handed out and taken, from block 0 of the playback
    uint64_t playedBlocks = 0;    // where the virtual device is, in whole blocks
};

// Call once the player's playback has started on the headless sound device.
void FollowerStart(DeviceFollower& f, const Player* player);
// The next rendered frames after those taken, as many as lie side by side in the ring, at most
// maxFrames. Waits until at least one is rendered; false once timeoutMs pass without one.
bool FollowerPeek(DeviceFollower& f, uint64_t maxFrames, int timeoutMs, const int16_t** frames, uint64_t* count);
// The first count frames of the last peek are done with; the device moves on behind them.
void FollowerTake(DeviceFollower& f, uint64_t count);
