// Fuzz target: any bytes as a module of one format (KVD_FUZZ_FORMAT: one target per loader, so a
// run spends its time in that loader; bytes whose probe names another format are skipped). The
// loader must refuse them or build a song that keeps every promise the player relies on
// (tests/song_checks.h). A song that loads is then played through the headless platform: two
// seconds at one rate, a stop, a new rate, two more seconds from the start, a stop, and the song
// is freed. Built with ASan and UBSan (make fuzz). Built with KVD_FUZZ_DECOMPRESSOR, the target
// feeds the bytes to the IT sample decompressor alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/formats/formats.h"
#include "player/formats/it_pack.h"
#include "player/formats/reader.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"
#include "tests/song_checks.h"

#if !defined(KVD_FUZZ_DECOMPRESSOR)
namespace {

// Rates low enough to keep each run short; every block and tick boundary case still occurs.
constexpr uint32_t FIRST_RATE = 11500;
constexpr uint32_t SECOND_RATE = 22500;

void Play(Player* player, const Song* song) {
    // StartPlayback renders the whole ring (about two seconds) before it returns; with the
    // headless device standing still, the fill thread then has nothing to do until the stop.
    if (!OpenAudioDevice(player, FIRST_RATE)) return;
    StartPlayback(player, song);
    StopPlayback(player);
    if (OpenAudioDevice(player, SECOND_RATE)) {
        StartPlayback(player, song);
        StopPlayback(player);
    }
    CloseAudioDevice(player);
}

}  // namespace
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetMessageEcho(false);
    return 0;
}

#if defined(KVD_FUZZ_DECOMPRESSOR)
// The IT decompressor alone: the first byte picks 8 or 16 bits and the 2.15 form and the frame
// count's scale; the rest is the stream, in a block of exactly its size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool wide = data[0] & 1;
    const bool doubleDelta = data[0] & 2;
    const int64_t frames = int64_t(data[0] >> 2) * 1024 + 1;
    uint8_t* input = static_cast<uint8_t*>(malloc(size - 1 > 0 ? size - 1 : 1));
    memcpy(input, data + 1, size - 1);
    int16_t* output = static_cast<int16_t*>(calloc(size_t(frames), sizeof(int16_t)));
    const int64_t used = DecompressItSample(input, int64_t(size - 1), output, frames, wide, doubleDelta);
    if (used < 0 || used > int64_t(size - 1)) abort();
    free(output);
    free(input);
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    const int32_t headBytes = int32_t(size < size_t(MODULE_PROBE_BYTES) ? size : size_t(MODULE_PROBE_BYTES));
    const FormatLoader* format = FindFormat(data, headBytes, int64_t(size));
    if (!format || std::strcmp(format->name, KVD_FUZZ_FORMAT) != 0) return 0;
    const SoundDevice device = HeadlessSoundDevice();
    Player* player = CreatePlayer(&device);
    Song* song = CreateSongFromMemory(player, data, static_cast<int32_t>(size));
    if (!song) {
        DestroyPlayer(player);
        return 0;
    }
    if (const char* problem = SongProblem(song)) {
        fprintf(stderr, "%s fuzz: loaded song breaks a promise: %s\n", KVD_FUZZ_FORMAT, problem);
        abort();
    }
    Play(player, song);
    FreeSong(player, song);
    DestroyPlayer(player);
    return 0;
}
#endif
