// kvdplay render IN... [-o OUT.wav]: renders modules offline (the player's PlayerRender,
// through app/kvdplay/song_run.h) into WAV files, exactly as a sound device would be handed
// them. Where the output goes, and what is never touched, is
// decided in output_target.h.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/output_target.h"
#include "app/kvdplay/song_run.h"
#include "app/offline/module_input.h"
#include "app/offline/progress.h"
#include "app/offline/wav_writer.h"
#include "platform/posix/stop_signals.h"

namespace {

struct RenderOptions {
    std::vector<const char*> inputs;
    const char* output = nullptr;
    double seconds = -1.0;   // negative: whole passes
    long passes = 1;
    WavFormat format = {DEFAULT_RATE};   // the rate is --rate's
    WavMix mix;
    bool force = false;
    bool quiet = false;
};

bool ParseNumber(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text, &end);
    if (errno || end == text || *end || !std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
}

bool EndsWithWav(const char* name) {
    const size_t n = strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".wav") == 0;
}

// 0 when the options are complete; otherwise the exit code of a usage error.
int ParseOptions(int argc, char** argv, RenderOptions* o) {
    bool repeatGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        if (a == "-o" || a == "--output") {
            if (!hasValue) return UsageError("render", "-o needs a file name");
            if (o->output) return UsageError("render", "render takes one -o");
            o->output = argv[++i];
        } else if (a == "--rate") {
            if (!hasValue || !ParseRate(value, &o->format.rate)) return UsageError("render", RATE_NEEDED);
            ++i;
        } else if (a == "--seconds") {
            if (!hasValue || !ParseNumber(value, 0, 1e12, &o->seconds)) return UsageError("render", "--seconds needs a number of seconds, 0 or more");
            ++i;
        } else if (a == "--repeat") {
            if (!hasValue || !ParseWhole(value, 1, 1000, &o->passes)) return UsageError("render", "--repeat needs a number of passes from 1 to 1000");
            repeatGiven = true;
            ++i;
        } else if (a == "--format") {
            if (!hasValue || !ParseWavSample(value, &o->format.sample)) return UsageError("render", "--format needs s16, s24 or f32");
            ++i;
        } else if (a == "--gain") {
            double db;
            if (!hasValue || !ParseNumber(value, -60, 24, &db)) return UsageError("render", "--gain needs a number of decibels from -60 to 24");
            o->mix.gain = float(std::pow(10.0, db / 20.0));
            ++i;
        } else if (a == "--stereo") {
            double percent;
            if (!hasValue || !ParseNumber(value, 0, 200, &percent)) return UsageError("render", "--stereo needs a percentage from 0 to 200");
            o->mix.separation = float(percent / 100.0);
            ++i;
        } else if (a == "--mono") {
            o->format.channels = 1;
        } else if (a == "-f" || a == "--force") {
            o->force = true;
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o->inputs.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return UnknownOption("render", argv[i]);
        } else {
            o->inputs.push_back(argv[i]);
        }
    }
    if (o->inputs.empty()) return UsageError("render", "render needs a module file");
    if (o->output && o->inputs.size() > 1)
        return UsageError("render", "-o names the output of one module; without it each IN gives IN.wav");
    // "render IN OUT.wav" once named the output; it is refused rather than read as a module.
    for (const char* in : o->inputs)
        if (EndsWithWav(in)) return UsageError("render", ("'" + std::string(in) + "' looks like an output: name it with -o").c_str());
    if (repeatGiven && o->seconds >= 0) return UsageError("render", "--seconds and --repeat do not go together");
    if (o->seconds >= 0 && std::floor(o->seconds * o->format.rate) > double(WavMaxFrames(o->format))) {
        char message[160];
        snprintf(message, sizeof message, "--seconds %g is too long for a WAV file at %u Hz (at most %llu s)", o->seconds,
                 o->format.rate, (unsigned long long)(WavMaxFrames(o->format) / o->format.rate));
        return UsageError("render", message);
    }
    return 0;
}

bool StopWriting() { return OutputInterrupted() != 0; }

// Renders one module; 0 or EXIT_FAILED, with the reason on stderr.
int RenderOne(const RenderOptions& o, const char* inputPath) {
    ModuleInput input;
    std::string message;
    Player* song = LoadModuleFile(inputPath, &input, &message);
    if (!song) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    const std::string outputName = o.output ? o.output : std::string(inputPath) + ".wav";
    OutputTarget out;
    if (!OpenOutput(outputName.c_str(), input.device, input.inode, o.force, &out, &message)) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        FreeModule(song);
        return EXIT_FAILED;
    }

    // How many frames: a number of seconds, or whole passes (ending at most at the cap).
    const bool byPasses = o.seconds < 0;
    const uint64_t maxFrames = WavMaxFrames(o.format);
    uint64_t target = byPasses ? std::min<uint64_t>(maxFrames, PASS_CAP_SECONDS * o.format.rate * uint64_t(o.passes))
                               : uint64_t(std::floor(o.seconds * o.format.rate));
    ProgressBar progress;
    const char* slash = strrchr(inputPath, '/');
    const std::string label = std::string("rendering ") + (slash ? slash + 1 : inputPath);
    ProgressStart(progress, label.c_str(), 0, !o.quiet);
    // A stream's header carries its size up front, and a bar its percentage: the passes are
    // measured first for those (the song's ticks alone, without mixing); a file's header is fixed
    // at the end.
    uint64_t known = byPasses ? WAV_UNKNOWN_FRAMES : target;
    if (byPasses && (out.inPlace || progress.shown)) {
        const uint64_t measured = PlayerMeasurePasses(song, o.format.rate, int32_t(o.passes), target, nullptr);
        // When it does not come round before the cap, the cap it is.
        known = target = std::min(target, measured);
    }
    progress.total = known == WAV_UNKNOWN_FRAMES ? 0 : known;

    WavWriter wav;
    wav.stop = StopWriting;
    bool ok = WavBegin(wav, out.fd, o.format, o.mix, known);
    SongRun run;
    if (ok) {
        ok = StartSongRun(run, song, o.format.rate, byPasses ? int(o.passes) : 0, 0);
        if (!ok) message = "cannot render at " + std::to_string(o.format.rate) + " Hz";
    }
    while (ok && wav.writtenFrames < target && !OutputInterrupted()) {
        const int16_t* frames;
        uint64_t count;
        if (!SongRunPeek(run, UINT64_MAX, &frames, &count)) break;
        // Rendering the frames has run their ticks: a pass end among them is known now.
        if (byPasses) target = std::min(target, SongRunEndFrame(run));
        count = std::min(count, target - std::min(target, wav.writtenFrames));
        ok = WavWriteFrames(wav, frames, count);
        SongRunTake(run, count);
        if (progress.shown) {
            const std::string detail = MinutesSeconds(double(wav.writtenFrames) / o.format.rate) +
                                       (progress.total ? " / " + MinutesSeconds(double(progress.total) / o.format.rate) : "");
            ProgressUpdate(progress, wav.writtenFrames, detail.c_str());
        }
    }
    StopSongRun(run);
    FreeModule(song);
    ProgressEnd(progress);

    if (OutputInterrupted()) {
        AbandonOutput(out);
        fprintf(stderr, "kvdplay: interrupted; %s\n",
                out.inPlace ? ("stopped writing " + out.name).c_str()
                            : ("'" + out.name + "' " + (out.replaces ? "left as it was" : "not written")).c_str());
        return EXIT_FAILED;
    }
    if (ok) ok = WavFinish(wav);
    if (!ok) {
        if (message.empty()) message = "cannot write '" + out.name + "': " + strerror(wav.error ? wav.error : EIO);
        AbandonOutput(out);
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    if (!CommitOutput(out, &message)) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

void RenderHelp() {
    printf("Usage: kvdplay render IN... [-o OUT.wav] [OPTIONS]\n"
           "Renders modules to WAV files exactly as the player would play them, without a\n"
           "sound device. Each module IN gives IN.wav beside it unless -o names the output.\n\n"
           "  -o, --output OUT.wav  the file to write (one input only); '-' writes to\n"
           "                        standard output. An existing file is never replaced\n"
           "                        without --force, and the input never at all.\n"
           "  -f, --force           write over an existing output: a regular file is replaced\n"
           "                        once the new one is complete; a device or FIFO (such as\n"
           "                        /dev/null) is written in place\n"
           "  --rate HZ             output rate, %u to %u (default %u)\n"
           "  --seconds S           render the first S seconds\n"
           "  --repeat N            render N passes of the song (default 1). A pass ends at\n"
           "                        the first row that would play an order and row already\n"
           "                        played in it (pattern loops excepted); at most 30 minutes\n"
           "                        a pass\n"
           "  --format F            s16 (default), s24 or f32 samples\n"
           "  --mono                one channel, both sides mixed\n"
           "  --gain DB             amplify by DB decibels (-60 to 24; default 0)\n"
           "  --stereo PERCENT      stereo separation, 0 (mono) to 200 (default 100: as mixed)\n"
           "  -q, --quiet           no progress bar (it is shown only on a terminal anyway)\n\n"
           "A failed or interrupted render leaves no file behind and an existing one as it was.\n",
           MIN_RATE, MAX_RATE, DEFAULT_RATE);
}

int RenderCommand(int argc, char** argv) {
    RenderOptions o;
    if (int usage = ParseOptions(argc, argv, &o)) return usage;
    InstallOutputSignalHandlers();
    int exitCode = EXIT_OK;
    for (const char* input : o.inputs) {
        if (RenderOne(o, input) != EXIT_OK) exitCode = EXIT_FAILED;
        if (const int sig = OutputInterrupted()) {
            // Ended as the signal would have ended it, now that nothing is left behind.
            ExitByStopSignal(sig);
        }
    }
    return exitCode;
}
