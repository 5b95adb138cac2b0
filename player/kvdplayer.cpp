// The player as a program uses it (kvdplayer.h): a player record with its own song, loading
// with a size limit, offline rendering block by block exactly as the driver fills its ring, the
// song's facts, where passes end, and the intro's start through a sound device.
//
// Index: the player; loading; offline rendering and position; facts; passes; playing.
#include "player/kvdplayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "player/driver.h"
#include "player/formats/formats.h"
#include "player/mixer.h"
#include "player/module_file.h"
#include "player/pass_watch.h"
#include "player/player.h"
#include "player/song.h"

static_assert(PLAYER_NAME_BYTES == NAME_BYTES, "the facts hold the song's names whole");
static_assert(PLAYER_MAX_ORDERS == MAX_ORDERS, "the facts hold the whole order table");

static_assert(PLAYER_NO_FRAME == NO_FRAME, "the pass watch and the public header mean the same frame");

namespace {

// The pass length is measured at the intro's highest rate: its ticks come closest to the exact
// 2.5 / bpm seconds. A song that has not come round after 30 minutes has no length.
constexpr uint32_t PASS_RATE = 44100;
constexpr uint64_t PASS_CAP_FRAMES = uint64_t{30} * 60 * PASS_RATE;

// Makes song the player's own, in place of the one it had (which stops first if it plays).
bool Adopt(Player* player, Song* song) {
    if (!song) return false;
    if (player->song) FreeSong(player, player->song);
    player->song = song;
    player->subsong = {};
    return true;
}

// The taps' storage for the output format: the stems asked for (one track per played channel,
// or per instrument) and the frames that muted voices go into, a block of each.
void PrepareTaps(Player* player) {
    MixTaps& taps = player->taps;
    const Song* song = player->song;
    const bool wanted = taps.stemCount != 0;
    taps.stemCount = !wanted ? 0 : taps.stemsByInstrument ? song->instrumentCount : PlayedChannelCount(song);
    taps.stemStride = 2 * player->blockFrames;
    taps.sampleInstruments.clear();
    if (taps.stemsByInstrument)
        for (int32_t i = 0; i < song->instrumentCount; ++i)
            for (int32_t k = 0; k < song->instruments[i].sampleCount; ++k)
                taps.sampleInstruments.push_back({song->instruments[i].samples[k], i});
    std::sort(taps.sampleInstruments.begin(), taps.sampleInstruments.end());
    taps.storage.reset(new float[size_t(taps.stemCount + 1) * size_t(taps.stemStride)]());
    taps.stems = taps.stemCount > 0 ? taps.storage.get() : nullptr;
    taps.discard = taps.storage.get() + size_t(taps.stemCount) * size_t(taps.stemStride);
    taps.toTargets = false;
    taps.stemTargets.assign(size_t(taps.stemCount), nullptr);
}

}  // namespace

bool FreeSong(Player* player, Song* song) {
    if (!song) return false;
    // Only the player that plays this song stops; StopPlayback joins its fill thread, so no
    // block is being mixed from the song's samples when they go.
    if (player && player->driver.currentSong == song) StopPlayback(player);
    if (player && player->song == song) player->song = nullptr;
    ReleaseSong(song);
    return true;
}

// --- The player ---

Player* CreatePlayer(const SoundDevice* device) {
    Player* player = new (std::nothrow) Player();
    if (!player) return nullptr;
    if (device) player->device = *device;
    ResetVoices(player);
    return player;
}

void DestroyPlayer(Player* player) {
    if (!player) return;
    // A device this player never opened is left alone: it may serve another player.
    if (player->driver.deviceOpen) CloseAudioDevice(player);
    else if (player->driver.currentSong) StopPlayback(player);
    if (player->song) FreeSong(player, player->song);
    delete player;
}

// --- Loading ---

namespace {

// Every program reads a module's bytes by one policy, refusing a file from its first bytes when
// no format's probe accepts them.
bool LooksLikeModule(const uint8_t* head, int32_t headBytes, int64_t statedSize) {
    return FindFormat(head, headBytes, statedSize) != nullptr;
}

}  // namespace

ModuleReadStatus ReadModuleBytes(const char* path, int64_t maxBytes, ModuleBytes* out) {
    return ReadWholeFile(path, maxBytes, LooksLikeModule, out);
}

// Whether the first bytes could begin a module: the probes judge them once they have all they look at.
bool PlayerMayBeModule(const uint8_t* head, int64_t size) {
    if (!head || size < 0) return false;
    const int32_t n = int32_t(size < MODULE_PROBE_BYTES ? size : MODULE_PROBE_BYTES);
    // Until the probes have all they look at, a stream may still turn out to be a module.
    if (n < MODULE_PROBE_BYTES) return true;
    return FindFormat(head, n, -1) != nullptr;
}

bool PlayerLoadFile(Player* player, const char* path, int64_t maxBytes) {
    if (!player) return false;
    ModuleBytes bytes;
    const ModuleReadStatus status = ReadModuleBytes(path, maxBytes, &bytes);
    if (status != ModuleReadStatus::Ok) {
        player->lastLoadError = ModuleReadReason(status);
        return false;
    }
    return PlayerLoadBytes(player, &bytes);
}

bool PlayerLoadBytes(Player* player, ModuleBytes* bytes) {
    if (!bytes) return false;
    uint8_t* data = bytes->data;
    const int64_t size = bytes->size;
    bytes->data = nullptr;
    bytes->size = 0;
    if (!player) {
        std::free(data);
        return false;
    }
    // Read straight into the buffer the song loads from: a large file is held once, not twice.
    return Adopt(player, CreateSongFromOwnedMemory(player, data, int32_t(size)));
}

bool PlayerLoadMemory(Player* player, const void* data, int64_t size) {
    if (!player) return false;
    if (size < 0 || size > INT32_MAX) {
        player->lastLoadError = "the file is too large to be a module";
        return false;
    }
    return Adopt(player, CreateSongFromMemory(player, data, int32_t(size)));
}

const char* PlayerLoadError(const Player* player) { return LastLoadError(player); }

bool PlayerHasSong(const Player* player) { return player && player->song; }

// --- Offline rendering and position ---

bool PlayerBeginRender(Player* player, uint32_t rate) {
    if (!player || !player->song) return false;
    if (rate < MIN_OUTPUT_RATE || rate > MAX_OUTPUT_RATE) return false;
    // A live playback ends here; the device, if open, keeps its own ring.
    if (player->driver.deviceOpen) CloseAudioDevice(player);
    else if (player->driver.currentSong) StopPlayback(player);
    SetOutputRate(player, rate);
    ResetSongPlay(player, player->song);
    BeginRing(player, player->song);
    PrepareTaps(player);
    player->offline = {true, 0};
    return true;
}

int32_t PlayerRender(Player* player, int16_t* frames, int32_t count) {
    if (!frames) return 0;
    return PlayerRenderTo(player, frames, nullptr, nullptr, count);
}

int32_t PlayerRenderTo(Player* player, int16_t* frames, float* mix, float* const* stems, int32_t count) {
    if (!player || !player->offline.active || count <= 0) return 0;
    const int32_t blockFrames = player->blockFrames;
    MixTaps& taps = player->taps;
    const bool allStems = stems && taps.stems && std::all_of(stems, stems + taps.stemCount, [](float* s) { return s; });
    int32_t done = 0;
    while (done < count) {
        bool direct = false;
        if (player->offline.blockFramesLeft == 0) {
            // A whole block taken at once: its stems are mixed straight into the caller's frames.
            direct = allStems && count - done >= blockFrames;
            if (direct)
                for (int32_t k = 0; k < taps.stemCount; ++k) taps.stemTargets[size_t(k)] = stems[k] + size_t(done) * 2;
            taps.toTargets = direct;
            FillBlock(player);
            taps.toTargets = false;
            player->offline.blockFramesLeft = blockFrames;
        }
        const int32_t block = (player->driver.writeBlock + BLOCK_COUNT - 1) % BLOCK_COUNT;
        const int32_t from = blockFrames - player->offline.blockFramesLeft;
        const int32_t n = std::min(player->offline.blockFramesLeft, count - done);
        const size_t at = (size_t(block) * blockFrames + from) * 2;
        if (frames) std::memcpy(frames + size_t(done) * 2, player->driver.ringBuffer.get() + at, size_t(n) * 4);
        // The block's float frames stay in the mix area (and its stems in theirs) until the block
        // is rendered again.
        if (mix) std::memcpy(mix + size_t(done) * 2, player->driver.mixArea + at, size_t(n) * 8);
        if (stems && taps.stems && !direct)
            for (int32_t k = 0; k < taps.stemCount; ++k)
                if (stems[k])
                    std::memcpy(stems[k] + size_t(done) * 2, taps.stems + size_t(k) * taps.stemStride + size_t(from) * 2,
                                size_t(n) * 8);
        player->offline.blockFramesLeft -= n;
        done += n;
    }
    return done;
}

// --- What is heard ---

void PlayerSetMutedChannels(Player* player, uint64_t mask) {
    if (player) player->taps.mutedChannels = mask;
}

void PlayerSetInterpolation(Player* player, PlayerInterpolation interpolation) {
    if (player) player->taps.interpolation = MixInterpolation(uint8_t(interpolation));
}

void PlayerSetStems(Player* player, PlayerStems stems) {
    if (!player) return;
    player->taps.stemsByInstrument = stems == PlayerStems::ByInstrument;
    player->taps.stemCount = stems == PlayerStems::None ? 0 : -1;   // counted by PrepareTaps
}

int32_t PlayerStemCount(const Player* player) {
    return player && player->taps.stems ? player->taps.stemCount : 0;
}

PlayerPosition PlayerGetPosition(const Player* player) {
    if (!player || !player->song) return {0, 0, 0};
    return {player->play.currentOrder, player->play.currentRow, player->play.tick};
}

bool PlayerJumpToOrder(Player* player, int32_t order) {
    if (!player || !player->song || order < 0 || order >= PlayedOrderCount(player->song)) return false;
    PlayState& play = player->play;
    play.nextOrder = order;
    play.nextRow = 0;
    play.tick = 0;
    play.patternDelayTicks = 0;
    play.patternDelayRows = 0;
    RestartPassCount(player);
    return true;
}

// --- The patterns ---

int32_t PlayerPatternRows(const Player* player, int32_t order) {
    if (!player || !player->song || order < 0 || order >= PlayedOrderCount(player->song)) return 0;
    const Song* song = player->song;
    const int32_t pattern = song->orderTable[order];
    return pattern < song->patternCount ? song->patterns[pattern].rows : 0;
}

bool PlayerGetCell(const Player* player, int32_t order, int32_t row, int32_t channel, PlayerCell* cell) {
    if (!cell || row < 0 || row >= PlayerPatternRows(player, order)) return false;
    const Song* song = player->song;
    if (channel < 0 || channel >= song->channelCount) return false;
    const Pattern& p = song->patterns[song->orderTable[order]];
    if (!p.cells) return false;
    const uint8_t* c = p.cells + (size_t(row) * size_t(song->channelCount) + size_t(channel)) * CELL_BYTES;
    *cell = {c[0], c[1], c[2], c[3], c[4]};
    return true;
}

int32_t PlayerChannelLevel(const Player* player, int32_t channel) {
    if (!player || channel < 0 || channel >= MAX_CHANNELS) return 0;
    int32_t level = 0;
    for (const MixVoice* v : {&player->voices[channel], &player->voices[channel + MAX_CHANNELS]})
        if (v->sample) level += std::max(v->leftTarget, v->rightTarget);
    return std::min(level, 255);
}

// --- Facts ---

bool PlayerGetSongInfo(const Player* player, PlayerSongInfo* info) {
    if (!player || !player->song || !info) return false;
    const Song* song = player->song;
    *info = {};
    const char* format = song->format == SongFormat::MOD ? "MOD"
                         : song->format == SongFormat::S3M ? "S3M"
                         : song->format == SongFormat::IT  ? "IT"
                                                           : "XM";
    std::snprintf(info->format, sizeof info->format, "%s", format);
    info->instrumentMode = song->format == SongFormat::XM || song->instrumentMode;
    info->instrumentsAreSamples = !info->instrumentMode;
    info->songSampleCount = song->sampleCount;
    info->message = song->message;
    for (int32_t i = 0; i < song->sampleCount; ++i) {
        if (song->samples[i].length > 0) info->sampleCount += 1;
        info->sampleFrames += song->samples[i].length;
    }
    std::memcpy(info->name, song->name, sizeof info->name);
    std::memcpy(info->trackerName, song->trackerName, sizeof info->trackerName);
    info->channelCount = song->channelCount;
    info->storedPatternCount = song->storedPatternCount;
    info->playedPatternCount = song->usedPatternCount;
    info->instrumentCount = song->instrumentCount;
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        info->sampleCount += instrument.sampleCount;
        for (int32_t k = 0; k < instrument.sampleCount; ++k) info->sampleFrames += instrument.samples[k]->length;
    }
    info->songLength = song->songLength;
    info->restartPosition = song->restartPosition;
    std::memcpy(info->orderTable, song->orderTable, sizeof info->orderTable);
    info->linearFrequencies = (song->flags & SONG_LINEAR_FREQUENCIES) != 0;
    info->initialSpeed = song->defaultSpeed;
    info->initialTempo = song->defaultBpm;
    info->fileTempo = song->fileBpm;
    info->initialGlobalVolume = song->initialGlobalVolume;
    info->missingBytes = song->missingBytes;
    return true;
}

namespace {

void SampleInfo(const Sample* sample, PlayerSampleInfo* out) {
    std::memcpy(out->name, sample->name, sizeof out->name);
    out->frames = sample->length;
    out->middleCRate = sample->middleCRate;
    out->adlib = sample->kind == SAMPLE_ADLIB;
    out->loop = sample->loopLength == 0 ? 'n' : sample->loopType == LOOP_FORWARD ? 'f' : sample->loopType == LOOP_PINGPONG ? 'p' : 'n';
    out->loopStart = out->loop == 'n' ? 0 : sample->loopStart;
    out->loopLength = out->loop == 'n' ? 0 : sample->loopLength;
    out->bits = sample->storedBits ? sample->storedBits : 16;
}

}  // namespace

bool PlayerGetInstrumentInfo(const Player* player, int32_t index, PlayerInstrumentInfo* info) {
    if (!player || !player->song || !info || index < 0 || index >= player->song->instrumentCount) return false;
    const Instrument& instrument = player->song->instruments[index];
    *info = {};
    std::memcpy(info->name, instrument.name, sizeof info->name);
    const Song* song = player->song;
    if (song->samples) {
        // The samples the keyboard names, in the song's order.
        for (int32_t i = 0; i < song->sampleCount && info->sampleCount < MAX_SAMPLES_PER_INSTRUMENT; ++i) {
            bool played = false;
            for (const Sample* s : instrument.keyboardSamples) played |= s == &song->samples[i];
            if (!played) continue;
            info->sampleNumbers[info->sampleCount] = i + 1;
            SampleInfo(&song->samples[i], &info->samples[info->sampleCount++]);
        }
        return true;
    }
    info->sampleCount = instrument.sampleCount;
    for (int32_t k = 0; k < instrument.sampleCount && k < MAX_SAMPLES_PER_INSTRUMENT; ++k)
        SampleInfo(instrument.samples[k], &info->samples[k]);
    return true;
}

bool PlayerGetSampleInfo(const Player* player, int32_t index, PlayerSampleInfo* info) {
    if (!player || !player->song || !info || index < 0 || index >= player->song->sampleCount) return false;
    *info = {};
    SampleInfo(&player->song->samples[index], info);
    return true;
}

// --- Passes ---

void PlayerWatchPasses(Player* player, int32_t passes) {
    if (player) player->passWatch.passesWanted.store(passes < 0 ? 0 : passes, std::memory_order_relaxed);
}

uint64_t PlayerPassEndFrame(const Player* player) {
    return player ? player->passWatch.passEnd.load(std::memory_order_acquire) : PLAYER_NO_FRAME;
}

PlayerRowStart PlayerRowAtFrame(const Player* player, uint64_t frame) {
    PlayerRowStart best = {0, -1, -1};
    if (!player) return best;
    const PassWatch& w = player->passWatch;
    const uint64_t n = w.rowTicks.load(std::memory_order_acquire);
    for (uint64_t k = n > ROW_HISTORY ? n - ROW_HISTORY : 0; k < n; ++k) {
        const RowTickRecord& r = w.history[k % ROW_HISTORY];
        const uint64_t start = r.frame.load(std::memory_order_acquire);
        if (start == PLAYER_NO_FRAME || start > frame || (best.order >= 0 && start < best.frame)) continue;
        const int32_t order = r.order.load(std::memory_order_relaxed);
        const int32_t row = r.row.load(std::memory_order_relaxed);
        // Rewritten meanwhile (the renderer came round the history): not this tick.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (r.frame.load(std::memory_order_relaxed) != start) continue;
        best = {start, order, row};
    }
    return best;
}

// Plays the song's ticks, without mixing, on a scratch player through the pass watch; each tick
// lasts the frames FillBlock gives it, so the frames are those a render at the rate would have.
uint64_t PlayerMeasurePasses(Player* player, uint32_t rate, int32_t passes, uint64_t capFrames, uint64_t* orderStarts) {
    return PlayerMeasurePassesFrom(player, rate, 0, passes, capFrames, orderStarts);
}

uint64_t PlayerMeasurePassesFrom(Player* player, uint32_t rate, int32_t startOrder, int32_t passes, uint64_t capFrames,
                                 uint64_t* orderStarts) {
    if (orderStarts) std::fill(orderStarts, orderStarts + MAX_ORDERS, PLAYER_NO_FRAME);
    // The song is read-only, but a measure while the device plays would compete for the processor.
    if (!player || !player->song || player->driver.fillThread.joinable()) return PLAYER_NO_FRAME;
    const Song* song = player->song;
    Player* scratch = CreatePlayer(nullptr);
    if (!scratch) return PLAYER_NO_FRAME;
    if (!SetOutputRate(scratch, rate)) {
        DestroyPlayer(scratch);
        return PLAYER_NO_FRAME;
    }
    ResetSongPlay(scratch, song);
    scratch->subsong = player->subsong;
    PlayerWatchPasses(scratch, passes);
    ResetPassWatch(scratch, song);
    if (startOrder > 0 && startOrder < PlayedOrderCount(song)) {
        // As PlayerJumpToOrder does before the first row tick.
        scratch->play.nextOrder = startOrder;
        scratch->play.nextRow = 0;
        RestartPassCount(scratch);
    }
    const PassWatch& w = scratch->passWatch;
    uint64_t frame = 0;
    while (w.passEnd.load(std::memory_order_relaxed) == PLAYER_NO_FRAME && frame < capFrames) {
        PassWatchTick(scratch, song, frame);
        frame += uint64_t(FramesPerTick(scratch));
    }
    const uint64_t end = w.passEnd.load(std::memory_order_relaxed);
    if (orderStarts) std::copy(std::begin(w.orderStart), std::end(w.orderStart), orderStarts);
    DestroyPlayer(scratch);
    return end;
}

namespace {

double PassSeconds(uint64_t end) { return end == PLAYER_NO_FRAME ? -1.0 : double(end) / PASS_RATE; }

// Finds the subsongs in order: each starts at the first order entry that none before it plays,
// and plays until it comes to an order that an earlier one plays (it then goes back to its own
// first). Writes up to maxSubsongs first orders and, with seconds, the length of each one's pass
// (measured as it is found); with fence, the fence of subsong number fenceOf (1 for the first).
// Returns how many were found.
int32_t FindSubsongs(Player* player, int32_t* firstOrders, double* seconds, int32_t maxSubsongs, int32_t fenceOf,
                     SubsongFence* fence) {
    const Song* song = player->song;
    const int32_t orders = PlayedOrderCount(song);
    const SubsongFence chosen = player->subsong;
    SubsongFence reached;
    std::vector<uint64_t> starts(MAX_ORDERS);
    int32_t count = 0;
    for (int32_t first = 0; first < orders && count < maxSubsongs; ++first) {
        // An order entry of no stored pattern (a marker, or a pattern the file lacks) separates
        // subsongs and starts none.
        if (HoldsOrder(reached, first) || song->orderTable[first] >= song->storedPatternCount) continue;
        reached.firstOrder = first;
        if (++count == fenceOf && fence) *fence = reached;
        if (firstOrders) firstOrders[count - 1] = first;
        const bool last = count == maxSubsongs;
        if (last && !seconds) break;   // what it reaches matters to no later subsong
        player->subsong = reached;
        const uint64_t end = PlayerMeasurePassesFrom(player, PASS_RATE, first, 1, PASS_CAP_FRAMES, starts.data());
        if (seconds) seconds[count - 1] = PassSeconds(end);
        if (last) break;
        for (int32_t k = 0; k < orders; ++k)
            if (starts[size_t(k)] != PLAYER_NO_FRAME) AddOrder(reached, k);
        AddOrder(reached, first);
    }
    player->subsong = chosen;
    return count;
}

}  // namespace

int32_t PlayerSubsongs(Player* player, int32_t* firstOrders, int32_t maxSubsongs, double* seconds) {
    if (!player || !player->song || maxSubsongs < 1) return 0;
    return FindSubsongs(player, firstOrders, seconds, maxSubsongs, 0, nullptr);
}

int32_t PlayerChooseSubsong(Player* player, int32_t subsong) {
    if (!player || !player->song || subsong < 0) return -1;
    if (subsong == 0) {
        player->subsong = {};
        return 0;
    }
    SubsongFence fence;
    if (FindSubsongs(player, nullptr, nullptr, subsong, subsong, &fence) < subsong) return -1;
    player->subsong = subsong == 1 ? SubsongFence{} : fence;
    return fence.firstOrder;
}

double PlayerPassSecondsFrom(Player* player, int32_t startOrder) {
    return PassSeconds(PlayerMeasurePassesFrom(player, PASS_RATE, startOrder, 1, PASS_CAP_FRAMES, nullptr));
}

double PlayerPassSeconds(Player* player) {
    return PassSeconds(PlayerMeasurePasses(player, PASS_RATE, 1, PASS_CAP_FRAMES, nullptr));
}

// --- Playing through the sound device ---

bool StartMusic(Player* player, const char* fileName, uint32_t sampleRate) {
    if (!player) return false;
    UseMemoryFiles(player);
    if (!OpenAudioDevice(player, sampleRate)) return false;
    Adopt(player, CreateSong(player, fileName));
    return true;
}

bool PlayerStartPlayback(Player* player) { return player && StartPlayback(player, player->song); }

void PlayerCloseDevice(Player* player) { CloseAudioDevice(player); }

void PlayerPump(Player* player) { PumpPlayback(player); }

uint64_t PlayerRenderedBlocks(const Player* player) { return RenderedBlockCount(player); }

int32_t PlayerBlockFrames(const Player* player) { return player ? player->blockFrames : 0; }

int32_t PlayerRingFrames(const Player* player) { return player ? player->ringFrames : 0; }

const int16_t* PlayerRing(const Player* player) { return PlaybackRing(player); }
