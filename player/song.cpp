// Songs: loading with the loader of the format the bytes show, the reason for a refusal, and
// freeing. Loading only turns bytes into a song; it never touches what a player plays.
#include "player/song.h"

#include <cstdlib>
#include <cstring>

#include "player/formats/reader.h"
#include "player/module_file.h"
#include "player/player.h"

const Instrument SilentInstrument = {};
const Sample SilentSample = {};

namespace {

// Tried in this order: the formats with a signature at a fixed place first, MOD last, as its
// 15-sample form is recognised only by the plausibility of its header.
constexpr FormatLoader LOADERS[] = {
    {"XM", ProbeXm, LoadXm},
    {"S3M", ProbeS3m, LoadS3m},
    {"IT", ProbeIt, LoadIt},
    {"MOD", ProbeMod, LoadMod},
};


}  // namespace

const FormatLoader* FindFormat(const uint8_t* head, int32_t headBytes, int64_t fileSize) {
    for (const FormatLoader& loader : LOADERS)
        if (loader.probe(head, headBytes, fileSize)) return &loader;
    return nullptr;
}

namespace {

Song* LoadSong(Player* player, ModuleFile* file) {
    if (!file) {
        player->lastLoadError = "the file cannot be opened";
        return nullptr;
    }
    ModuleReader r = OpenReader(player, file);
    uint8_t head[MODULE_PROBE_BYTES];
    const int32_t headBytes = int32_t(r.size < MODULE_PROBE_BYTES ? r.size : MODULE_PROBE_BYTES);
    ReadBytes(r, head, headBytes);
    const FormatLoader* loader = FindFormat(head, headBytes, r.size);
    if (!loader) {
        ModuleFileClose(file);
        player->lastLoadError = NOT_A_MODULE;
        return nullptr;
    }
    Song* song = static_cast<Song*>(calloc(1, sizeof(Song)));
    if (!song) {
        ModuleFileClose(file);
        player->lastLoadError = "out of memory";
        return nullptr;
    }
    player->lastLoadError = nullptr;
    SeekTo(r, 0);
    const bool loaded = loader->load(r, song);
    ModuleFileClose(file);
    if (!loaded) {
        ReleaseSong(song);
        return nullptr;
    }
    return song;
}

}  // namespace

Song* CreateSong(Player* player, const char* name) {
    if (!player) return nullptr;
    return LoadSong(player, ModuleFileOpen(player, name));
}

Song* CreateSongFromMemory(Player* player, const void* data, int32_t size) {
    if (!player) return nullptr;
    return LoadSong(player, ModuleFileOpenMemory(player, data, size));
}

Song* CreateSongFromOwnedMemory(Player* player, uint8_t* data, int32_t size) {
    if (!player) {
        free(data);
        return nullptr;
    }
    return LoadSong(player, ModuleFileOpenOwnedMemory(player, data, size));
}

const char* LastLoadError(const Player* player) {
    return player && player->lastLoadError ? player->lastLoadError : "no error";
}

void ReleaseSong(Song* song) {
    if (!song) return;
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            Instrument& ins = song->instruments[i];
            for (int32_t k = 0; k < ins.sampleCount && k < MAX_SAMPLES_PER_INSTRUMENT; ++k) {
                if (!ins.samples[k] || ins.samples[k] == &SilentSample) continue;
                free(ins.samples[k]->data);
                free(const_cast<Sample*>(ins.samples[k]));   // the loader's own allocation
            }
        }
    }
    free(song->instruments);
    if (song->samples) {
        for (int32_t i = 0; i < 2 * song->sampleCount; ++i) free(song->samples[i].data);
    }
    free(song->samples);
    free(song->message);
    if (song->patterns) {
        for (int32_t p = 0; p < song->patternCount; ++p) free(song->patterns[p].cells);
    }
    free(song->patterns);
    free(song);
}
