// The player as a program uses it (kvdplayer.h): a player record with its own song, loading
// with a size limit, offline rendering block by block exactly as the driver fills its ring, the
// song's facts and the length of one pass, and the intro's start through a sound device.
//
// Index: the player; loading; offline rendering and position; facts; pass length; playing.
#include "player/kvdplayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "player/driver.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace {

// The pass length is measured at the intro's highest rate: its ticks come closest to the exact
// 2.5 / bpm seconds. A song that has not come round after 30 minutes has no length.
constexpr uint32_t PASS_RATE = 44100;
constexpr uint64_t PASS_CAP_FRAMES = uint64_t{30} * 60 * PASS_RATE;

// Makes song the player's own, in place of the one it had.
bool Adopt(Player* player, Song* song) {
    if (!song) return false;
    if (player->song) FreeSong(player, player->song);
    player->song = song;
    return true;
}

}  // namespace

void ResetVoices(Player* player) {
    if (!player) return;
    std::memset(static_cast<void*>(player->voices), 0, sizeof player->voices);
    for (int i = 0; i < VOICE_COUNT; ++i) {
        player->voices[i].number = i;
        player->voices[i].stepInt = 1;
    }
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
    else if (player->driver.currentSong) StopPlayback(player, player->driver.currentSong);
    if (player->song) FreeSong(player, player->song);
    delete player;
}

// --- Loading ---

bool PlayerLoadFile(Player* player, const char* path, int64_t maxBytes) {
    if (!player) return false;
    if (!path) {
        player->lastLoadError = "no file name";
        return false;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        player->lastLoadError = "the file cannot be opened";
        return false;
    }
    // A folder opens but cannot be read (and reports a size of its own): try one byte first.
    long end = -1;
    const bool readable = std::fgetc(file) != EOF || !std::ferror(file);
    if (readable && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    const int64_t limit = std::min<int64_t>(maxBytes, INT32_MAX);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        player->lastLoadError = "the file cannot be read";
        return false;
    }
    if (end > limit) {
        std::fclose(file);
        player->lastLoadError = "the file is too large to be a module";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!read) {
        player->lastLoadError = "the file cannot be read";
        return false;
    }
    return PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size()));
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
    StopPlayback(player, player->song);
    if (player->driver.deviceOpen) CloseAudioDevice(player);
    SetOutputRate(player, rate);
    ResetSongPlay(player, player->song);
    BeginRing(player, player->song);
    player->offline = {true, 0};
    return true;
}

int32_t PlayerRender(Player* player, int16_t* frames, int32_t count) {
    if (!player || !player->offline.active || !frames || count <= 0) return 0;
    const int32_t blockFrames = player->blockFrames;
    int32_t done = 0;
    while (done < count) {
        if (player->offline.blockFramesLeft == 0) {
            FillBlock(player);
            player->offline.blockFramesLeft = blockFrames;
        }
        const int32_t block = (player->driver.writeBlock + BLOCK_COUNT - 1) % BLOCK_COUNT;
        const int32_t from = blockFrames - player->offline.blockFramesLeft;
        const int32_t n = std::min(player->offline.blockFramesLeft, count - done);
        const int16_t* source = player->driver.ringBuffer.get() + (size_t(block) * blockFrames + from) * 2;
        std::memcpy(frames + size_t(done) * 2, source, size_t(n) * 4);
        player->offline.blockFramesLeft -= n;
        done += n;
    }
    return done;
}

PlayerPosition PlayerGetPosition(const Player* player) {
    if (!player || !player->song) return {0, 0, 0};
    return {player->song->currentOrder, player->song->currentRow, player->song->tick};
}

bool PlayerJumpToOrder(Player* player, int32_t order) {
    if (!player || !player->song || order < 0 || order >= PlayedOrderCount(player->song)) return false;
    Song* song = player->song;
    song->nextOrder = order;
    song->nextRow = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    return true;
}

// --- Facts ---

bool PlayerGetSongInfo(const Player* player, PlayerSongInfo* info) {
    if (!player || !player->song || !info) return false;
    const Song* song = player->song;
    *info = {};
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
    return true;
}

bool PlayerGetInstrumentInfo(const Player* player, int32_t index, PlayerInstrumentInfo* info) {
    if (!player || !player->song || !info || index < 0 || index >= player->song->instrumentCount) return false;
    const Instrument& instrument = player->song->instruments[index];
    *info = {};
    std::memcpy(info->name, instrument.name, sizeof info->name);
    info->sampleCount = instrument.sampleCount;
    for (int32_t k = 0; k < instrument.sampleCount && k < MAX_SAMPLES_PER_INSTRUMENT; ++k)
        std::memcpy(info->sampleNames[k], instrument.samples[k]->name, sizeof info->sampleNames[k]);
    return true;
}

// --- Pass length ---

// Plays the song's ticks, without mixing, on a scratch player; each tick lasts the frames
// FillBlock gives it. The row tick that plays an (order, row) a second time ends the pass,
// except while a pattern loop (E6y) repeats the rows up to the one that jumped back.
double PlayerPassSeconds(Player* player) {
    // While the fill thread plays the song, its play fields are the thread's.
    if (!player || !player->song || player->driver.fillThread.joinable()) return -1.0;
    Song* song = player->song;
    const Song saved = *song;   // the play fields go back as they were
    Player* scratch = CreatePlayer(nullptr);
    if (!scratch) return -1.0;
    SetOutputRate(scratch, PASS_RATE);
    ResetSongPlay(scratch, song);

    int32_t rowsPerOrder = 1;
    for (int32_t p = 0; p < song->patternCount; ++p) rowsPerOrder = std::max(rowsPerOrder, song->patterns[p].rows);
    std::vector<bool> played(size_t(256) * size_t(rowsPerOrder), false);
    bool inPatternLoop = false;
    int32_t loopOrder = 0, loopRow = 0;
    uint64_t frame = 0;
    uint64_t passEnd = UINT64_MAX;
    while (passEnd == UINT64_MAX && frame < PASS_CAP_FRAMES) {
        if (song->tick == 0) {
            // The row this tick will play: the requested position where one is set; a break to a
            // row that the pattern does not have plays its row 0, as the sequencer does.
            const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->currentOrder;
            int32_t row = song->nextRow >= 0 ? song->nextRow : song->currentRow;
            if (order >= 0 && order < PlayedOrderCount(song) && song->orderTable[order] < song->patternCount &&
                row >= song->patterns[song->orderTable[order]].rows)
                row = 0;
            const bool looped = inPatternLoop && order == loopOrder && row <= loopRow;
            if (!looped) inPatternLoop = false;
            if (order >= 0 && order < 256 && row >= 0 && row < rowsPerOrder) {
                const size_t at = size_t(order) * size_t(rowsPerOrder) + size_t(row);
                if (played[at] && !looped) passEnd = frame;
                played[at] = true;
            }
            SongTick(scratch, song);
            // A pattern loop jumping back moves currentRow to the row before the loop start.
            if (song->currentRow != row) {
                inPatternLoop = true;
                loopOrder = order;
                loopRow = row;
            }
        } else {
            SongTick(scratch, song);
        }
        frame += uint64_t(song->samplesPerTick > 0 ? song->samplesPerTick : 1);
    }
    DestroyPlayer(scratch);
    *song = saved;
    return passEnd == UINT64_MAX ? -1.0 : double(passEnd) / PASS_RATE;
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

uint64_t PlayerRenderedBlocks(const Player* player) { return RenderedBlockCount(player); }

int32_t PlayerBlockFrames(const Player* player) { return player ? player->blockFrames : 0; }

int32_t PlayerRingFrames(const Player* player) { return player ? player->ringFrames : 0; }

const int16_t* PlayerRing(const Player* player) { return PlaybackRing(player); }
