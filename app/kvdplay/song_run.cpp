#include "app/kvdplay/song_run.h"

#include <algorithm>

#include "app/offline/module_input.h"
#include "player/kvdplayer.h"
#include "player/player.h"

namespace {

// Frames rendered at a time: large enough that the loop costs nothing beside the mixing.
constexpr uint64_t CHUNK_FRAMES = 16384;

}  // namespace

bool StartSongRun(SongRun& run, Player* player, uint32_t rate, int passes, int startOrder) {
    run = {};
    if (!player || !PlayerBeginRender(player, rate)) return false;
    run.player = player;
    run.rate = rate;
    run.passes = passes;
    // The watch wraps the song's tick handler; the player's own song is the one it plays.
    WatchSong(player->song, passes);
    if (startOrder > 0) PlayerJumpToOrder(player, startOrder);
    run.frames.resize(CHUNK_FRAMES * 2);
    run.playing = true;
    return true;
}

bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count) {
    if (!run.playing) return false;
    if (run.ready == 0) {
        run.ready = uint64_t(PlayerRender(run.player, run.frames.data(), int32_t(CHUNK_FRAMES)));
        if (run.ready == 0) return false;
    }
    *frames = run.frames.data() + (CHUNK_FRAMES - run.ready) * 2;
    *count = std::min(run.ready, maxFrames);
    return true;
}

void SongRunTake(SongRun& run, uint64_t count) {
    count = std::min(count, run.ready);
    run.ready -= count;
    run.position += count;
}

uint64_t SongRunPosition(const SongRun& run) { return run.position; }

uint64_t SongRunEndFrame(const SongRun&) { return PassEndFrame(); }

bool SongRunJumpToOrder(SongRun& run, int order) {
    if (!run.playing || !PlayerJumpToOrder(run.player, order)) return false;
    UnwatchSong(run.player->song);
    WatchSong(run.player->song, run.passes);
    run.ready = 0;
    run.position = 0;
    return true;
}

void StopSongRun(SongRun& run) {
    if (!run.playing) return;
    UnwatchSong(run.player->song);
    run.playing = false;
}

uint64_t MeasurePassFrames(const ModuleInput& input, uint32_t rate, int passes, uint64_t capFrames,
                           uint64_t* orderStarts) {
    Player* player = LoadModuleBytes(input);
    if (!player) return NO_FRAME;
    SongRun run;
    uint64_t end = NO_FRAME;
    if (StartSongRun(run, player, rate, passes, 0)) {
        const int16_t* frames;
        uint64_t count;
        // The sound is dropped; only the ticks matter.
        while ((end = PassEndFrame()) == NO_FRAME && SongRunPosition(run) < capFrames &&
               SongRunPeek(run, UINT64_MAX, &frames, &count))
            SongRunTake(run, count);
        end = PassEndFrame();
        if (orderStarts)
            for (int i = 0; i < 256; ++i) orderStarts[i] = OrderStartFrame(i);
        StopSongRun(run);
    }
    FreeModule(player);
    return end;
}
