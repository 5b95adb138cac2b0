#include "app/offline/device_follower.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/headless/headless.h"
#include "player/driver.h"

namespace {

// Once a frame must be waited for, the wait lasts until this many blocks are ready, so the two
// threads trade places once per batch rather than once per block.
constexpr uint64_t BATCH_BLOCKS = 90;
// The ring's block count: the fill thread stops when it would pass the device.
constexpr uint64_t RING_BLOCKS = 100;

// The fill thread's sleeps reach this through a plain function pointer, without a context; the
// process has one driver, so one wakeup.
struct Wakeup {
    std::mutex lock;
    std::condition_variable moved;
    bool pending = false;
    bool finishing = false;
};

Wakeup& DeviceWakeup() {
    static Wakeup w;
    return w;
}

uint64_t FramesPerBlock() { return uint64_t(blockFrames > 0 ? blockFrames : 1); }

void MoveDevice(DeviceFollower& f, uint64_t toBlock) {
    const uint64_t rendered = RenderedBlockCount();
    uint64_t to = std::min(toBlock, rendered > 0 ? rendered - 1 : 0);
    // The fill thread renders up to a ring ahead of the device; the blocks up to the limit need
    // it no further on than this.
    if (f.limitFrames != UINT64_MAX) {
        const uint64_t neededBlocks = (f.limitFrames + FramesPerBlock() - 1) / FramesPerBlock();
        to = std::min(to, neededBlocks > RING_BLOCKS ? neededBlocks - RING_BLOCKS : 0);
    }
    if (to <= f.playedBlocks) return;
    HeadlessSoundAdvanceBytes(uint32_t((to - f.playedBlocks) * FramesPerBlock() * 4));
    f.playedBlocks = to;
    Wakeup& w = DeviceWakeup();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.pending = true;
    }
    w.moved.notify_one();
}

}  // namespace

void FollowerStart(DeviceFollower& f) {
    f = {};
    Wakeup& w = DeviceWakeup();
    std::lock_guard<std::mutex> hold(w.lock);
    w.finishing = false;
    w.pending = false;
}

bool FollowerPeek(DeviceFollower& f, uint64_t maxFrames, int timeoutMs, const int16_t** frames, uint64_t* count) {
    const uint64_t perBlock = FramesPerBlock();
    const uint64_t block = f.taken / perBlock;
    if (RenderedBlockCount() <= block) {
        MoveDevice(f, block);
        if (timeoutMs < 0) {
            WaitForRenderedBlocks(std::min(block + BATCH_BLOCKS, f.playedBlocks + RING_BLOCKS));
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (RenderedBlockCount() <= block) {
                if (std::chrono::steady_clock::now() >= until) return false;
                usleep(250);
            }
        }
    }
    const int16_t* ring = HeadlessSoundRing();
    const uint64_t ringFramesNow = uint64_t(ringFrames);
    if (!ring || ringFramesNow == 0) return false;
    // The count first: every frame of the blocks it covers is then in the ring.
    const uint64_t renderedFrames = RenderedBlockCount() * perBlock;
    const uint64_t at = f.taken % ringFramesNow;
    uint64_t n = std::min({renderedFrames - f.taken, ringFramesNow - at, maxFrames});
    *frames = ring + at * 2;
    *count = n;
    return n > 0;
}

void FollowerTake(DeviceFollower& f, uint64_t count) {
    f.taken += count;
    MoveDevice(f, f.taken / FramesPerBlock());
}

void FollowerSetLimit(DeviceFollower& f, uint64_t limitFrames) { f.limitFrames = limitFrames; }

void FollowerSleepMs(uint32_t ms) {
    Wakeup& w = DeviceWakeup();
    std::unique_lock<std::mutex> hold(w.lock);
    if (w.finishing) {
        // The stop is on its way (it is set right after FollowerFinish): the fill thread gives way
        // until it sees it, rather than sleeping while the stopping thread waits for it.
        hold.unlock();
        std::this_thread::yield();
        return;
    }
    w.moved.wait_for(hold, std::chrono::milliseconds(ms), [&] { return w.pending || w.finishing; });
    w.pending = false;
}

void FollowerFinish() {
    Wakeup& w = DeviceWakeup();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.finishing = true;
    }
    w.moved.notify_all();
}

uint64_t FollowerBlockFrames() { return FramesPerBlock(); }
