/*
 * Hands out a player's rendered ring frames in order and moves the headless sound device on behind
 * them. FollowerPeek waits for the block that holds the next untaken frame, first moving the
 * device so the fill thread may render it, and returns the run of frames up to the ring's wrap.
 * FollowerTake counts the frames taken and moves the device to the block they reach. FollowerStart
 * must come first, since it resets both counters.
 */
#include "app/offline/device_follower.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/headless/headless.h"
#include "player/kvdplayer.h"

namespace {

uint64_t FramesPerBlock(const DeviceFollower& f) {
    const int32_t n = PlayerBlockFrames(f.player);
    return uint64_t(n > 0 ? n : 1);
}

void MoveDevice(DeviceFollower& f, uint64_t toBlock) {
    const uint64_t rendered = PlayerRenderedBlocks(f.player);
    // The device stops one block short of what is rendered: with 3 blocks rendered, a move to
    // block 5 goes only to block 2.
    const uint64_t to = std::min(toBlock, rendered > 0 ? rendered - 1 : 0);
    if (to <= f.playedBlocks) return;
    HeadlessSoundAdvanceBytes(uint32_t((to - f.playedBlocks) * FramesPerBlock(f) * 4));
    f.playedBlocks = to;
}

}  // namespace

void FollowerStart(DeviceFollower& f, const Player* player) {
    f = {};
    f.player = player;
}

bool FollowerPeek(DeviceFollower& f, uint64_t maxFrames, int timeoutMs, const int16_t** frames, uint64_t* count) {
    const uint64_t perBlock = FramesPerBlock(f);
    const uint64_t block = f.taken / perBlock;
    if (PlayerRenderedBlocks(f.player) <= block) {
        MoveDevice(f, block);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (PlayerRenderedBlocks(f.player) <= block) {
            if (std::chrono::steady_clock::now() >= until) return false;
            usleep(250);
        }
    }
    const int16_t* ring = PlayerRing(f.player);
    const uint64_t ringFrames = uint64_t(std::max(PlayerRingFrames(f.player), 0));
    if (!ring || ringFrames == 0) return false;
    // The count first: every frame of the blocks it covers is then in the ring.
    const uint64_t renderedFrames = PlayerRenderedBlocks(f.player) * perBlock;
    const uint64_t at = f.taken % ringFrames;
    *frames = ring + at * 2;
    *count = std::min({renderedFrames - f.taken, ringFrames - at, maxFrames});
    return *count > 0;
}

void FollowerTake(DeviceFollower& f, uint64_t count) {
    f.taken += count;
    MoveDevice(f, f.taken / FramesPerBlock(f));
}
