// The length of one pass through a song: the song plays through the output driver on the
// headless device, as kvdplay render plays it, and the tick watch notes where the first row that
// has already played comes round again. The sound itself is dropped.
#include <thread>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/tick_watch.h"
#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// The intro's highest rate: its ticks are closest to the exact 2.5 / bpm seconds.
constexpr uint32_t MEASURE_RATE = 44100;
// A song that has not come round after this long is reported as of unknown length.
constexpr uint64_t CAP_FRAMES = uint64_t{30} * 60 * MEASURE_RATE;

}  // namespace

double MeasurePassSeconds(Song* song) {
    if (!song) return -1.0;
    InstallPlatform(HeadlessPlatform());
    const SoundDevice device = HeadlessSoundDevice();
    Player* player = CreatePlayer(&device);
    // The driver opens only with a complete file table; the memory file is the one kvdplay uses.
    UseMemoryFiles(player);
    if (!OpenAudioDevice(player, MEASURE_RATE)) {
        DestroyPlayer(player);
        return -1.0;
    }
    TickHandler original = song->tickHandler;
    WatchSong(song);
    StartPlayback(player, song);
    const int32_t blockFrames = player->blockFrames;

    // Move the virtual device along behind the blocks rendered so far (never a whole ring
    // ahead, which would look like no move at all); the fill thread renders up to it.
    const uint64_t blockBytes = static_cast<uint64_t>(blockFrames) * 4;
    uint64_t played = 0;
    while (PassEndFrame() == NO_FRAME) {
        uint64_t rendered = RenderedBlockCount(player);
        if (rendered * static_cast<uint64_t>(blockFrames) >= CAP_FRAMES) break;
        if (rendered > played + 1) {
            HeadlessSoundAdvanceBytes(static_cast<uint32_t>((rendered - 1 - played) * blockBytes));
            played = rendered - 1;
        } else {
            std::this_thread::yield();
        }
    }
    uint64_t end = PassEndFrame();
    StopPlayback(player, song);
    CloseAudioDevice(player);
    DestroyPlayer(player);
    song->tickHandler = original;
    return end == NO_FRAME ? -1.0 : static_cast<double>(end) / MEASURE_RATE;
}
