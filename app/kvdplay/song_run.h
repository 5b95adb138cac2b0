#pragma once
// One song rendered offline by its player (player/kvdplayer.h's PlayerRender: no device, no
// thread), which watches where its passes end and which row starts where. Render and play go
// through here. Its frames count from the start, or from the last jump, as handed out here.
#include <cstdint>
#include <vector>

#include "player/kvdplayer.h"

struct SongRun {
    Player* player = nullptr;
    bool playing = false;
    bool wantsFloat = false;          // the float frames (and stems) are kept too
    std::vector<int16_t> frames;      // the last frames rendered, not yet taken
    std::vector<float> mix;           // the same frames in float, when wanted
    // Each stem's frames, when the player makes stems: two sets, rendered into in turn, so that
    // the stems of one chunk stay while the next chunk is rendered.
    std::vector<std::vector<float>> stems[2];
    std::vector<float*> stemPointers;
    int stemSet = 0;                  // the set the last chunk went into
    uint64_t chunk = 0;               // frames rendered at a time
    uint64_t ready = 0;               // how many of them
    uint64_t rendered = 0;            // frames the player has rendered since the start
    uint64_t origin = 0;              // the player's frame at position 0
};

// Starts the player's song at rate from startOrder; its passes end after passes passes (0:
// never). False when the song cannot be rendered at that rate.
bool StartSongRun(SongRun& run, Player* player, uint32_t rate, int passes, int startOrder);
// Keeps the float frames and the stems (player/kvdplayer.h's PlayerRenderTo) as well; call
// after StartSongRun.
void SongRunKeepFloat(SongRun& run);
// The next frames (16-bit stereo), at most maxFrames; rendered here when none are waiting.
bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count);
// After a peek, with SongRunKeepFloat: the same frames in float, and stem k's. A stem's frames
// stay where they are until the peek after next renders.
const float* SongRunMix(const SongRun& run);
const float* SongRunStem(const SongRun& run, int stem);
void SongRunTake(SongRun& run, uint64_t count);
// Renders and drops frames until the position is frame (nothing when it is there or past).
// False when the song ended first.
bool SongRunSkipTo(SongRun& run, uint64_t frame);
// Frames handed out since the start or the last jump.
uint64_t SongRunPosition(const SongRun& run);
// Where the wanted passes end, once rendering has come that far; PLAYER_NO_FRAME before.
uint64_t SongRunEndFrame(const SongRun& run);
// The row playing at a frame of the run (order and row -1 when none is known).
PlayerRowStart SongRunRowAt(const SongRun& run, uint64_t frame);
// Goes on at order from the next row tick (a jump), counting frames and passes from there as
// from a new start; frames rendered but not taken are dropped. False outside the song.
bool SongRunJumpToOrder(SongRun& run, int order);
// Ends the run; the song stays loaded.
void StopSongRun(SongRun& run);
