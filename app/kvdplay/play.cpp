// kvdplay play FILE...: plays modules in real time through the sound device, each once (or
// --repeat times), with a one-line status and keys on a terminal.
//
// The song is rendered offline (song_run.h: the player's PlayerRender, no fill thread), and this
// file queues its frames to the sound device (play_device.h) a little ahead of what is heard, so
// a pause or a jump is heard at once. Keys and the screen come from terminal.h.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/listen_options.h"
#include "app/kvdplay/pattern_text.h"
#include "app/kvdplay/play_device.h"
#include "app/kvdplay/playlist.h"
#include "app/kvdplay/song_facts.h"
#include "app/kvdplay/song_run.h"
#include "app/kvdplay/system.h"
#include "app/kvdplay/terminal.h"
#include "app/offline/module_input.h"
#include "app/offline/progress.h"

namespace {

struct PlayOptions {
    std::vector<std::string> files;
    uint32_t rate = DEFAULT_RATE;
    long repeat = 1;          // -1: for ever
    bool shuffle = false;
    ListenOptions listen;
};

int ParseOptions(int argc, char** argv, PlayOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const int listen = ParseListenOption("play", argc, argv, &i, &o->listen);
        if (listen >= 0) {
            if (listen > 0) return listen;
            continue;
        }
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
    if (o->listen.subsong > 0 && o->listen.startOrder > 0) return UsageError("play", "--subsong and --start ORDER do not go together");
    return 0;
}

// Folders and playlists become the modules they name; false (exit 1) with the reason.
bool ExpandFiles(PlayOptions* o) {
    std::vector<std::string> files;
    for (const std::string& f : o->files) {
        std::string message;
        if (!ExpandPlayArgument(f, &files, &message)) {
            fprintf(stderr, "kvdplay: %s\n", message.c_str());
            return false;
        }
    }
    if (files.empty()) {
        fprintf(stderr, "kvdplay: no modules to play in %s\n", o->files.size() == 1 ? ("'" + o->files[0] + "'").c_str() : "those");
        return false;
    }
    o->files = files;
    return true;
}

// The keys, for --help and for the h key.
const char KEYS_HELP[] =
    "  Space         pause / go on\n"
    "  Left, Right   previous / next order\n"
    "  Down, Up      back / on by 10 seconds\n"
    "  n, p          next / previous file\n"
    "  1 .. 9, 0     mute / unmute channel 1 .. 10\n"
    "  +, -          gain up / down by 1 dB\n"
    "  v             the status line / the pattern view\n"
    "  h, ?          these keys\n"
    "  q, Escape     quit\n";

}  // namespace

void PlayHelp() {
    printf("Usage: kvdplay play FILE... [OPTIONS]   or   kvdplay FILE... [OPTIONS]\n"
           "Plays modules through the sound device, each once unless --repeat says otherwise.\n"
           "Shows the title, the tracker and the length, then the order, pattern and row\n"
           "heard, the time, and the level. 'kvdplay FILE...' is the same as 'kvdplay play'.\n\n"
           "  --rate HZ             output rate, %u to %u (default %u)\n"
           "  --repeat N            play each module N times (passes); -1 plays for ever\n"
           "  --shuffle             play the files in a random order\n"
           "%s\n"
           "Keys (on a terminal):\n%s%s\n"
           "Without a terminal it plays the files through and exits 0. With no sound device it\n"
           "says so and exits 1. %s\n",
           MIN_RATE, MAX_RATE, DEFAULT_RATE, LISTEN_OPTIONS_HELP, KEYS_HELP, TERMINAL_STOP_KEYS, PLAY_DEVICE_NOTE);
}

namespace {

enum class Key {
    None, Pause, PreviousOrder, NextOrder, Back, On, NextFile, PreviousFile, GainUp, GainDown, Channel, View, Help, Quit
};

// *channel: the channel (0..9) of Key::Channel.
Key ReadKey(int timeoutMs, int* channel) {
    if (!TerminalKeysOurs()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return Key::None;
    }
    if (!TerminalKeyWaiting(timeoutMs)) return Key::None;
    unsigned char c = 0;
    if (TerminalReadKeys(&c, 1) != 1) return Key::None;
    switch (c) {
    case ' ': return Key::Pause;
    case 'n': case 'N': return Key::NextFile;
    case 'p': case 'P': return Key::PreviousFile;
    case '+': case '=': return Key::GainUp;
    case '-': case '_': return Key::GainDown;
    case 'q': case 'Q': return Key::Quit;
    case 'v': case 'V': return Key::View;
    case 'h': case 'H': case '?': return Key::Help;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': case '0':
        *channel = c == '0' ? 9 : c - '1';
        return Key::Channel;
    case 27: {
        if (!TerminalKeyWaiting(30)) return Key::Quit;   // Escape alone
        unsigned char rest[8] = {};
        const int n = TerminalReadKeys(rest, sizeof rest);
        if (n >= 2 && (rest[0] == '[' || rest[0] == 'O')) {
            if (rest[1] == 'C') return Key::NextOrder;
            if (rest[1] == 'D') return Key::PreviousOrder;
            if (rest[1] == 'A') return Key::On;
            if (rest[1] == 'B') return Key::Back;
        }
        return Key::None;
    }
    default: return Key::None;
    }
}

// --- What is shown: the status line and the pattern view ---

std::string LevelMeter(int peak, int width) {
    const double db = peak > 0 ? 20 * std::log10(peak / 32768.0) : -100;
    const int filled = std::clamp(int((db + 40) / 40 * width + 0.5), 0, width);   // -40..0 dB
    return std::string(size_t(filled), '|') + std::string(size_t(width - filled), ' ');
}

// What the status line says, in numbers.
struct Status {
    int order = 0;
    int orders = 0;
    int pattern = 0;
    int row = 0;
    std::string time;        // within the pass, for a song that comes round
    std::string length;      // of one pass, or of all of them
    int pass = 0;            // 1-based; 0: not shown (one pass)
    int passes = 0;          // -1: for ever
    int peak = 0;
    double gainDb = 0;
    bool paused = false;
    uint64_t muted = 0;
};

std::string ChannelList(uint64_t mask) {
    std::string list;
    for (int c = 0; c < PLAYER_MAX_CHANNELS; ++c)
        if ((mask >> c) & 1) list += (list.empty() ? "" : ",") + std::to_string(c + 1);
    return list;
}

// The longest of several forms that fits in width - 1 columns (the last column would wrap on
// some terminals): down to 40 columns every form says where and when; narrower, what fits.
std::string StatusLine(const Status& s, int width) {
    char pass[32] = "";
    if (s.pass > 0 && s.passes < 0) snprintf(pass, sizeof pass, "pass %d", s.pass);
    else if (s.pass > 0) snprintf(pass, sizeof pass, "pass %d/%d", s.pass, s.passes);
    const std::string muted = s.muted ? "muted " + ChannelList(s.muted) : "";
    const std::string state = s.paused ? "paused" : "";
    std::vector<std::string> forms;
    char line[512];
    snprintf(line, sizeof line, "  order %3d/%d  pattern %3d  row %3d   %s / %s%s%s  [%s] %+.0f dB%s%s%s%s", s.order, s.orders,
             s.pattern, s.row, s.time.c_str(), s.length.c_str(), *pass ? "  " : "", pass, LevelMeter(s.peak, 10).c_str(),
             s.gainDb, muted.empty() ? "" : "  ", muted.c_str(), state.empty() ? "" : "  ", state.c_str());
    forms.push_back(line);
    snprintf(line, sizeof line, " o%d/%d p%d r%d %s/%s%s%s [%s] %+.0fdB%s%s", s.order, s.orders, s.pattern, s.row,
             s.time.c_str(), s.length.c_str(), *pass ? " " : "", pass, LevelMeter(s.peak, 6).c_str(), s.gainDb,
             state.empty() ? "" : " ", state.c_str());
    forms.push_back(line);
    const std::string tail = s.paused ? " paused" : (" [" + LevelMeter(s.peak, 4) + "]");
    snprintf(line, sizeof line, "%d/%d r%d %s/%s%s%s", s.order, s.orders, s.row, s.time.c_str(), s.length.c_str(),
             s.pass > 0 ? " p" : "", s.pass > 0 ? std::to_string(s.pass).c_str() : "");
    forms.push_back(line + tail);
    forms.push_back(line);
    for (const std::string& f : forms)
        if (int(f.size()) < width) return f;
    return forms.back().substr(0, size_t(std::max(width - 1, 0)));
}

// The pattern view: the title, the status line, each channel's number and level, then the rows
// around the one heard, that one in reverse video. Every line is cut to the width, and the
// screen is drawn from its top without scrolling.
// Each channel's level (0..255) as the frames up to endFrame were rendered: the frames are
// queued ahead of what is heard, so the view shows the levels of the frames being heard.
struct LevelSnapshot {
    uint64_t endFrame;
    uint8_t levels[PLAYER_MAX_CHANNELS];
};

void DrawPatternView(const Player* song, const std::string& title, const Status& status, int order, int row,
                     uint64_t muted, int channels, const uint8_t levels[PLAYER_MAX_CHANNELS], const Screen& screen) {
    const int width = std::max(screen.columns - 1, 1);
    const auto cut = [&](std::string line) {
        if (int(line.size()) > width) line.resize(size_t(width));
        return line;
    };
    constexpr int ROW_LABEL = 4;   // "123 "
    const bool narrow = (width - ROW_LABEL) / 14 < channels;
    const int cellWidth = narrow ? 7 : 14;
    const int shown = std::clamp((width - ROW_LABEL) / cellWidth, 1, std::max(channels, 1));
    std::string out = "\033[H";
    out += cut(title) + "\033[K\r\n";
    out += cut(StatusLine(status, screen.columns)) + "\033[K\r\n";
    std::string header = "    ";
    for (int c = 0; c < shown && c < channels; ++c) {
        char label[16];
        snprintf(label, sizeof label, "%-2d", c + 1);
        const int barWidth = cellWidth - 4;
        const int level = (muted >> c) & 1 ? 0 : levels[c];
        const int filled = (level * barWidth + 127) / 255;
        std::string bar = (muted >> c) & 1 ? std::string("m") + std::string(size_t(barWidth - 1), ' ')
                                           : std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), ' ');
        header += std::string(label) + bar + "  ";
    }
    out += cut(header) + "\033[K";
    const int rowsShown = std::max(screen.rows - 3, 1);
    const int patternRows = PlayerPatternRows(song, order);
    const int first = row - rowsShown / 2;
    for (int k = 0; k < rowsShown; ++k) {
        const int r = first + k;
        out += "\r\n";
        if (r < 0 || r >= patternRows) {
            out += "\033[K";
            continue;
        }
        char label[16];
        snprintf(label, sizeof label, "%3d ", r);
        std::string line = label;
        for (int c = 0; c < shown && c < channels; ++c) {
            PlayerCell cell = {};
            PlayerGetCell(song, order, r, c, &cell);
            line += PatternCellText(cell, narrow) + " ";
        }
        line = cut(line);
        out += r == row ? "\033[7m" + line + "\033[0m\033[K" : line + "\033[K";
    }
    out += "\033[J";
    TerminalShow(out);
}

// --- Playing one file ---

enum class Next { Forward, Back, Quit };

constexpr double MIN_GAIN_DB = -60;   // the range --gain takes
constexpr double MAX_GAIN_DB = 24;
constexpr int SEEK_SECONDS = 10;

struct Session {
    const PlayOptions* options = nullptr;
    PlayDevice* device = nullptr;   // opened once the first song is ready
    bool status = false;      // stdout is a terminal: the status line is drawn
    bool patternView = false;
    double gainDb = 0;
    float separation = 1.0f;
    bool paused = false;
    std::vector<int16_t> scaled;
    std::vector<float> faded;
    int peak = 0;             // the loudest sample of the frames queued last
    std::vector<LevelSnapshot> levels;   // oldest first, for the frames queued (run positions)
};

void NoteLevels(Session& p, const Player* song, uint64_t endFrame) {
    if (!p.patternView) return;
    LevelSnapshot snapshot = {endFrame, {}};
    for (int c = 0; c < PLAYER_MAX_CHANNELS; ++c) snapshot.levels[c] = uint8_t(PlayerChannelLevel(song, c));
    p.levels.push_back(snapshot);
    if (p.levels.size() > 256) p.levels.erase(p.levels.begin(), p.levels.begin() + 128);
}

// The levels of the frame heard: the first snapshot that ends past it.
const uint8_t* LevelsAt(const Session& p, uint64_t frame) {
    static const uint8_t SILENT[PLAYER_MAX_CHANNELS] = {};
    for (const LevelSnapshot& s : p.levels)
        if (s.endFrame > frame) return s.levels;
    return p.levels.empty() ? SILENT : p.levels.back().levels;
}

void SetPatternView(Session& p, bool on) {
    if (on == p.patternView || !p.status) return;
    p.patternView = on;
    TerminalOtherScreen(on);
}

// The frames as they are heard: with no gain and full separation, the player's own (what a
// device gets); otherwise, or without them (frames null: faded), from its float frames, the
// gain applied before rounding and clipping.
const int16_t* Heard(Session& p, const int16_t* frames, const float* mix, uint64_t count) {
    int peak = 0;
    if (frames && p.gainDb == 0 && p.separation == 1.0f) {
        for (uint64_t i = 0; i < count * 2; ++i) peak = std::max(peak, std::abs(int(frames[i])));
        p.peak = peak;
        return frames;
    }
    WavMix m;
    m.gain = float(std::pow(10.0, p.gainDb / 20.0));
    m.separation = p.separation;
    p.scaled.resize(size_t(count) * 2);
    for (uint64_t i = 0; i < count; ++i) {
        float v[2];
        WavMixFrame(m, 2, mix[2 * i], mix[2 * i + 1], v);
        for (int c = 0; c < 2; ++c) {
            const float x = std::clamp(std::nearbyint(v[c]), -32768.0f, 32767.0f);
            p.scaled[2 * i + size_t(c)] = int16_t(x);
            peak = std::max(peak, std::abs(int(x)));
        }
    }
    p.peak = peak;
    return p.scaled.data();
}

Next PlayFile(Session& p, const std::string& path, size_t index, size_t count, bool* failed) {
    const PlayOptions& o = *p.options;
    ModuleInput input;
    std::string message;
    Player* song = LoadModuleFile(path.c_str(), &input, &message);
    const auto clearLine = [&]() {
        if (p.status && !p.patternView) TerminalShow("\r\033[K");
        fflush(stdout);
    };
    if (!song) {
        clearLine();
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        *failed = true;
        return Next::Forward;
    }
    const ModuleFacts facts = ReadModuleFacts(input, song);
    uint64_t muted = 0;
    int startOrder = 0;
    if (!ChannelMask(o.listen, facts.channels, &muted, &message) ||
        !StartOrder(o.listen, song, int(facts.orders.size()), &startOrder, &message)) {
        clearLine();
        fprintf(stderr, "kvdplay: %s: %s\n", path.c_str(), message.c_str());
        FreeModule(song);
        *failed = true;
        return Next::Forward;
    }
    PlayerSetMutedChannels(song, muted);
    PlayerSetInterpolation(song, o.listen.interpolation);
    std::vector<uint64_t> orderStarts(PLAYER_MAX_ORDERS, PLAYER_NO_FRAME);
    PlayerMeasurePasses(song, o.rate, 1, PASS_CAP_SECONDS * o.rate, orderStarts.data());
    const uint64_t onePass = PlayerMeasurePassesFrom(song, o.rate, startOrder, 1, PASS_CAP_SECONDS * o.rate, nullptr);
    const int passes = o.repeat < 0 ? 1 : PassesWanted(o.listen, int(o.repeat), onePass, o.rate);
    const uint64_t fade = o.repeat < 0 ? 0 : uint64_t(o.listen.fadeSeconds * o.rate);
    // Where the sound ends: the passes' end (once known) and the fade after it.
    const auto soundEnd = [&](uint64_t passesEnd) { return passesEnd == PLAYER_NO_FRAME ? passesEnd : passesEnd + fade; };
    const uint64_t total = passes == 1 ? onePass
                                       : PlayerMeasurePassesFrom(song, o.rate, startOrder, passes, PASS_CAP_SECONDS * o.rate * uint64_t(passes), nullptr);
    const std::string length = total == PLAYER_NO_FRAME ? "unknown" : MinutesSeconds(double(total + fade) / o.rate);
    // The device opens once the first song is ready.
    std::string why;
    if (!p.device && !(p.device = OpenPlayDevice(o.rate, &why))) {
        fprintf(stderr, "kvdplay: no sound device: %s\n", why.c_str());
        FreeModule(song);
        *failed = true;
        return Next::Quit;
    }
    clearLine();
    const std::string title = facts.name.empty() ? "(none)" : facts.name;
    // A song played more than once shows the length of one pass and which pass is heard.
    const bool byPass = (o.repeat < 0 || passes > 1) && onePass != PLAYER_NO_FRAME && onePass > 0;
    const std::string passLength = onePass == PLAYER_NO_FRAME ? "unknown" : MinutesSeconds(double(onePass) / o.rate);
    if (!p.patternView) {
        const std::string playing = "Playing " + std::to_string(index + 1) + "/" + std::to_string(count) + ": " + path;
        const std::string tracker = facts.tracker.empty() ? "(none)" : facts.tracker;
        const std::string lengthText = length + (o.repeat < 0  ? " (looping; a pass is " + passLength + ")"
                                                 : passes > 1 ? " (" + std::to_string(passes) + " passes of " + passLength + ")"
                                                                : "");
        const std::string facts1 = "  Title: " + title + "   Tracker: " + tracker + "   Length: " + lengthText;
        // On a narrow terminal each fact gets its own line, and no line wraps.
        const int width = p.status ? TerminalSize().columns - 1 : INT32_MAX;
        const auto line = [&](const std::string& text) { TerminalShow(text.substr(0, size_t(width)) + "\n"); };
        line(playing);
        if (int(facts1.size()) <= width) {
            line(facts1);
        } else {
            line("  Title: " + title);
            line("  Tracker: " + tracker);
            line("  Length: " + lengthText);
        }
    }
    fflush(stdout);

    // Frames queued ahead of what is heard: enough to ride out a busy machine's scheduling, and
    // short enough that a gain change is heard soon. A pause, a jump or a new file act at once.
    const uint64_t lead = o.rate * 4 / 10;
    const uint64_t chunk = o.rate / 50;  // 20 ms at a time
    uint64_t base = 0;                   // the song's frame (from its start) at the run's position 0
    Next next = Next::Forward;
    bool restart = true;
    bool firstStart = true;  // --start ORDER applies to the first start only; a seek back starts at 0
    uint64_t startAt = uint64_t(o.listen.startSeconds * o.rate);   // a frame to begin at, after a (re)start
    bool unpause = false;    // the device waits, silent, until the first frames are queued
    SongRun run;
    auto lastDrawn = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    Screen screen = TerminalSize();
    while (true) {
        if (restart) {
            const int fromOrder = firstStart ? startOrder : 0;
            firstStart = false;
            if (!StartSongRun(run, song, o.rate, o.repeat < 0 ? 0 : passes, fromOrder)) {
                fprintf(stderr, "kvdplay: cannot play at %u Hz\n", o.rate);
                next = Next::Quit;
                break;
            }
            SongRunKeepFloat(run);
            if (fromOrder > 0) base = orderStarts[size_t(fromOrder)] == PLAYER_NO_FRAME ? 0 : orderStarts[size_t(fromOrder)];
            if (!SongRunSkipTo(run, startAt) || SongRunPosition(run) >= soundEnd(SongRunEndFrame(run))) {
                clearLine();
                fprintf(stderr, "kvdplay: %s: --start %s is past the end\n", path.c_str(),
                        MinutesSeconds(double(startAt) / o.rate).c_str());
                *failed = true;
                break;
            }
            restart = false;
            unpause = true;
        }
        // Keep the lead queued; the last frames go when the passes have ended.
        const uint64_t end = soundEnd(SongRunEndFrame(run));
        bool done = SongRunPosition(run) >= end;
        while (!p.paused && !done && QueuedFrames(p.device) < lead) {
            const int16_t* frames;
            uint64_t n;
            if (!SongRunPeek(run, chunk, &frames, &n)) break;
            const uint64_t stop = soundEnd(SongRunEndFrame(run));
            n = std::min(n, stop - std::min(stop, SongRunPosition(run)));
            const float* mix = FadeFrames(SongRunMix(run), n, SongRunPosition(run), SongRunEndFrame(run),
                                          fade, &p.faded);
            if (n > 0) QueueFrames(p.device, Heard(p, mix == SongRunMix(run) ? frames : nullptr, mix, n), uint32_t(n));
            SongRunTake(run, n);
            NoteLevels(p, song, SongRunPosition(run));
            done = SongRunPosition(run) >= stop;
        }
        if (unpause && !p.paused) {
            PausePlayDevice(p.device, false);
            unpause = false;
        }
        const uint32_t queued = QueuedFrames(p.device);
        if (done && queued == 0) {
            // The device's own buffer still holds the last frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(DeviceTailMs(p.device)));
            break;
        }
        const uint64_t heard = SongRunPosition(run) - std::min<uint64_t>(SongRunPosition(run), queued);
        const PlayerRowStart row = SongRunRowAt(run, heard);
        const auto now = std::chrono::steady_clock::now();
        if (TerminalWantsRedraw()) {   // back from a stop, or a new size: drawn again at once
            screen = TerminalSize();
            lastDrawn = now - std::chrono::seconds(1);
        }
        const uint64_t songFrame = base + heard;
        if (p.status && now - lastDrawn >= std::chrono::milliseconds(100)) {
            lastDrawn = now;
            Status st;
            st.order = std::max(row.order, 0);
            st.orders = int(facts.orders.size());
            st.pattern = st.order < int(facts.orders.size()) ? facts.orders[size_t(st.order)] : 0;
            st.row = std::max(row.row, 0);
            st.pass = byPass ? int(songFrame / onePass) + 1 : 0;
            if (o.repeat > 0) st.pass = std::min(st.pass, passes);
            st.passes = o.repeat < 0 ? -1 : passes;
            st.time = MinutesSeconds(double(byPass ? songFrame - uint64_t(st.pass - 1) * onePass : songFrame) / o.rate);
            st.length = byPass ? passLength : length;
            st.peak = p.paused ? 0 : p.peak;
            st.gainDb = p.gainDb;
            st.paused = p.paused;
            st.muted = muted;
            if (p.patternView) {
                DrawPatternView(song, path + ": " + title, st, st.order, st.row, muted, facts.channels, LevelsAt(p, heard), screen);
            } else {
                TerminalShow("\r" + StatusLine(st, screen.columns) + "\033[K");
            }
        }
        if (StopRequested()) {
            next = Next::Quit;
            break;
        }
        int channel = 0;
        const Key key = ReadKey(10, &channel);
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
            PausePlayDevice(p.device, p.paused);
        }
        if (key == Key::View) {
            SetPatternView(p, !p.patternView);
            lastDrawn = now - std::chrono::seconds(1);
        }
        if (key == Key::Help) {
            SetPatternView(p, false);
            if (p.status) TerminalShow("\r\033[K");
            TerminalShow(std::string("Keys:\n") + KEYS_HELP + TERMINAL_STOP_KEYS);
            lastDrawn = now - std::chrono::seconds(1);
        }
        if (key == Key::Channel && channel < facts.channels) {
            muted ^= uint64_t(1) << channel;
            PlayerSetMutedChannels(song, muted);
        }
        if (key == Key::GainUp || key == Key::GainDown)
            p.gainDb = std::clamp(p.gainDb + (key == Key::GainUp ? 1 : -1), MIN_GAIN_DB, MAX_GAIN_DB);
        if (key == Key::NextOrder || key == Key::PreviousOrder) {
            const int order = std::clamp(std::max(row.order, 0) + (key == Key::NextOrder ? 1 : -1), 0,
                                         std::max(int(facts.orders.size()) - 1, 0));
            if (SongRunJumpToOrder(run, order)) {
                ClearQueuedFrames(p.device);
                p.levels.clear();
                base = orderStarts[size_t(order)] == PLAYER_NO_FRAME ? 0 : orderStarts[size_t(order)];
            }
        }
        if (key == Key::On || key == Key::Back) {
            // On: the frames up to there are rendered and dropped. Back: from the start again,
            // to the frame wanted, which renders the same frames as playing there did.
            const uint64_t step = uint64_t(SEEK_SECONDS) * o.rate;
            const uint64_t target = key == Key::On ? songFrame + step : songFrame - std::min(songFrame, step);
            ClearQueuedFrames(p.device);
            p.levels.clear();
            if (key == Key::On && target >= base + SongRunPosition(run)) {
                SongRunSkipTo(run, target - base);
            } else {
                StopSongRun(run);
                base = 0;
                startAt = target;
                restart = true;
            }
        }
    }
    StopSongRun(run);
    // Silent while the next file loads and is measured, rather than playing the device's silence.
    PausePlayDevice(p.device, true);
    ClearQueuedFrames(p.device);
    p.levels.clear();
    FreeModule(song);
    return next;
}

}  // namespace

int PlayCommand(int argc, char** argv) {
    PlayOptions o;
    if (int usage = ParseOptions(argc, argv, &o)) return usage;
    if (!ExpandFiles(&o)) return EXIT_FAILED;
    if (o.shuffle) {
        std::random_device seed;
        std::shuffle(o.files.begin(), o.files.end(), std::mt19937(seed()));
    }
    Session p;
    p.options = &o;
    p.status = IsTerminal(1);
    p.gainDb = o.listen.gainDb;
    p.separation = o.listen.mix.separation;
    TerminalEnter();

    int exitCode = EXIT_OK;
    for (size_t i = 0; i < o.files.size();) {
        bool failed = false;
        const Next next = PlayFile(p, o.files[i], i, o.files.size(), &failed);
        if (failed) exitCode = EXIT_FAILED;
        if (next == Next::Quit || StopRequested()) break;
        if (next == Next::Back) i = i > 0 ? i - 1 : 0;
        else ++i;
    }
    SetPatternView(p, false);
    TerminalLeave();
    if (p.status) TerminalShow("\n");
    ClosePlayDevice(p.device);
    // A stop signal (Ctrl-C among them) ends the process by that signal in main, so a shell
    // loop over files stops too.
    return exitCode;
}
