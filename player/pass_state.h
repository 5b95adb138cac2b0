#pragma once
// The pass watch's record (player/pass_watch.h watches with it): the (order, row)s played in
// the pass, where each order first started, where the wanted pass ends and the last row ticks.
#include <atomic>
#include <cstdint>

#include "player/song.h"

constexpr uint64_t NO_FRAME = ~uint64_t{0};   // no frame (yet): the public PLAYER_NO_FRAME

constexpr int32_t ROW_HISTORY = 1024;   // row ticks remembered: ten seconds at speed 1, 255 bpm

// One row tick, written so that a reader never takes half of one for a whole.
struct RowTickRecord {
    std::atomic<uint64_t> frame{NO_FRAME};   // NO_FRAME while written
    std::atomic<int32_t> order{-1};
    std::atomic<int32_t> row{-1};
};

constexpr int32_t MAX_LOOP_JUMPS = 256;   // loop jumps a pass tells apart

struct PassWatch {
    std::atomic<int32_t> passesWanted{1};   // the pass whose end is published; 0: none
    // The rendering thread's.
    // (order, row) played in this pass, one bit each, rowsPerOrder a stride. Fixed in size, so
    // that watching never allocates.
    uint64_t played[MAX_ORDERS * MAX_PATTERN_ROWS / 64] = {};
    int32_t rowsPerOrder = 0;               // the most rows of any pattern
    bool songPlaysNoRow = false;            // every pass is empty: it ends where it starts
    bool inPatternLoop = false;             // rows up to loopRow of loopOrder come again
    int32_t loopOrder = 0;
    int32_t loopRow = 0;
    // The row tick before: its position, and whether a pattern loop jumped back on it. Rows that
    // a break or a jump reaches are no longer inside the loop, whatever their numbers.
    int32_t lastOrder = -1;
    int32_t lastRow = -1;
    bool loopJumped = false;
    int32_t passesDone = 0;
    // The flow's state at each pattern loop's jump back in this pass: the position and every
    // channel's loop start and count. A state that comes again loops for ever.
    uint64_t loopJumps[MAX_LOOP_JUMPS] = {};
    int32_t loopJumpCount = 0;
    uint64_t orderStart[MAX_ORDERS] = {};          // first frame of each order entry since the start
    // For any thread.
    std::atomic<uint64_t> passEnd{NO_FRAME};
    std::atomic<uint64_t> rowTicks{0};      // row ticks recorded since the start
    RowTickRecord history[ROW_HISTORY];     // row tick n in history[n % ROW_HISTORY]
};
