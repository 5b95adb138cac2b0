// kvdplay play FILE...: plays modules in real time through the sound device, each once (or
// --repeat times), with a one-line status and keys on a terminal.
//
// The song is rendered offline (song_run.h: the player's PlayerRender, no fill thread), and this
// file queues its frames to SDL a little ahead of what is heard. So a pause or a jump is heard
// at once, and nothing of SDL is loaded before play starts: render and info never pay for SDL
// and the libraries it brings in. SDL is opened with dlopen here.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/song_facts.h"
#include "app/kvdplay/song_run.h"
#include "app/offline/module_input.h"
#include "app/offline/progress.h"

namespace {

struct PlayOptions {
    std::vector<std::string> files;
    uint32_t rate = DEFAULT_RATE;
    long repeat = 1;          // -1: for ever
    bool shuffle = false;
};

int ParseOptions(int argc, char** argv, PlayOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--rate") {
            if (!hasValue || !ParseRate(argv[++i], &o->rate)) return UsageError("play", RATE_NEEDED);
        } else if (a == "--repeat") {
            if (!hasValue || !ParseWhole(argv[++i], -1, 1000, &o->repeat) || o->repeat == 0)
                return UsageError("play", "--repeat needs a number of times from 1 to 1000, or -1 for ever");
        } else if (a == "--shuffle") {
            o->shuffle = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o->files.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return UnknownOption("play", argv[i]);
        } else {
            o->files.push_back(argv[i]);
        }
    }
    if (o->files.empty()) return UsageError("play", "play needs a module file");
    return 0;
}

}  // namespace

void PlayHelp() {
    printf("Usage: kvdplay play FILE... [--rate HZ] [--repeat N] [--shuffle]\n"
           "Plays modules through the sound device, each once unless --repeat says otherwise.\n"
           "Shows the title, the tracker and the length, then the order, pattern and row\n"
           "heard, the time, and the level.\n\n"
           "  --rate HZ     output rate, %u to %u (default %u)\n"
           "  --repeat N    play each module N times (passes); -1 plays for ever\n"
           "  --shuffle     play the files in a random order\n\n"
           "Keys (on a terminal):\n"
           "  Space         pause / go on\n"
           "  Left, Right   previous / next order\n"
           "  n, p          next / previous file\n"
           "  +, -          gain up / down by 1 dB\n"
           "  q, Escape     quit\n"
           "  Ctrl-C        end with status 130 (a shell loop over files stops too)\n"
           "  Ctrl-Z        stop, the terminal as it was; fg goes on\n\n"
           "Without a terminal it plays the files through and exits 0. With no sound device it\n"
           "says so and exits 1. SDL_AUDIODRIVER picks SDL's driver (disk, dummy, ...).\n",
           MIN_RATE, MAX_RATE, DEFAULT_RATE);
}

#ifndef KVD_HAVE_SDL

int PlayCommand(int argc, char** argv) {
    PlayOptions o;
    if (int usage = ParseOptions(argc, argv, &o)) return usage;
    fprintf(stderr, "kvdplay: no sound device: this build has no SDL2; use 'kvdplay render'\n");
    return EXIT_FAILED;
}

#else

#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/stop_signals.h"

namespace {

// --- SDL, loaded when play starts ---

struct SdlAudio {
    void* library = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) queueAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize = nullptr;
    decltype(&SDL_ClearQueuedAudio) clearQueuedAudio = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
    SDL_AudioDeviceID device = 0;
    bool subsystemUp = false;
};

template <typename F>
bool Resolve(void* library, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

// Opens the sound device at rate; false with the reason in why.
bool OpenSdl(SdlAudio& s, uint32_t rate, std::string* why) {
    s.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        *why = std::string("cannot load SDL2 (") + dlerror() + ")";
        return false;
    }
    if (!Resolve(s.library, "SDL_InitSubSystem", &s.initSubSystem) ||
        !Resolve(s.library, "SDL_QuitSubSystem", &s.quitSubSystem) ||
        !Resolve(s.library, "SDL_OpenAudioDevice", &s.openAudioDevice) ||
        !Resolve(s.library, "SDL_PauseAudioDevice", &s.pauseAudioDevice) ||
        !Resolve(s.library, "SDL_QueueAudio", &s.queueAudio) ||
        !Resolve(s.library, "SDL_GetQueuedAudioSize", &s.getQueuedAudioSize) ||
        !Resolve(s.library, "SDL_ClearQueuedAudio", &s.clearQueuedAudio) ||
        !Resolve(s.library, "SDL_CloseAudioDevice", &s.closeAudioDevice) ||
        !Resolve(s.library, "SDL_GetError", &s.getError)) {
        *why = "the SDL2 library found is too old (no SDL_QueueAudio)";
        return false;
    }
    if (s.initSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = s.getError();
        return false;
    }
    s.subsystemUp = true;
    SDL_AudioSpec want = {};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have = {};
    s.device = s.openAudioDevice(nullptr, 0, &want, &have, 0);   // SDL converts what the device lacks
    if (!s.device) {
        *why = s.getError();
        return false;
    }
    return true;
}

void CloseSdl(SdlAudio& s) {
    if (s.device) s.closeAudioDevice(s.device);
    s.device = 0;
    if (s.subsystemUp) s.quitSubSystem(SDL_INIT_AUDIO);
    s.subsystemUp = false;
    // The library stays loaded: SDL's threads may still be on their way out.
}

// --- The terminal: keys without Enter and without echo; Ctrl-C still raises SIGINT ---
//
// The settings found at start are put back exactly at every way out: a key, the end of the
// list, a stop signal (platform/posix/stop_signals.h), and Ctrl-Z, which stops us only once the
// shell has its terminal back as it was. When we go on (fg, or SIGCONT from elsewhere) in the
// foreground, raw mode is taken again and the status line drawn anew.

struct Terminal {
    bool raw = false;          // raw mode is ours (taken at start, or again after a stop)
    termios saved = {};
    termios rawMode = {};
};

Terminal* volatile signalTerminal = nullptr;   // what the SIGTSTP and SIGCONT handlers touch
volatile std::sig_atomic_t redraw = 0;

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void OnContinue(int) {
    const int error = errno;
    Terminal* t = signalTerminal;
    if (t && t->raw && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &t->rawMode);
    redraw = 1;
    errno = error;
}

void OnTerminalStop(int) {
    const int error = errno;
    Terminal* t = signalTerminal;
    if (t && t->raw) tcsetattr(STDIN_FILENO, TCSANOW, &t->saved);
    // Stop as the signal's own action would, here, until SIGCONT; then take the signal again.
    struct sigaction stop = {}, ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    errno = error;
}

void EnterRawMode(Terminal& t) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
    t.rawMode = t.saved;
    t.rawMode.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.rawMode.c_cc[VMIN] = 0;
    t.rawMode.c_cc[VTIME] = 0;
    signalTerminal = &t;
    struct sigaction current = {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler == SIG_DFL) {   // a job-control shell's; one that ignores it keeps it so
        struct sigaction action = {};
        action.sa_handler = OnTerminalStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &action, nullptr);
    }
    struct sigaction action = {};
    action.sa_handler = OnContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
    // Both handlers read t.raw: it is set with them blocked, so neither sees it half done.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    t.raw = tcsetattr(STDIN_FILENO, TCSANOW, &t.rawMode) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void LeaveRawMode(Terminal& t) {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    if (t.raw) tcsetattr(STDIN_FILENO, TCSANOW, &t.saved);
    t.raw = false;
    signalTerminal = nullptr;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool KeyWaiting(int timeoutMs) {
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

enum class Key { None, Pause, PreviousOrder, NextOrder, NextFile, PreviousFile, GainUp, GainDown, Quit };

Key ReadKey(const Terminal& t, int timeoutMs) {
    // In the background (after bg) the terminal is not ours to read: we would only be stopped.
    if (!t.raw || !InForeground()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return Key::None;
    }
    if (!KeyWaiting(timeoutMs)) return Key::None;
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return Key::None;
    switch (c) {
    case ' ': return Key::Pause;
    case 'n': case 'N': return Key::NextFile;
    case 'p': case 'P': return Key::PreviousFile;
    case '+': case '=': return Key::GainUp;
    case '-': case '_': return Key::GainDown;
    case 'q': case 'Q': return Key::Quit;
    case 27: {
        if (!KeyWaiting(30)) return Key::Quit;   // Escape alone
        unsigned char rest[8] = {};
        const ssize_t n = read(STDIN_FILENO, rest, sizeof rest);
        if (n >= 2 && (rest[0] == '[' || rest[0] == 'O')) {
            if (rest[1] == 'C') return Key::NextOrder;
            if (rest[1] == 'D') return Key::PreviousOrder;
        }
        return Key::None;
    }
    default: return Key::None;
    }
}

// --- Playing one file ---

enum class Next { Forward, Back, Quit };

constexpr double MIN_GAIN_DB = -30;
constexpr double MAX_GAIN_DB = 12;

struct Session {
    const PlayOptions* options = nullptr;
    SdlAudio sdl;
    Terminal terminal;
    bool status = false;      // stdout is a terminal: the status line is drawn
    double gainDb = 0;
    bool paused = false;
    std::vector<int16_t> scaled;
    int peak = 0;             // the loudest sample of the frames queued last
};

// Copies frames with the gain (saturating); at 0 dB they go as they are.
const int16_t* ApplyGain(Session& p, const int16_t* frames, uint64_t count) {
    int peak = 0;
    if (p.gainDb == 0) {
        for (uint64_t i = 0; i < count * 2; ++i) peak = std::max(peak, std::abs(int(frames[i])));
        p.peak = peak;
        return frames;
    }
    const float g = float(std::pow(10.0, p.gainDb / 20.0));
    p.scaled.resize(size_t(count) * 2);
    for (uint64_t i = 0; i < count * 2; ++i) {
        const float v = std::clamp(std::nearbyint(float(frames[i]) * g), -32768.0f, 32767.0f);
        p.scaled[i] = int16_t(v);
        peak = std::max(peak, std::abs(int(v)));
    }
    p.peak = peak;
    return p.scaled.data();
}

std::string LevelMeter(int peak) {
    constexpr int WIDTH = 10;
    const double db = peak > 0 ? 20 * std::log10(peak / 32768.0) : -100;
    const int filled = std::clamp(int((db + 40) / 4 + 0.5), 0, WIDTH);   // -40..0 dB
    return std::string(size_t(filled), '|') + std::string(size_t(WIDTH - filled), ' ');
}

Next PlayFile(Session& p, const std::string& path, size_t index, size_t count, bool* failed) {
    const PlayOptions& o = *p.options;
    ModuleInput input;
    std::string message;
    Player* song = LoadModuleFile(path.c_str(), &input, &message);
    if (!song) {
        if (p.status) printf("\r\033[K");
        fflush(stdout);
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        *failed = true;
        return Next::Forward;
    }
    const ModuleFacts facts = ReadModuleFacts(input, song);
    const int passes = o.repeat < 0 ? 1 : int(o.repeat);
    std::vector<uint64_t> orderStarts(PLAYER_MAX_ORDERS, PLAYER_NO_FRAME);
    const uint64_t total = PlayerMeasurePasses(song, o.rate, passes, PASS_CAP_SECONDS * o.rate * uint64_t(passes),
                                               orderStarts.data());
    const std::string length = total == PLAYER_NO_FRAME ? "unknown" : MinutesSeconds(double(total) / o.rate);
    // The device opens once the first song is ready: SDL plays silence into it until then.
    std::string why;
    if (!p.sdl.device && !OpenSdl(p.sdl, o.rate, &why)) {
        fprintf(stderr, "kvdplay: no sound device: %s\n", why.c_str());
        FreeModule(song);
        *failed = true;
        return Next::Quit;
    }
    if (p.status) printf("\r\033[K");
    printf("Playing %zu/%zu: %s\n", index + 1, count, path.c_str());
    printf("  Title: %s   Tracker: %s   Length: %s%s\n", facts.name.empty() ? "(none)" : facts.name.c_str(),
           facts.tracker.empty() ? "(none)" : facts.tracker.c_str(), length.c_str(),
           o.repeat < 0 ? " (looping)" : o.repeat > 1 ? (" (" + std::to_string(o.repeat) + " passes)").c_str() : "");
    fflush(stdout);

    // Frames queued ahead of what is heard: enough to ride out a busy machine's scheduling, and
    // short enough that a gain change is heard soon. A pause, a jump or a new file act at once.
    const uint64_t lead = o.rate * 4 / 10;
    const uint64_t chunk = o.rate / 50;  // 20 ms at a time
    uint64_t offset = 0;                 // the time of the order jumped to in the first pass, in frames
    Next next = Next::Forward;
    bool restart = true;
    bool unpause = false;    // the device waits, silent, until the first frames are queued
    SongRun run;
    auto lastDrawn = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (true) {
        if (restart) {
            if (!StartSongRun(run, song, o.rate, o.repeat < 0 ? 0 : passes, 0)) {
                fprintf(stderr, "kvdplay: cannot play at %u Hz\n", o.rate);
                next = Next::Quit;
                break;
            }
            restart = false;
            unpause = true;
        }
        // Keep the lead queued; the last frames go when the passes have ended.
        const uint64_t end = SongRunEndFrame(run);
        bool done = SongRunPosition(run) >= end;
        while (!p.paused && !done && p.sdl.getQueuedAudioSize(p.sdl.device) / 4 < lead) {
            const int16_t* frames;
            uint64_t n;
            if (!SongRunPeek(run, chunk, &frames, &n)) break;
            const uint64_t stop = SongRunEndFrame(run);
            n = std::min(n, stop - std::min(stop, SongRunPosition(run)));
            if (n > 0) p.sdl.queueAudio(p.sdl.device, ApplyGain(p, frames, n), uint32_t(n * 4));
            SongRunTake(run, n);
            done = SongRunPosition(run) >= stop;
        }
        if (unpause && !p.paused) {
            p.sdl.pauseAudioDevice(p.sdl.device, 0);
            unpause = false;
        }
        const uint32_t queued = p.sdl.getQueuedAudioSize(p.sdl.device) / 4;
        if (done && queued == 0) {
            // SDL's own buffer still holds the last frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 * 2048 / o.rate + 20));
            break;
        }
        const uint64_t heard = SongRunPosition(run) - std::min<uint64_t>(SongRunPosition(run), queued);
        const PlayerRowStart row = SongRunRowAt(run, heard);
        const auto now = std::chrono::steady_clock::now();
        if (redraw) {   // back from a stop: the status line again at once
            redraw = 0;
            lastDrawn = now - std::chrono::seconds(1);
        }
        if (p.status && now - lastDrawn >= std::chrono::milliseconds(100)) {
            lastDrawn = now;
            const int order = std::max(row.order, 0);
            const double elapsed = double(offset + heard) / o.rate;
            printf("\r  order %3d/%d  pattern %3d  row %3d   %s / %s  [%s] %+.0f dB%s\033[K", order, int(facts.orders.size()),
                   order < int(facts.orders.size()) ? facts.orders[size_t(order)] : 0, std::max(row.row, 0), MinutesSeconds(elapsed).c_str(), length.c_str(),
                   LevelMeter(p.paused ? 0 : p.peak).c_str(), p.gainDb, p.paused ? "  paused" : "");
            fflush(stdout);
        }
        if (StopSignal()) {
            next = Next::Quit;
            break;
        }
        const Key key = ReadKey(p.terminal, 10);
        if (key == Key::Quit) {
            next = Next::Quit;
            break;
        }
        if (key == Key::NextFile) break;
        if (key == Key::PreviousFile) {
            next = Next::Back;
            break;
        }
        if (key == Key::Pause) {
            p.paused = !p.paused;
            p.sdl.pauseAudioDevice(p.sdl.device, p.paused ? 1 : 0);
        }
        if (key == Key::GainUp || key == Key::GainDown)
            p.gainDb = std::clamp(p.gainDb + (key == Key::GainUp ? 1 : -1), MIN_GAIN_DB, MAX_GAIN_DB);
        if (key == Key::NextOrder || key == Key::PreviousOrder) {
            const int order = std::clamp(std::max(row.order, 0) + (key == Key::NextOrder ? 1 : -1), 0,
                                         std::max(int(facts.orders.size()) - 1, 0));
            if (SongRunJumpToOrder(run, order)) {
                p.sdl.clearQueuedAudio(p.sdl.device);
                offset = orderStarts[size_t(order)] == PLAYER_NO_FRAME ? 0 : orderStarts[size_t(order)];
            }
        }
    }
    StopSongRun(run);
    // Silent while the next file loads and is measured, rather than playing SDL's silence.
    p.sdl.pauseAudioDevice(p.sdl.device, 1);
    p.sdl.clearQueuedAudio(p.sdl.device);
    FreeModule(song);
    return next;
}

}  // namespace

int PlayCommand(int argc, char** argv) {
    PlayOptions o;
    if (int usage = ParseOptions(argc, argv, &o)) return usage;
    if (o.shuffle) {
        std::random_device seed;
        std::shuffle(o.files.begin(), o.files.end(), std::mt19937(seed()));
    }
    Session p;
    p.options = &o;
    p.status = isatty(STDOUT_FILENO);
    EnterRawMode(p.terminal);

    int exitCode = EXIT_OK;
    for (size_t i = 0; i < o.files.size();) {
        bool failed = false;
        const Next next = PlayFile(p, o.files[i], i, o.files.size(), &failed);
        if (failed) exitCode = EXIT_FAILED;
        if (next == Next::Quit || StopSignal()) break;
        if (next == Next::Back) i = i > 0 ? i - 1 : 0;
        else ++i;
    }
    LeaveRawMode(p.terminal);
    if (p.status) printf("\n");
    CloseSdl(p.sdl);
    // A stop signal (Ctrl-C among them) ends the process by that signal in main, so a shell
    // loop over files stops too.
    return exitCode;
}

#endif
