#pragma once
// One song rendered offline by its player (player/kvdplayer.h's PlayerRender: no device, no
// thread), with the tick watch noting where its passes end. Render, play and the length
// measure go through here; this and tick_watch.cpp are where kvdplay reaches below the player's
// header, for the one thing it does not give: the frame at which a pass ends, at any rate.
#include <cstdint>
#include <vector>

#include "app/kvdplay/tick_watch.h"

struct Player;
struct ModuleInput;

struct SongRun {
    Player* player = nullptr;
    uint32_t rate = 0;
    bool playing = false;
    uint64_t position = 0;            // frames handed out so far
    std::vector<int16_t> frames;      // the last frames rendered, not yet taken
    uint64_t ready = 0;               // how many of them
    int passes = 0;
};

// Starts the player's song at rate from startOrder; its passes end after passes passes (0:
// never). False when the song cannot be rendered at that rate.
bool StartSongRun(SongRun& run, Player* player, uint32_t rate, int passes, int startOrder);
// The next frames (16-bit stereo), at most maxFrames; rendered here when none are waiting.
bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count);
void SongRunTake(SongRun& run, uint64_t count);
uint64_t SongRunPosition(const SongRun& run);
// Where the wanted passes end, once rendering has come that far; NO_FRAME before.
uint64_t SongRunEndFrame(const SongRun& run);
// Goes on at order from the next row tick (a jump), counting frames and passes from there as
// from a new start; frames rendered but not taken are dropped. False outside the song.
bool SongRunJumpToOrder(SongRun& run, int order);
// Ends the run; the song stays loaded.
void StopSongRun(SongRun& run);

// The frames that passes passes take at rate, measured by rendering a copy of the song loaded
// from input's bytes; NO_FRAME when they do not end within capFrames. orderStarts, when not
// null, gets the first frame of each of the 256 orders (NO_FRAME for those not played).
uint64_t MeasurePassFrames(const ModuleInput& input, uint32_t rate, int passes, uint64_t capFrames,
                           uint64_t* orderStarts);
