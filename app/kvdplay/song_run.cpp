#include "app/kvdplay/song_run.h"

#include <algorithm>

namespace {

// Frames rendered at a time: large enough that the loop costs nothing beside the mixing. Stems
// take more at a time, up to 8 MiB of them in each set: each stem is written in pieces of a
// chunk, and the file system's cost of a write call weighs more than the cache's of a larger chunk.
constexpr uint64_t CHUNK_FRAMES = 16384;
constexpr uint64_t STEM_CHUNK_FRAMES = 65536;
constexpr uint64_t STEM_BYTES = 8 << 20;

// Points the player's stems at the other set.
void NextStemSet(SongRun& run) {
    run.stemSet ^= 1;
    run.stemPointers.clear();
    for (auto& stem : run.stems[run.stemSet]) run.stemPointers.push_back(stem.data());
}

}  // namespace

bool StartSongRun(SongRun& run, Player* player, uint32_t rate, int passes, int startOrder) {
    run = {};
    if (!player) return false;
    PlayerWatchPasses(player, passes);
    if (!PlayerBeginRender(player, rate)) return false;
    run.player = player;
    if (startOrder > 0) PlayerJumpToOrder(player, startOrder);
    run.chunk = CHUNK_FRAMES;
    run.frames.resize(run.chunk * 2);
    run.playing = true;
    return true;
}

bool SongRunPeek(SongRun& run, uint64_t maxFrames, const int16_t** frames, uint64_t* count) {
    if (!run.playing) return false;
    if (run.ready == 0) {
        if (!run.stemPointers.empty()) NextStemSet(run);
        run.ready = uint64_t(PlayerRenderTo(run.player, run.frames.data(), run.wantsFloat ? run.mix.data() : nullptr,
                                            run.stemPointers.empty() ? nullptr : run.stemPointers.data(),
                                            int32_t(run.chunk)));
        if (run.ready == 0) return false;
        run.rendered += run.ready;
    }
    *frames = run.frames.data() + (run.chunk - run.ready) * 2;
    *count = std::min(run.ready, maxFrames);
    return true;
}

void SongRunKeepFloat(SongRun& run) {
    run.wantsFloat = true;
    const int32_t stems = PlayerStemCount(run.player);
    // Nothing is waiting yet (a run keeps its float frames from the start), so the chunk can
    // change here.
    if (stems > 0 && run.ready == 0) {
        const uint64_t fit = STEM_BYTES / (uint64_t(stems) * 2 * sizeof(float));
        run.chunk = std::clamp(fit & ~uint64_t(4095), CHUNK_FRAMES / 4, STEM_CHUNK_FRAMES);
        run.frames.resize(run.chunk * 2);
    }
    run.mix.resize(run.chunk * 2);
    for (auto& set : run.stems) set.assign(size_t(stems), std::vector<float>(run.chunk * 2));
    NextStemSet(run);
}

const float* SongRunMix(const SongRun& run) { return run.mix.data() + (run.chunk - run.ready) * 2; }

const float* SongRunStem(const SongRun& run, int stem) {
    return run.stems[run.stemSet][size_t(stem)].data() + (run.chunk - run.ready) * 2;
}

void SongRunTake(SongRun& run, uint64_t count) {
    count = std::min(count, run.ready);
    run.ready -= count;
}

bool SongRunSkipTo(SongRun& run, uint64_t frame) {
    while (SongRunPosition(run) < frame) {
        const int16_t* frames;
        uint64_t count;
        if (!SongRunPeek(run, frame - SongRunPosition(run), &frames, &count)) return false;
        SongRunTake(run, count);
    }
    return true;
}

uint64_t SongRunPosition(const SongRun& run) { return run.rendered - run.origin - run.ready; }

// After a jump the player counts passes afresh from the order jumped to, which it plays after
// the origin: the end lies at or after it.
uint64_t SongRunEndFrame(const SongRun& run) {
    if (!run.playing) return PLAYER_NO_FRAME;
    const uint64_t end = PlayerPassEndFrame(run.player);
    return end == PLAYER_NO_FRAME ? end : end - std::min(end, run.origin);
}

PlayerRowStart SongRunRowAt(const SongRun& run, uint64_t frame) {
    if (!run.playing) return {0, -1, -1};
    PlayerRowStart row = PlayerRowAtFrame(run.player, run.origin + frame);
    row.frame -= std::min(row.frame, run.origin);
    return row;
}

bool SongRunJumpToOrder(SongRun& run, int order) {
    if (!run.playing || !PlayerJumpToOrder(run.player, order)) return false;
    run.origin = run.rendered;
    run.ready = 0;
    return true;
}

void StopSongRun(SongRun& run) { run.playing = false; }
