// kvdplay play FILE.xm: plays a module in real time through the SDL2 sound device, with a
// one-line status of the order, row and time being heard. q, Escape or Ctrl-C stop it cleanly.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvdplay/kvdplay.h"

namespace {


void PrintHelp() {
    printf("Usage: kvdplay play FILE.xm [--rate HZ]\n"
           "Plays a module through the sound device until q, Escape or Ctrl-C; the module\n"
           "starts again where it says when it ends. Shows the order, row and time heard.\n\n"
           "  --rate HZ   output rate, %u to %u (default %u)\n",
           MIN_RATE, MAX_RATE, DEFAULT_RATE);
}

}  // namespace

#ifndef KVD_HAVE_SDL

int PlayCommand(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        PrintHelp();
        return EXIT_OK;
    }
    fprintf(stderr, "kvdplay: this build has no sound device (SDL2 was not found); use 'kvdplay render'\n");
    return EXIT_FAILED;
}

#else

#include <SDL.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/kvdplay/tick_watch.h"
#include "platform/sdl/sdl_sound.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/song.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
uint32_t RealTicks() { return SDL_GetTicks(); }
void StderrBox(const char* text, const char* caption) { fprintf(stderr, "kvdplay: %s: %s\n", caption, text); }

// Keys without Enter and without echo, while the song plays; Ctrl-C still raises SIGINT.
struct Terminal {
    bool raw = false;
    termios saved = {};
};

void EnterRawMode(Terminal& t) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    termios raw = t.saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    t.raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void LeaveRawMode(Terminal& t) {
    if (t.raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    t.raw = false;
}

bool KeyWaiting(int timeoutMs) {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// True for q, or for Escape alone (not the start of an arrow key's sequence).
bool QuitKeyPressed(const Terminal& t) {
    if (!t.raw) return false;
    bool quit = false;
    while (KeyWaiting(0)) {
        unsigned char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) break;
        if (c == 'q' || c == 'Q') quit = true;
        if (c == 27) {
            if (!KeyWaiting(30)) return true;
            unsigned char rest[16];
            if (read(STDIN_FILENO, rest, sizeof rest) < 0) break;   // an escape sequence: ignored
        }
    }
    return quit;
}

}  // namespace

int PlayCommand(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        PrintHelp();
        return EXIT_OK;
    }
    const char* input = nullptr;
    uint32_t rate = DEFAULT_RATE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rate") {
            if (i + 1 >= argc || !ParseRate(argv[++i], &rate)) return UsageError("play", "--rate needs a whole number of Hz from 8000 to 192000");
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("play", ("unknown option '" + a + "'").c_str());
        } else if (!input) {
            input = argv[i];
        } else {
            return UsageError("play", "play takes one module file");
        }
    }
    if (!input) return UsageError("play", "play needs a module file");

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(input, &bytes)) {
        fprintf(stderr, "kvdplay: cannot read '%s': %s\n", input, strerror(errno));
        return EXIT_FAILED;
    }
    if (bytes.size() > INT32_MAX) {
        fprintf(stderr, "kvdplay: '%s' is too large to be a module\n", input);
        return EXIT_FAILED;
    }
    const SoundDevice device = SdlSoundDevice();
    Player* player = CreatePlayer(&device);
    Song* song = CreateSongFromMemory(player, bytes.data(), int32_t(bytes.size()));
    if (!song) {
        fprintf(stderr, "kvdplay: '%s' does not load: %s\n", input, LastLoadError(player));
        DestroyPlayer(player);
        return EXIT_FAILED;
    }

    static Platform platform = {};
    platform.tickMs = RealTicks;
    platform.sleepMs = RealSleep;
    platform.raiseThreadPriority = SdlRaiseThreadPriority;
    platform.messageBox = StderrBox;
    InstallPlatform(&platform);
    UseMemoryFiles(player);
    if (!OpenAudioDevice(player, rate)) {
        fprintf(stderr, "kvdplay: cannot open the sound device at %u Hz: %s\n", rate, SDL_GetError());
        FreeSong(player, song);
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    Terminal terminal;
    EnterRawMode(terminal);
    const bool status = isatty(STDOUT_FILENO);

    WatchSong(song);
    StartPlayback(player, song);
    PlayPosition heard = {};
    while (!interrupted && !QuitKeyPressed(terminal)) {
        const uint64_t frame = AdvancePlayPosition(heard, device.positionBytes(device.user)) / 4;
        if (status) {
            const RowAtFrame r = RowPlayingAt(frame);
            const uint64_t tenths = frame * 10 / rate;
            const int pattern = r.order >= 0 && r.order < 256 ? song->orderTable[r.order] : 0;
            printf("\rorder %3d/%d  pattern %3d  row %3d  %3llu:%02llu.%llu  (q to stop) ", r.order < 0 ? 0 : r.order,
                   song->songLength, pattern, r.row < 0 ? 0 : r.row, (unsigned long long)(tenths / 600),
                   (unsigned long long)(tenths / 10 % 60), (unsigned long long)(tenths % 10));
            fflush(stdout);
        }
        RealSleep(50);
    }
    LeaveRawMode(terminal);
    FreeSong(player, song);   // stops the fill thread first
    CloseAudioDevice(player);
    DestroyPlayer(player);
    if (status) printf("\n");
    return EXIT_OK;
}

#endif
