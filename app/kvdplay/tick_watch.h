#pragma once
// Watches a song's ticks from inside its tick handler, for kvdplay's render and play: where one
// pass of the song ends, and which order and row start at which output frame. The watch wraps
// the song's tickHandler, so it runs on whichever thread renders, and publishes through
// atomics that any thread may read.
#include <cstdint>

struct Song;

constexpr uint64_t NO_FRAME = UINT64_MAX;

// Wraps song->tickHandler; call before playing or rendering. One song at a time. passes: how
// many passes PassEndFrame waits for (0: none, the song plays on for ever).
void WatchSong(Song* song, int passes = 1);
// Gives the song its own tick handler back; call after StopPlayback, before watching it again.
void UnwatchSong(Song* song);
// The output frame at which the given number of passes have played, or NO_FRAME while they have
// not. A pass ends at the first row tick that would play an (order, row) already played in
// that pass, which then starts the next one; rows repeated by a pattern loop (E6y) do not count.
uint64_t PassEndFrame();
// The output frame at which the first row of an order first played, or NO_FRAME.
uint64_t OrderStartFrame(int order);

struct RowAtFrame {
    uint64_t frame;   // output frame where the row tick started
    int32_t order;
    int32_t row;
};
// The latest row tick at or before the given output frame, among the last 1024 row ticks
// (about two seconds at the fastest speed); order and row -1 before the first.
RowAtFrame RowPlayingAt(uint64_t frame);
