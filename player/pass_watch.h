#pragma once
// The pass watch: every tick the player plays goes through it, so that it knows where one pass
// of the song ends and which row starts at which output frame, at any rate, offline and live.
// A pass ends at the first row tick that would play an (order, row) already played in it; that
// row tick begins the next pass. Rows that a pattern loop (E6y) repeats do not count, and a
// break to a row that the pattern does not have counts as its row 0, as the sequencer plays it.
// FillBlock and the pass measure (kvdplayer.cpp) both tick through PassWatchTick.
//
// Threads: the thread that renders (the fill thread while playing live) writes the watch; the
// pass end and the row history are atomics that any thread may read.
#include <atomic>
#include <cstdint>

#include "player/kvdplayer.h"
#include "player/song.h"

struct Player;
struct Song;

constexpr int32_t ROW_HISTORY = 1024;   // row ticks remembered: ten seconds at speed 1, 255 bpm

// One row tick, written so that a reader never takes half of one for a whole.
struct RowTickRecord {
    std::atomic<uint64_t> frame{PLAYER_NO_FRAME};   // PLAYER_NO_FRAME while written
    std::atomic<int32_t> order{-1};
    std::atomic<int32_t> row{-1};
};

struct PassWatch {
    std::atomic<int32_t> passesWanted{1};   // the pass whose end is published; 0: none
    // The rendering thread's.
    // (order, row) played in this pass, one bit each, rowsPerOrder a stride. Fixed in size, so
    // that watching never allocates.
    uint64_t played[MAX_ORDERS * MAX_PATTERN_ROWS / 64] = {};
    int32_t rowsPerOrder = 0;               // the most rows of any pattern
    bool inPatternLoop = false;             // rows up to loopRow of loopOrder come again
    int32_t loopOrder = 0;
    int32_t loopRow = 0;
    int32_t passesDone = 0;
    uint64_t orderStart[MAX_ORDERS] = {};          // first frame of each order entry since the start
    // For any thread.
    std::atomic<uint64_t> passEnd{PLAYER_NO_FRAME};
    std::atomic<uint64_t> rowTicks{0};      // row ticks recorded since the start
    RowTickRecord history[ROW_HISTORY];     // row tick n in history[n % ROW_HISTORY]
};

// Starts watching the song from its start: no pass, row or order played yet. Not while another
// thread renders.
void ResetPassWatch(Player* player, const Song* song);
// Counts passes afresh from the next row tick (a jump starts a new pass); rows and orders
// already seen stay. Only from the thread that renders.
void RestartPassCount(Player* player);
// One tick of the song (its tick handler) starting at output frame frame, watched.
void PassWatchTick(Player* player, const Song* song, uint64_t frame);
