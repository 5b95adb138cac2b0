// kvdplay render IN... [-o OUT.wav]: renders modules offline (the player's PlayerRender,
// through app/kvdplay/song_run.h) into WAV files, exactly as a sound device would be handed
// them. Where the output goes, and what is never touched, is
// decided in output_target.h.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/kvdplay/audio_out.h"
#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/listen_options.h"
#include "app/kvdplay/output_target.h"
#include "app/kvdplay/song_facts.h"
#include "app/kvdplay/song_run.h"
#include "app/kvdplay/system.h"
#include "app/offline/module_input.h"
#include "app/offline/progress.h"
#include "app/offline/wav_writer.h"

namespace {

struct RenderOptions {
    std::vector<const char*> inputs;
    const char* output = nullptr;
    double seconds = -1.0;   // negative: whole passes
    long passes = 1;
    AudioFormat format;      // the rate is --rate's
    bool containerGiven = false;
    bool sampleGiven = false;
    bool rateGiven = false;
    ListenOptions listen;
    const char* stemsDir = nullptr;
    bool stemsByInstrument = false;
    bool skipSilent = false;
    bool force = false;
    bool quiet = false;
};

// An input named like an output: "render IN OUT.wav" once named the output.
bool LooksLikeOutput(const char* name) {
    AudioContainer c;
    bool hasExtension;
    return ContainerOfName(name, &c, &hasExtension);
}

// --format WORD[,WORD]: a container, a sample type, or one of each.
bool ParseFormat(const char* text, RenderOptions* o) {
    std::string rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string word = rest.substr(0, comma);
        AudioContainer container;
        WavSample sample;
        const int kind = ParseFormatWord(word.c_str(), &container, &sample);
        if (kind == 0) return false;
        if (kind == 1) {
            o->format.container = container;
            o->containerGiven = true;
        } else {
            o->format.wav.sample = sample;
            o->sampleGiven = true;
        }
        if (comma == std::string::npos) return true;
        rest = rest.substr(comma + 1);
    }
}

// Which file path is, after links; none (0, 0) when it is not there.
FileId IdOf(const char* path) {
    PathFacts facts;
    return PathFactsOf(path, true, &facts) ? facts.id : FileId{};
}

bool IsAnInput(const RenderOptions& o, const char* name) {
    const FileId out = IdOf(name);
    if (out == FileId{}) return false;
    for (const char* input : o.inputs)
        if (IdOf(input) == out) return true;
    return false;
}

// The container of an output name, with --format; 0, or the exit code of a usage error.
int OutputContainer(const RenderOptions& o, const char* name, AudioContainer* container) {
    *container = o.format.container;
    if (!name || std::strcmp(name, "-") == 0) return 0;
    AudioContainer named;
    bool hasExtension;
    if (ContainerOfName(name, &named, &hasExtension)) {
        if (o.containerGiven && named != o.format.container)
            return UsageError("render", ("'" + std::string(name) + "' names a " + ContainerName(named) + " file, but --format says " +
                                         ContainerName(o.format.container)).c_str());
        *container = named;
        return 0;
    }
    // A name with no extension (such as /dev/null) takes --format's container, or WAV; so does
    // an input named as the output, which the output's checks then refuse as such.
    if (!hasExtension || IsAnInput(o, name)) return 0;
    return UsageError("render", ("'" + std::string(name) + "': no format has that extension; kvdplay writes " +
                                 WritableFormats() + " (or give --format)").c_str());
}

// 0 when the options are complete; otherwise the exit code of a usage error.
int ParseOptions(int argc, char** argv, RenderOptions* o) {
    bool repeatGiven = false;
    o->format.wav.rate = DEFAULT_RATE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        const int listen = ParseListenOption("render", argc, argv, &i, &o->listen);
        if (listen >= 0) {
            if (listen > 0) return listen;
            continue;
        }
        if (a == "-o" || a == "--output") {
            if (!hasValue) return UsageError("render", "-o needs a file name");
            if (o->output) return UsageError("render", "render takes one -o");
            o->output = argv[++i];
        } else if (a == "--rate") {
            if (!hasValue || !ParseRate(value, &o->format.wav.rate)) return UsageError("render", RATE_NEEDED);
            o->rateGiven = true;
            ++i;
        } else if (a == "--seconds") {
            if (!hasValue || !ParseNumber(value, 0, 1e12, &o->seconds)) return UsageError("render", "--seconds needs a number of seconds, 0 or more");
            ++i;
        } else if (a == "--repeat") {
            if (!hasValue || !ParseWhole(value, 1, 1000, &o->passes)) return UsageError("render", "--repeat needs a number of passes from 1 to 1000");
            repeatGiven = true;
            ++i;
        } else if (a == "--format") {
            if (!hasValue || !ParseFormat(value, o))
                return UsageError("render", "--format needs wav, flac, ogg, opus or mp3, and/or s16, s24 or f32 (flac,s24)");
            ++i;
        } else if (a == "--stems") {
            if (!hasValue || !*value) return UsageError("render", "--stems needs a folder");
            o->stemsDir = argv[++i];
        } else if (a == "--stems-by") {
            if (!hasValue || (std::strcmp(value, "channel") != 0 && std::strcmp(value, "instrument") != 0))
                return UsageError("render", "--stems-by needs channel or instrument");
            o->stemsByInstrument = std::strcmp(value, "instrument") == 0;
            ++i;
        } else if (a == "--skip-silent") {
            o->skipSilent = true;
        } else if (a == "--mono") {
            o->format.wav.channels = 1;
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
    for (const char* in : o->inputs)
        if (LooksLikeOutput(in)) return UsageError("render", ("'" + std::string(in) + "' looks like an output: name it with -o").c_str());
    if (repeatGiven && o->seconds >= 0) return UsageError("render", "--seconds and --repeat do not go together");
    if (o->listen.subsong > 0 && o->listen.startOrder > 0) return UsageError("render", "--subsong and --start ORDER do not go together");
    if (o->stemsDir && o->output) return UsageError("render", "--stems writes into its folder; it takes no -o");
    if (o->stemsDir && o->inputs.size() > 1) return UsageError("render", "--stems takes one module");
    if (!o->stemsDir && (o->stemsByInstrument || o->skipSilent))
        return UsageError("render", "--stems-by and --skip-silent go with --stems");
    if (int usage = OutputContainer(*o, o->output, &o->format.container)) return usage;
    // Opus encodes at 48 kHz and a few rates below; without --rate it gets 48 kHz.
    if (o->format.container == AudioContainer::Opus && !o->rateGiven) o->format.wav.rate = 48000;
    const std::string why = CheckAudioFormat(o->format);
    if (!why.empty()) return UsageError("render", why.c_str());
    const uint64_t maxFrames = AudioMaxFrames(o->format);
    if (o->seconds >= 0 && std::floor(o->seconds * o->format.wav.rate) > double(maxFrames)) {
        char message[160];
        snprintf(message, sizeof message, "--seconds %g is too long for a WAV file at %u Hz (at most %llu s)", o->seconds,
                 o->format.wav.rate, (unsigned long long)(maxFrames / o->format.wav.rate));
        return UsageError("render", message);
    }
    return 0;
}

bool StopWriting() { return OutputInterrupted() != 0; }

// --- Stems: one output per channel or instrument, written side by side ---

struct Stem {
    std::string name;
    OutputTarget target;
    AudioOut audio;
    bool heard = false;      // a sample that is not zero went in
};

// The frames of the run's stems to write: count of them from skip on, the first of them at
// position of the song, faded from fadeStart over fade frames.
struct StemBatch {
    const SongRun* run;
    uint64_t skip, count, position, fadeStart, fade;
};

// Writes one stem's frames of a batch; false with the message when the file cannot take them.
bool WriteStem(Stem& s, const float* from, const StemBatch& b, std::vector<float>* faded, std::string* message) {
    const float* f = FadeFrames(from, b.count, b.position, b.fadeStart, b.fade, faded);
    if (!s.heard)
        for (uint64_t i = 0; i < 2 * b.count && !s.heard; ++i) s.heard = f[i] != 0.0f;
    if (!AudioWrite(s.audio, nullptr, f, b.count)) {
        *message = "cannot write '" + s.name + "': " + s.audio.error;
        return false;
    }
    return true;
}

// The stems of one batch being written while the next is mixed: converting them and handing
// them to the file system costs more than mixing them, so a second thread starts on a batch as
// soon as it is mixed, and the render's thread joins in once it has mixed the next one. Each
// thread takes the next stem nobody has taken.
struct StemWriting {
    std::vector<Stem>* stems = nullptr;
    StemBatch batch{};
    std::vector<const float*> from;   // each stem's first frame of the batch
    bool pending = false;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::thread helper;
    std::string helperMessage;
};

// Writes the pending batch's stems that are left; false with the message at a failure.
bool WriteStemsLeft(StemWriting& w, std::string* message) {
    std::vector<float> faded;
    const int count = int(w.stems->size());
    for (int k = w.next.fetch_add(1); k < count && !w.failed.load(std::memory_order_relaxed); k = w.next.fetch_add(1))
        if (!WriteStem((*w.stems)[size_t(k)], w.from[size_t(k)], w.batch, &faded, message)) {
            w.failed.store(true);
            return false;
        }
    return true;
}

// Writes what is left of the pending batch on this thread and waits for the helper. The run
// keeps the batch's frames until the batch after it is mixed, so this comes before that.
bool FinishStemBatch(StemWriting& w, std::string* message) {
    if (!w.pending) return true;
    w.pending = false;
    bool ok = WriteStemsLeft(w, message);
    if (w.helper.joinable()) w.helper.join();
    if (ok && !w.helperMessage.empty()) {
        ok = false;
        *message = w.helperMessage;
    }
    return ok;
}

// Starts on a batch (the one before finished), with a helper thread where there is a second core.
void StartStemBatch(StemWriting& w, std::vector<Stem>& stems, const StemBatch& b, bool twoThreads) {
    w.stems = &stems;
    w.batch = b;
    w.from.resize(stems.size());
    for (size_t k = 0; k < stems.size(); ++k) w.from[k] = SongRunStem(*b.run, int(k)) + 2 * b.skip;
    w.next.store(0);
    w.failed.store(false);
    w.helperMessage.clear();
    w.pending = true;
    if (twoThreads) w.helper = std::thread([&w] { WriteStemsLeft(w, &w.helperMessage); });
}

// "03-bass" from an instrument's name: letters, digits, '-' and '_' kept, the rest '_'.
std::string StemName(const RenderOptions& o, int index, const ModuleFacts& facts) {
    char number[16];
    snprintf(number, sizeof number, "%02d", index + 1);
    std::string name = std::string(o.stemsByInstrument ? "instrument-" : "channel-") + number;
    if (o.stemsByInstrument && size_t(index) < facts.instruments.size()) {
        std::string title;
        for (char c : facts.instruments[size_t(index)].name)
            title += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
        while (!title.empty() && title.back() == '_') title.pop_back();
        if (!title.empty()) name += "-" + title;
    }
    return name + ContainerExtension(o.format.container);
}

}  // namespace

namespace {

// Where the render stands: frames to skip (--start TIME), then frames to write up to target.
struct RenderSpan {
    uint64_t skip = 0;
    uint64_t target = 0;
    bool byPasses = false;
};

// Renders one module; 0 or EXIT_FAILED, with the reason on stderr.
int RenderOne(const RenderOptions& o, const char* inputPath) {
    ModuleInput input;
    std::string message;
    Player* song = LoadModuleFile(inputPath, &input, &message);
    if (!song) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    const ModuleFacts facts = ReadModuleFacts(input, song);
    const uint32_t rate = o.format.wav.rate;
    uint64_t muted = 0;
    int startOrder = 0;
    bool ok = ChannelMask(o.listen, facts.channels, &muted, &message) &&
              StartOrder(o.listen, song, int(facts.orders.size()), &startOrder, &message);
    if (!ok) {
        fprintf(stderr, "kvdplay: %s: %s\n", inputPath, message.c_str());
        FreeModule(song);
        return EXIT_FAILED;
    }
    PlayerSetMutedChannels(song, muted);
    PlayerSetInterpolation(song, o.listen.interpolation);
    if (o.stemsDir) PlayerSetStems(song, o.stemsByInstrument ? PlayerStems::ByInstrument : PlayerStems::ByChannel);

    // How many frames: a number of seconds, or whole passes (ending at most at the cap), and the
    // fade after them.
    RenderSpan span;
    span.byPasses = o.seconds < 0;
    const uint64_t fade = uint64_t(o.listen.fadeSeconds * rate);
    const int passes = o.listen.loopUntil > 0
                           ? PassesWanted(o.listen, int(o.passes), PlayerMeasurePassesFrom(song, rate, startOrder, 1, PASS_CAP_SECONDS * rate, nullptr), rate)
                           : int(o.passes);
    // The frame at which the passes end (known once rendered that far) plus the fade.
    const auto passesEnd = [&](uint64_t end) { return end == PLAYER_NO_FRAME ? end : end + fade; };
    span.skip = uint64_t(std::floor(o.listen.startSeconds * rate));
    const uint64_t maxFrames = AudioMaxFrames(o.format);
    span.target = span.byPasses ? span.skip + std::min<uint64_t>(maxFrames, PASS_CAP_SECONDS * rate * uint64_t(passes))
                                : span.skip + uint64_t(std::floor(o.seconds * rate));

    // A start past the passes' end would give an empty file: said instead, with nothing written.
    if (span.byPasses && span.skip > 0) {
        const uint64_t end = PlayerMeasurePassesFrom(song, rate, startOrder, passes, span.target, nullptr);
        if (end != PLAYER_NO_FRAME && span.skip >= end) {
            fprintf(stderr, "kvdplay: %s: --start %s is past the end (%s, %d %s)\n", inputPath,
                    MinutesSeconds(o.listen.startSeconds).c_str(), MinutesSeconds(double(end) / rate).c_str(), passes,
                    passes == 1 ? "pass" : "passes");
            FreeModule(song);
            return EXIT_FAILED;
        }
    }

    // The outputs: one file, or a folder of stems (made here when it is not there yet).
    const bool stems = o.stemsDir != nullptr;
    bool madeFolder = false;
    if (stems) {
        PathFacts st;
        if (!PathFactsOf(o.stemsDir, true, &st) || st.kind == PathKind::Missing) {
            if (!MakeFolder(o.stemsDir)) {
                fprintf(stderr, "kvdplay: cannot make the folder '%s': %s\n", o.stemsDir, strerror(errno));
                FreeModule(song);
                return EXIT_FAILED;
            }
            madeFolder = true;
        } else if (st.kind != PathKind::Folder) {
            fprintf(stderr, "kvdplay: --stems '%s' is not a folder\n", o.stemsDir);
            FreeModule(song);
            return EXIT_FAILED;
        }
    }
    const int stemCount = stems ? (o.stemsByInstrument ? facts.instrumentCount : facts.channels) : 0;
    std::vector<Stem> stemOut(static_cast<size_t>(stemCount));
    const FileId inputId = IdOf(inputPath);   // never an output, whatever it is called
    OutputTarget out;
    const auto abandonAll = [&]() {
        AbandonOutput(out);
        for (Stem& s : stemOut) {
            AudioAbandon(s.audio);
            AbandonOutput(s.target);
        }
        if (madeFolder) RemoveFolder(o.stemsDir);
    };
    if (stems) {
        for (int k = 0; k < stemCount && ok; ++k) {
            stemOut[size_t(k)].name = std::string(o.stemsDir) + "/" + StemName(o, k, facts);
            ok = OpenOutput(stemOut[size_t(k)].name.c_str(), inputId, o.force, &stemOut[size_t(k)].target, &message);
        }
    } else {
        const std::string outputName = o.output ? o.output : std::string(inputPath) + ContainerExtension(o.format.container);
        ok = OpenOutput(outputName.c_str(), inputId, o.force, &out, &message);
    }
    if (!ok) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        abandonAll();
        FreeModule(song);
        return EXIT_FAILED;
    }

    ProgressBar progress;
    const std::string in = inputPath;
    const std::string label = "rendering " + in.substr(in.find_last_of(PATH_SEPARATORS) + 1);
    ProgressStart(progress, label.c_str(), 0, !o.quiet);
    // A stream's header carries its size up front, and a bar its percentage: the passes are
    // measured first for those (the song's ticks alone, without mixing); a file's header is fixed
    // at the end. From an order, the passes count from there.
    const bool stream = out.inPlace && AudioNeedsLength(o.format);
    uint64_t known = span.byPasses ? WAV_UNKNOWN_FRAMES : span.target - span.skip;
    if (span.byPasses && (stream || progress.shown)) {
        const uint64_t measured = PlayerMeasurePassesFrom(song, rate, startOrder, int32_t(passes), span.target, nullptr);
        // When it does not come round before the cap, the cap it is.
        span.target = std::min(span.target, passesEnd(measured));
        known = span.target - std::min(span.target, span.skip);
    }
    progress.total = known == WAV_UNKNOWN_FRAMES ? 0 : known;

    const AudioTags tags = {facts.name, facts.tracker};
    // A file made here starts empty: its silent stretches can be left as holes.
    if (stems) {
        for (Stem& s : stemOut) {
            s.audio.wav.sparse = !s.target.inPlace && SparseFilesPay();
            if (ok && !AudioBegin(s.audio, s.target.fd, o.format, o.listen.mix, known, tags, StopWriting)) {
                ok = false;
                message = "cannot write '" + s.name + "': " + s.audio.error;
            }
        }
    }
    AudioOut audio;
    audio.wav.sparse = !out.inPlace && SparseFilesPay();
    if (!stems && !AudioBegin(audio, out.fd, o.format, o.listen.mix, known, tags, StopWriting)) {
        ok = false;
        message = "cannot write '" + out.name + "': " + audio.error;
    }
    SongRun run;
    if (ok) {
        ok = StartSongRun(run, song, rate, span.byPasses ? passes : 0, startOrder);
        if (!ok) message = "cannot render at " + std::to_string(rate) + " Hz";
        else if (stems || fade > 0 || !AudioWantsPcm(audio)) SongRunKeepFloat(run);
    }
    uint64_t written = 0;
    std::vector<float> faded;
    const bool twoThreads = std::thread::hardware_concurrency() > 1;
    StemWriting stemWriting;
    while (ok && SongRunPosition(run) < span.target && !OutputInterrupted()) {
        const int16_t* frames;
        uint64_t count;
        if (!SongRunPeek(run, UINT64_MAX, &frames, &count)) break;
        // Rendering the frames has run their ticks: a pass end among them is known now.
        const uint64_t position = SongRunPosition(run);
        if (span.byPasses) span.target = std::min(span.target, passesEnd(SongRunEndFrame(run)));
        const uint64_t fadeStart = fade == 0 ? PLAYER_NO_FRAME : span.byPasses ? SongRunEndFrame(run) : span.target - std::min(span.target, fade);
        count = std::min(count, span.target - std::min(span.target, position));
        const uint64_t skip = std::min(count, span.skip - std::min(span.skip, position));
        const uint64_t n = count - skip;
        if (n > 0 && stems) {
            ok = FinishStemBatch(stemWriting, &message);
            if (ok) StartStemBatch(stemWriting, stemOut, {&run, skip, n, position + skip, fadeStart, fade}, twoThreads);
        } else if (n > 0) {
            ok = AudioWrite(audio, fade > 0 ? nullptr : frames + 2 * skip,
                            run.wantsFloat ? FadeFrames(SongRunMix(run) + 2 * skip, n, position + skip, fadeStart, fade, &faded) : nullptr, n);
            if (!ok) message = "cannot write '" + out.name + "': " + audio.error;
        }
        written += n;
        SongRunTake(run, count);
        if (progress.shown) {
            const std::string detail = MinutesSeconds(double(written) / rate) +
                                       (progress.total ? " / " + MinutesSeconds(double(progress.total) / rate) : "");
            ProgressUpdate(progress, written, detail.c_str());
        }
        if (count == 0) break;
    }
    std::string late;
    if (!FinishStemBatch(stemWriting, &late) && ok) {
        ok = false;
        message = late;
    }
    StopSongRun(run);
    FreeModule(song);
    ProgressEnd(progress);

    if (OutputInterrupted()) {
        const bool inPlace = out.inPlace;
        const std::string name = stems ? std::string(o.stemsDir) : out.name;
        const bool replaces = out.replaces;
        abandonAll();
        fprintf(stderr, "kvdplay: interrupted; %s\n",
                inPlace ? ("stopped writing " + name).c_str()
                        : ("'" + name + "' " + (replaces ? "left as it was" : "not written")).c_str());
        return EXIT_FAILED;
    }
    if (ok && !stems) {
        ok = AudioFinish(audio);
        if (!ok) message = "cannot write '" + out.name + "': " + audio.error;
    }
    for (Stem& s : stemOut)
        if (ok && !AudioFinish(s.audio)) {
            ok = false;
            message = "cannot write '" + s.name + "': " + s.audio.error;
        }
    if (!ok) {
        abandonAll();
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    if (!stems && !CommitOutput(out, &message)) {
        fprintf(stderr, "kvdplay: %s\n", message.c_str());
        return EXIT_FAILED;
    }
    for (Stem& s : stemOut) {
        if (o.skipSilent && !s.heard) {
            AbandonOutput(s.target);
            continue;
        }
        if (!CommitOutput(s.target, &message)) {
            fprintf(stderr, "kvdplay: %s\n", message.c_str());
            return EXIT_FAILED;
        }
    }
    return EXIT_OK;
}

}  // namespace

void RenderHelp() {
    printf("Usage: kvdplay render IN... [-o OUT] [OPTIONS]\n"
           "Renders modules to audio files exactly as the player would play them, without a\n"
           "sound device. Each module IN gives IN.wav beside it unless -o names the output.\n"
           "%s\n\n"
           "  -o, --output OUT      the file to write (one input only); '-' writes to\n"
           "                        standard output. An existing file is never replaced\n"
           "                        without --force, and the input never at all.\n"
           "  -f, --force           write over an existing output: a regular file is replaced\n"
           "                        once the new one is complete; a device or FIFO (such as\n"
           "                        /dev/null) is written in place\n"
           "  --format F[,S]        the format F (wav, flac, ogg, opus, mp3; else from the\n"
           "                        extension, WAV by default) and the samples S: s16\n"
           "                        (default), s24 or f32 for WAV, s16 or s24 for FLAC\n"
           "  --rate HZ             output rate, %u to %u (default %u; Opus 48000)\n"
           "  --seconds S           render the first S seconds\n"
           "  --repeat N            render N passes of the song (default 1). A pass ends at\n"
           "                        the first row that would play an order and row already\n"
           "                        played in it (pattern loops excepted); at most 30 minutes\n"
           "                        a pass\n"
           "%s"
           "  --mono                one channel, both sides mixed\n"
           "  --stems DIR           one file per channel in DIR (made if missing), each as\n"
           "                        long as the mix, in one pass: DIR/channel-01.wav, ...\n"
           "  --stems-by KIND       channel (default), or instrument: one file each,\n"
           "                        DIR/instrument-01-NAME.wav, ...\n"
           "  --skip-silent         with --stems: leave out stems that stay silent\n"
           "  -q, --quiet           no progress bar (it is shown only on a terminal anyway)\n\n"
           "s24 and f32 come from the mixer's frames before rounding; the gain acts before\n"
           "anything is clipped. FLAC, Ogg and MP3 carry the title and the tracker as tags.\n"
           "A failed or interrupted render leaves no file behind and an existing one as it was.\n",
           RENDER_FORMATS_HELP, MIN_RATE, MAX_RATE, DEFAULT_RATE, LISTEN_OPTIONS_HELP);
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
            ExitByStop(sig);
        }
    }
    return exitCode;
}
