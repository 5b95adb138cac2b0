#include "app/kvdplay/song_run.h"

#include "app/offline/module_input.h"
#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/module_file.h"
#include "player/song.h"

namespace {

// The headless device, whose fill thread sleeps until the follower moves it on.
void InstallOfflinePlatform() {
    static Platform platform = *HeadlessPlatform();
    platform.sleepMs = FollowerSleepMs;
    InstallPlatform(&platform);
    // The driver opens only with a complete file table; the memory file is the one kvdplay uses.
    SetModuleFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
}

}  // namespace

bool StartSongRun(SongRun& run, Song* song, uint32_t rate, int passes, int startOrder) {
    run = {};
    InstallOfflinePlatform();
    if (!song || !OpenAudioDevice(rate)) return false;
    if (startOrder < 0 || startOrder >= song->songLength) startOrder = 0;
    run.song = song;
    run.rate = rate;
    WatchSong(song, passes, startOrder);
    FollowerStart(run.follower);
    if (!StartPlayback(song)) {
        CloseAudioDevice();
        UnwatchSong(song);
        return false;
    }
    run.playing = true;
    return true;
}

bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count) {
    return run.playing && FollowerPeek(run.follower, maxFrames, -1, frames, count);
}

void SongRunTake(SongRun& run, uint64_t count) { FollowerTake(run.follower, count); }

void SongRunSetEnd(SongRun& run, uint64_t frames) { FollowerSetLimit(run.follower, frames); }

uint64_t SongRunPosition(const SongRun& run) { return run.follower.taken; }

uint64_t SongRunEndFrame(const SongRun&) { return PassEndFrame(); }

void StopSongRun(SongRun& run) {
    if (!run.playing) return;
    FollowerFinish();   // the fill thread notices a stop only between its sleeps
    StopPlayback(run.song);
    CloseAudioDevice();
    UnwatchSong(run.song);
    run.playing = false;
}

uint64_t MeasurePassFrames(const ModuleInput& input, uint32_t rate, int passes, uint64_t capFrames,
                           uint64_t* orderStarts) {
    Song* song = LoadModuleBytes(input);
    if (!song) return NO_FRAME;
    SongRun run;
    uint64_t end = NO_FRAME;
    if (StartSongRun(run, song, rate, passes, 0)) {
        const int16_t* frames;
        uint64_t count;
        // The sound is dropped; only the fill thread's ticks matter.
        while ((end = PassEndFrame()) == NO_FRAME && SongRunPosition(run) < capFrames &&
               SongRunPeek(run, UINT64_MAX, &frames, &count))
            SongRunTake(run, count);
        end = PassEndFrame();
        if (orderStarts)
            for (int i = 0; i < 256; ++i) orderStarts[i] = OrderStartFrame(i);
        StopSongRun(run);
    }
    FreeModule(song);
    return end;
}
