// kvdplay render IN.xm -o OUT.wav: renders a module offline on the player's own path. The
// output driver plays into the headless sound device, whose position this program moves on as
// it copies each finished block of the ring into the WAV file; the fill thread meanwhile renders
// the blocks ahead. The file holds exactly the frames the driver writes into its ring after
// StartPlayback, block 0 first: what a sound device would play.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/tick_watch.h"
#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"

namespace {

constexpr double PASS_CAP_SECONDS = 30 * 60;
constexpr uint32_t WAV_HEADER_BYTES = 44;
// A RIFF file counts its bytes in 32 bits.
constexpr uint64_t MAX_WAV_FRAMES = (0xFFFFFFFFull - WAV_HEADER_BYTES) / 4;
// The position moves on once this many blocks have been copied, so the fill thread renders a
// batch while this thread writes the previous one.
constexpr uint64_t ADVANCE_BLOCKS = 16;
constexpr uint64_t BATCH_BLOCKS = 48;

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

struct RenderOptions {
    const char* input = nullptr;
    const char* output = nullptr;
    uint32_t rate = DEFAULT_RATE;
    double seconds = -1.0;   // negative: one pass
    bool quiet = false;
};

void PrintHelp() {
    printf("Usage: kvdplay render IN.xm -o OUT.wav [--rate HZ] [--seconds S] [--quiet]\n"
           "       kvdplay render IN.xm OUT.wav [...]\n"
           "Renders a module to a WAV file (PCM, 16-bit stereo) exactly as the player would\n"
           "play it, without a sound device.\n\n"
           "  -o, --output OUT.wav   the file to write (replaced if it exists)\n"
           "  --rate HZ              output rate, %u to %u (default %u)\n"
           "  --seconds S            render the first S seconds; without it, one pass of the\n"
           "                         song: up to the first row that would play an order and\n"
           "                         row already played (pattern loops excepted), at most 30\n"
           "                         minutes\n"
           "  -q, --quiet            no progress bar (it is shown only on a terminal anyway)\n",
           MIN_RATE, MAX_RATE, DEFAULT_RATE);
}

bool ParseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    if (errno || end == text || *end || !std::isfinite(value) || value < 0) return false;
    *seconds = value;
    return true;
}

// 0 when the options are complete; otherwise the exit code of a usage error.
int ParseOptions(int argc, char** argv, RenderOptions* o) {
    bool outputNamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "-o" || a == "--output") {
            if (!hasValue) return UsageError("render", "-o needs a file name");
            if (outputNamed || o->output) return UsageError("render", "render takes one output file");
            o->output = argv[++i];
            outputNamed = true;
        } else if (a == "--rate") {
            if (!hasValue || !ParseRate(argv[++i], &o->rate)) return UsageError("render", "--rate needs a whole number of Hz from 8000 to 192000");
        } else if (a == "--seconds") {
            if (!hasValue || !ParseSeconds(argv[++i], &o->seconds)) return UsageError("render", "--seconds needs a number of seconds, 0 or more");
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("render", ("unknown option '" + a + "'").c_str());
        } else if (!o->input) {
            o->input = argv[i];
        } else if (!o->output && !outputNamed) {
            o->output = argv[i];   // kvdplay render IN.xm OUT.wav
        } else {
            return UsageError("render", "render takes one module file and one output file");
        }
    }
    if (!o->input) return UsageError("render", "render needs a module file");
    if (!o->output) return UsageError("render", "render needs an output file: -o OUT.wav");
    return 0;
}

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v); Put16(p + 2, v >> 16); }

void WavHeader(uint8_t* h, uint32_t rate, uint64_t frames) {
    const uint32_t dataBytes = uint32_t(frames * 4);
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);          // PCM
    Put16(h + 22, 2);          // stereo
    Put32(h + 24, rate);
    Put32(h + 28, rate * 4);   // bytes per second
    Put16(h + 32, 4);          // bytes per frame
    Put16(h + 34, 16);         // bits per sample
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

// Progress on stderr, redrawn in place; only when stderr is a terminal.
struct Progress {
    bool shown = false;
    uint64_t lastDrawn = 0;
};

void DrawProgress(Progress& p, uint64_t frames, uint64_t target, bool knownLength, uint32_t rate) {
    if (!p.shown || (frames - p.lastDrawn < rate / 4 && frames != target)) return;
    p.lastDrawn = frames;
    const uint64_t seconds = frames / rate;
    if (knownLength) {
        const int width = 30;
        const int filled = target ? int(frames * width / target) : width;
        char bar[width + 1];
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = 0;
        const uint64_t total = target / rate;
        fprintf(stderr, "\r[%s] %3d%%  %llu:%02llu / %llu:%02llu", bar, target ? int(frames * 100 / target) : 100,
                (unsigned long long)(seconds / 60), (unsigned long long)(seconds % 60),
                (unsigned long long)(total / 60), (unsigned long long)(total % 60));
    } else {
        fprintf(stderr, "\rrendering one pass: %llu:%02llu", (unsigned long long)(seconds / 60),
                (unsigned long long)(seconds % 60));
    }
    fflush(stderr);
}

// The virtual device's play position, in whole blocks. The fill thread only sees where the
// position is when it looks, and a ring position is ambiguous by whole rings: moved on by 100
// blocks past what the thread has rendered, it would look like no move at all. So the position
// stays below the blocks rendered so far, and never passes a block not yet copied.
struct Device {
    Player* player = nullptr;
    uint64_t blockBytes = 0;
    uint64_t playedBlocks = 0;
};

// The fill thread polls the device every 5 ms; here it sleeps until the position moves instead
// (or the 5 ms pass), so neither thread spins while the other works.
struct Wakeup {
    std::mutex lock;
    std::condition_variable moved;
    bool pending = false;
    bool finishing = false;   // playback is about to stop: no more waiting
};

Wakeup& DeviceWakeup() {
    static Wakeup w;
    return w;
}

void SleepUntilMoved(uint32_t ms) {
    Wakeup& w = DeviceWakeup();
    std::unique_lock<std::mutex> hold(w.lock);
    w.moved.wait_for(hold, std::chrono::milliseconds(ms), [&] { return w.pending || w.finishing; });
    w.pending = false;
}

void MoveDevice(Device& d, uint64_t copiedBlocks) {
    const uint64_t rendered = RenderedBlockCount(d.player);
    const uint64_t to = std::min(copiedBlocks, rendered > 0 ? rendered - 1 : 0);
    if (to <= d.playedBlocks) return;
    HeadlessSoundAdvanceBytes(uint32_t((to - d.playedBlocks) * d.blockBytes));
    d.playedBlocks = to;
    Wakeup& w = DeviceWakeup();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.pending = true;
    }
    w.moved.notify_one();
}

// Waits until block is rendered; then a batch of blocks is ready, so the two threads trade
// places once per batch rather than once per block.
void WaitForBlock(Device& d, uint64_t block) {
    if (RenderedBlockCount(d.player) > block) return;
    MoveDevice(d, block);
    const uint64_t reachable = d.playedBlocks + 100;   // the fill thread stops when the ring is full
    WaitForRenderedBlocks(d.player, std::min(block + BATCH_BLOCKS, reachable));
}

}  // namespace

int RenderCommand(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        PrintHelp();
        return EXIT_OK;
    }
    RenderOptions o;
    if (int usage = ParseOptions(argc, argv, &o)) return usage;

    const bool onePass = o.seconds < 0;
    const double seconds = onePass ? PASS_CAP_SECONDS : o.seconds;
    const double wanted = std::floor(seconds * o.rate);
    if (wanted > double(MAX_WAV_FRAMES)) {
        char message[160];
        snprintf(message, sizeof message, "--seconds %g is too long for a WAV file at %u Hz (at most %llu s)", o.seconds,
                 o.rate, (unsigned long long)(MAX_WAV_FRAMES / o.rate));
        return UsageError("render", message);
    }
    uint64_t target = uint64_t(wanted);

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(o.input, &bytes)) {
        fprintf(stderr, "kvdplay: cannot read '%s': %s\n", o.input, strerror(errno));
        return EXIT_FAILED;
    }
    if (bytes.size() > INT32_MAX) {
        fprintf(stderr, "kvdplay: '%s' is too large to be a module\n", o.input);
        return EXIT_FAILED;
    }
    const SoundDevice virtualDevice = HeadlessSoundDevice();
    Player* player = CreatePlayer(&virtualDevice);
    Song* song = CreateSongFromMemory(player, bytes.data(), int32_t(bytes.size()));
    if (!song) {
        fprintf(stderr, "kvdplay: '%s' does not load: %s\n", o.input, LastLoadError(player));
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    FILE* out = fopen(o.output, "wb");
    if (!out) {
        fprintf(stderr, "kvdplay: cannot write '%s': %s\n", o.output, strerror(errno));
        FreeSong(player, song);
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    // Unbuffered: each write goes straight from the ring, a batch of blocks at a time.
    setvbuf(out, nullptr, _IONBF, 0);

    static Platform platform = *HeadlessPlatform();
    platform.sleepMs = SleepUntilMoved;
    InstallPlatform(&platform);
    UseMemoryFiles(player);
    if (!OpenAudioDevice(player, o.rate)) {
        fprintf(stderr, "kvdplay: cannot open the output driver at %u Hz\n", o.rate);
        fclose(out);
        remove(o.output);
        FreeSong(player, song);
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(header, o.rate, 0);
    bool ok = fwrite(header, 1, sizeof header, out) == sizeof header;

    WatchSong(song);
    StartPlayback(player, song);
    const int16_t* ring = HeadlessSoundRing();
    const uint64_t framesPerBlock = uint64_t(player->blockFrames);
    const uint64_t blockCount = uint64_t(player->ringFrames) / framesPerBlock;
    Progress progress;
    progress.shown = !o.quiet && isatty(STDERR_FILENO);

    uint64_t written = 0;
    Device device;
    device.player = player;
    device.blockBytes = framesPerBlock * 4;
    // Batches of up to ADVANCE_BLOCKS rendered blocks that lie side by side in the ring: one
    // write each (smaller than the ring, so the fill thread renders on meanwhile), after which
    // the device moves past them.
    uint64_t block = 0;
    while (ok && written < target && !interrupted) {
        WaitForBlock(device, block);
        if (interrupted) break;
        // The count first: a pass end in any block it covers is then visible.
        const uint64_t ready = RenderedBlockCount(player) - block;
        if (onePass) target = std::min(target, PassEndFrame());
        const uint64_t toRingEnd = blockCount - block % blockCount;
        const uint64_t batch = std::min({ready, toRingEnd, ADVANCE_BLOCKS});
        const uint64_t frames = std::min(batch * framesPerBlock, target > written ? target - written : 0);
        const int16_t* from = ring + (block % blockCount) * framesPerBlock * 2;
        ok = fwrite(from, 4, frames, out) == frames;
        written += frames;
        block += batch;
        DrawProgress(progress, written, target, !onePass, o.rate);
        MoveDevice(device, block);
    }
    {
        // The fill thread notices a stop only between its sleeps; it sleeps no more from here.
        Wakeup& w = DeviceWakeup();
        std::lock_guard<std::mutex> hold(w.lock);
        w.finishing = true;
    }
    DeviceWakeup().moved.notify_one();
    FreeSong(player, song);   // stops the fill thread
    CloseAudioDevice(player);
    DestroyPlayer(player);
    if (progress.shown) fputc('\n', stderr);

    if (ok && !interrupted) {
        WavHeader(header, o.rate, written);
        ok = fseek(out, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, out) == sizeof header;
    }
    const int writeError = errno;
    ok = fclose(out) == 0 && ok;
    if (interrupted) {
        remove(o.output);
        fprintf(stderr, "kvdplay: interrupted; '%s' removed\n", o.output);
        return EXIT_FAILED;
    }
    if (!ok) {
        remove(o.output);
        fprintf(stderr, "kvdplay: cannot write '%s': %s\n", o.output, strerror(writeError ? writeError : EIO));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
