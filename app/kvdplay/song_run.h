#pragma once
// One song playing offline: the output driver on the headless sound device, followed frame by
// frame (app/offline/device_follower.h), with the tick watch noting where its passes end. This
// and song_facts.cpp are where kvdplay reaches into the player; render, play and the length
// measure go through here.
#include <cstdint>

#include "app/kvdplay/tick_watch.h"
#include "app/offline/device_follower.h"

struct Song;
struct ModuleInput;

struct SongRun {
    Song* song = nullptr;
    uint32_t rate = 0;
    bool playing = false;
    DeviceFollower follower;
};

// Opens the driver at rate and starts song from startOrder; the run ends after passes passes
// (0: never). False when the driver cannot open at that rate.
bool StartSongRun(SongRun& run, Song* song, uint32_t rate, int passes, int startOrder);
// The next rendered frames (16-bit stereo), at most maxFrames; waits for them.
bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count);
void SongRunTake(SongRun& run, uint64_t count);
// No frame beyond this will be wanted (the fill thread then mixes no further than it must).
void SongRunSetEnd(SongRun& run, uint64_t frames);
// Frames handed out so far.
uint64_t SongRunPosition(const SongRun& run);
// Where the wanted passes end, once the fill thread has come that far; NO_FRAME before.
uint64_t SongRunEndFrame(const SongRun& run);
// Stops playback and closes the driver; the song stays loaded.
void StopSongRun(SongRun& run);

// The frames that passes passes take at rate, measured by playing a copy of the song loaded
// from input's bytes (a run changes a song's state, so the song to be played is not used);
// NO_FRAME when they do not end within capFrames. orderStarts, when not null, gets the first
// frame of each of the 256 orders (NO_FRAME for those not played).
uint64_t MeasurePassFrames(const ModuleInput& input, uint32_t rate, int passes, uint64_t capFrames,
                           uint64_t* orderStarts);
