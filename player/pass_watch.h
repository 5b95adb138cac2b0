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
#include <cstdint>

#include "player/pass_state.h"

struct Player;
struct Song;

// Starts watching the song from its start: no pass, row or order played yet. Not while another
// thread renders.
void ResetPassWatch(Player* player, const Song* song);
// Counts passes afresh from the next row tick (a jump starts a new pass); rows and orders
// already seen stay. Only from the thread that renders.
void RestartPassCount(Player* player);
// One tick of the song (its tick handler) starting at output frame frame, watched.
void PassWatchTick(Player* player, const Song* song, uint64_t frame);
