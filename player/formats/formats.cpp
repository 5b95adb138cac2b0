// The formats the player reads: each file goes to the loader whose probe accepts its first
// bytes. Loading only turns bytes into a song; it never touches what a player plays.
#include "player/formats/formats.h"

#include <cstdlib>

#include "player/formats/reader.h"
#include "player/module_bytes.h"
#include "player/module_file.h"
#include "player/player.h"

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
